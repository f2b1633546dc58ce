/*
 * Paints a cover image cropped to a fixed rounded square, or a tinted disc symbol when there is
 * none. setImage() only stores the image and requests a repaint; paintEvent() then picks the
 * drawing by whether image_ is null.
 */
#include "app/qt/Thumbnail.h"

#include "app/qt/QtPlatform.h"
#include "app/qt/Style.h"

#include <QPainter>
#include <QPainterPath>

namespace quorvane {

Thumbnail::Thumbnail(QWidget* parent) : QWidget(parent) { setFixedSize(76, 76); }

void Thumbnail::setImage(const std::shared_ptr<const Image>& image) {
    const auto* qtImage = dynamic_cast<const QtImage*>(image.get());
    const QImage next = qtImage ? qtImage->image : QImage();
    // Copies of one QImage share a cache key, so setting the same image again causes no repaint.
    if (next.cacheKey() == image_.cacheKey() && next.isNull() == image_.isNull()) return;
    image_ = next;
    update();
}

void Thumbnail::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    QPainterPath clip;
    clip.addRoundedRect(QRectF(rect()), 6, 6);
    painter.setClipPath(clip);
    if (!image_.isNull()) {
        // Fill the square, cropping the longer side around the centre.
        const QSize scaled = image_.size().scaled(size(), Qt::KeepAspectRatioByExpanding);
        // An image of 200 by 100 scales to 152 by 76 and starts at x = -38; the clip cuts both
        // sides.
        const QRect target((width() - scaled.width()) / 2, (height() - scaled.height()) / 2, scaled.width(),
                           scaled.height());
        painter.drawImage(target, image_);
        return;
    }
    painter.fillPath(clip, palette().color(QPalette::Window));
    const QPixmap symbol =
        style::symbol("media-optical", QStyle::SP_DriveCDIcon, 38, style::secondary(this), devicePixelRatioF());
    // The pixmap is larger in device pixels on a scaled display, so centring uses its logical
    // size.
    const QSize logical = symbol.deviceIndependentSize().toSize();
    painter.drawPixmap((width() - logical.width()) / 2, (height() - logical.height()) / 2, symbol);
}

}  // namespace quorvane
