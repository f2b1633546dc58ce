#pragma once

#include <QColor>
#include <QFont>
#include <QIcon>
#include <QPalette>
#include <QStyle>

class QLabel;
class QWidget;

namespace quorvane::style {

// A font of `points` on the window's scale, where 13 points is the desktop's normal text size and
// never smaller than the normal size's pixels, so small captions stay readable on low-DPI screens.
QFont font(double points, QFont::Weight weight = QFont::Normal);

// The contrast ratio of two colours as WCAG defines it: 1 (none) to 21 (black on white).
double contrast(const QColor& a, const QColor& b);
// `color` made lighter or darker, whichever the background leaves room for, until it reaches
// `ratio` against `background`; unchanged when it already does.
QColor readable(const QColor& color, const QColor& background, double ratio);

// Every colour below is taken from the widget's palette (the application's without a widget) and
// reaches 4.5:1 against both the window and the list backgrounds, or 3:1 for disabled controls,
// in light and dark themes alike.

// The secondary text colour: normal text blended towards the window background.
QColor secondary(const QWidget* widget);
// The colour of a failed status: red.
QColor failure(const QWidget* widget = nullptr);
// The colour of the missing-samples badge: orange, readable on the badge's tint.
QColor warning(const QWidget* widget = nullptr);
// The badge's own background: a light tint of orange over the list, opaque, so that what the
// badge's text is read against does not depend on what lies behind it.
QColor warningTint(const QWidget* widget = nullptr);
// The link colour of small text buttons.
QColor link(const QWidget* widget = nullptr);
// The text and outline of a disabled control.
QColor disabled(const QWidget* widget = nullptr);
QColor disabled(const QPalette& palette);
// The outline that shows which control has the keyboard focus.
QColor focus(const QWidget* widget = nullptr);

// Sets the label's text colour (active and inactive windows alike).
void setTextColor(QWidget* widget, const QColor& color);
// Caption style: small secondary text. Label style: small semibold secondary headings.
void caption(QLabel* label);
void heading(QLabel* label);

// A named desktop icon from the freedesktop theme, or the style's standard icon when the theme
// has none by that name.
QIcon themed(const char* name, QStyle::StandardPixmap fallback);
// A small monochrome symbol in `color`: the theme's symbolic variant of the icon when it has one,
// otherwise the icon (or the fallback) recoloured.
QPixmap symbol(const char* name, QStyle::StandardPixmap fallback, int side, const QColor& color, qreal ratio);
// The application's own icon.
QIcon applicationIcon();

}  // namespace quorvane::style
