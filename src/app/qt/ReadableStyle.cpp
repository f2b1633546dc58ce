#include "app/qt/ReadableStyle.h"

#include "app/qt/Style.h"

#include <QApplication>
#include <QPainter>
#include <QPalette>
#include <QStyleOption>
#include <QWidget>

namespace quorvane {

namespace {

// The keyboard's focus is shown only once the keyboard has moved it, as the desktop's style does.
bool keyboardFocus(const QStyleOption* option) {
    return (option->state & QStyle::State_HasFocus) && (option->state & QStyle::State_KeyboardFocusChange);
}

// An outline `width` pixels wide just inside `rect`.
void outline(QPainter* painter, const QRect& rect, const QColor& color, int width, qreal radius) {
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing, radius > 0);
    painter->setBrush(Qt::NoBrush);
    painter->setPen(QPen(color, width));
    const qreal inset = width / 2.0;
    painter->drawRoundedRect(QRectF(rect).adjusted(inset, inset, -inset, -inset), radius, radius);
    painter->restore();
}

}  // namespace

void ReadableStyle::drawItemText(QPainter* painter, const QRect& rect, int flags, const QPalette& palette, bool enabled,
                                 const QString& text, QPalette::ColorRole role) const {
    const QColor given = palette.color(palette.currentColorGroup(), role);
    if (enabled || role == QPalette::NoRole ||
        style::contrast(given, palette.color(QPalette::Active, QPalette::Window)) >= 3.0) {
        QProxyStyle::drawItemText(painter, rect, flags, palette, enabled, text, role);
        return;
    }
    // A disabled label that the palette fades below 3:1 takes the page's disabled colour, worked out
    // from the active text and backgrounds; colours chosen to be readable are left as they are.
    QPalette readable = palette;
    readable.setColor(palette.currentColorGroup(), role, style::disabled(palette));
    QProxyStyle::drawItemText(painter, rect, flags, readable, enabled, text, role);
}

void ReadableStyle::drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                                  const QWidget* widget) const {
    QProxyStyle::drawPrimitive(element, option, painter, widget);
    switch (element) {
        case PE_IndicatorCheckBox: {
            const bool enabled = option->state & State_Enabled;
            if (keyboardFocus(option)) {
                outline(painter, option->rect, style::focus(widget), 2, 0);
            } else {
                outline(painter, option->rect, enabled ? style::secondary(widget) : style::disabled(widget), 1, 0);
            }
            break;
        }
        case PE_PanelButtonCommand:
            if (keyboardFocus(option)) outline(painter, option->rect, style::focus(widget), 2, 2);
            break;
        case PE_FrameFocusRect:
            // A control with a style sheet of its own shows its focus itself; a second ring inside
            // the first would only crowd it.
            if (keyboardFocus(option) && !(widget && !widget->styleSheet().isEmpty()))
                outline(painter, option->rect, style::focus(widget), 1, 1);
            break;
        default:
            break;
    }
}

void ReadableStyle::drawComplexControl(ComplexControl control, const QStyleOptionComplex* option, QPainter* painter,
                                       const QWidget* widget) const {
    QProxyStyle::drawComplexControl(control, option, painter, widget);
    if (control == CC_ComboBox && keyboardFocus(option)) outline(painter, option->rect, style::focus(widget), 2, 2);
}

void installReadableStyle() {
    if (qobject_cast<ReadableStyle*>(QApplication::style())) return;
    // The proxy takes the application's style over; the application takes the proxy.
    QApplication::setStyle(new ReadableStyle(QApplication::style()->name()));
}

}  // namespace quorvane
