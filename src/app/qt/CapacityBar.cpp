#include "app/qt/CapacityBar.h"

#include "app/qt/Style.h"

#include <QPainter>

#include <algorithm>
#include <cmath>

namespace quorvane {

CapacityBar::CapacityBar(QWidget* parent, int height) : QProgressBar(parent) {
    setRange(0, 1000);
    setTextVisible(false);
    setFixedHeight(height);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void CapacityBar::setFill(double fraction, const QString& text) {
    if (fraction != fraction_) {
        fraction_ = fraction;
        // The value is for screen readers; the bar paints its fraction itself. A progress bar
        // repaints at once, inside setValue, on every change of its value: with a bar in each of
        // hundreds of rows that is hundreds of paints per option change, so the paint waits for the
        // next one of the window instead.
        setUpdatesEnabled(false);
        setValue(static_cast<int>(std::lround(std::clamp(fraction, 0.0, 1.0) * 1000)));
        setUpdatesEnabled(true);
        update();
    }
    setToolTip(text);
    setAccessibleName(text);
}

QSize CapacityBar::sizeHint() const { return {60, height()}; }

QSize CapacityBar::minimumSizeHint() const { return {height(), height()}; }

void CapacityBar::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    const QRectF whole(rect());
    const double radius = whole.height() / 2;
    // The track is an outline in the disabled colour around the list's own background, so both the
    // outline against the page and the fill against the track stand out at 3:1 at least.
    painter.setPen(QPen(style::disabled(this), 1));
    painter.setBrush(Qt::NoBrush);
    painter.drawRoundedRect(whole.adjusted(0.5, 0.5, -0.5, -0.5), radius, radius);
    painter.setPen(Qt::NoPen);
    const double share = std::clamp(fraction_, 0.0, 1.0);
    if (share <= 0) return;
    QRectF filled = whole;
    filled.setWidth(std::max(whole.height(), whole.width() * share));
    painter.setBrush(fraction_ > 1 ? style::failure(this) : style::focus(this));
    painter.drawRoundedRect(filled, radius, radius);
}

}  // namespace quorvane
