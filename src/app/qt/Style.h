#pragma once

#include <QColor>
#include <QFont>
#include <QIcon>
#include <QStyle>

class QLabel;
class QWidget;

namespace quorvane::style {

// A font of `points` on the window's scale, where 13 points is the desktop's normal text size and
// never smaller than the normal size's pixels, so small captions stay readable on low-DPI screens.
QFont font(double points, QFont::Weight weight = QFont::Normal);

// The secondary text colour: normal text blended towards the window background.
QColor secondary(const QWidget* widget);
// The colour of a failed status.
QColor failure();
// The colour of the missing-samples badge.
QColor warning();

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
