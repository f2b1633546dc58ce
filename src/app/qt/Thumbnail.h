#pragma once

#include "app/Platform.h"

#include <QImage>
#include <QWidget>

#include <memory>

namespace quorvane {

// The expansion's cover image, or a disc symbol while there is none, in a 76-pixel rounded square.
class Thumbnail : public QWidget {
public:
    explicit Thumbnail(QWidget* parent);

    // Shows the image when it is one the Qt platform decoded, the disc symbol otherwise.
    void setImage(const std::shared_ptr<const Image>& image);
    bool hasImage() const { return !image_.isNull(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QImage image_;
};

}  // namespace quorvane
