#pragma once

#include <QProxyStyle>

namespace quorvane {

// The desktop's style with edges that stay visible in light and dark themes alike: a check box's
// box is outlined in the secondary colour (the disabled colour when it is disabled), and the ring
// that shows the keyboard's focus on check boxes, buttons and menus is drawn in the focus colour,
// each reaching 3:1 against the window and the list. The style's own outlines are the window's
// colour a shade darker, which nearly vanishes on a dark window. The text of a disabled control
// keeps 3:1 as well, where the desktop's palette fades it to 1.9:1. Everything else is the
// desktop's.
class ReadableStyle : public QProxyStyle {
    Q_OBJECT

public:
    using QProxyStyle::QProxyStyle;

    void drawItemText(QPainter* painter, const QRect& rect, int flags, const QPalette& palette, bool enabled,
                      const QString& text, QPalette::ColorRole role = QPalette::NoRole) const override;
    void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                       const QWidget* widget) const override;
    void drawComplexControl(ComplexControl control, const QStyleOptionComplex* option, QPainter* painter,
                            const QWidget* widget) const override;
};

// Puts a ReadableStyle over the application's style. Called once the application object exists.
void installReadableStyle();

}  // namespace quorvane
