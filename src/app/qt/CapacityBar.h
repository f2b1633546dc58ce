#pragma once

#include <QProgressBar>

namespace quorvane {

// A thin bar of how full something is: the share filled in the focus colour, over a track; red
// when the share exceeds the whole. Drawn from the palette. A screen reader meets it as a progress
// bar named by its text, which is also the tooltip.
class CapacityBar : public QProgressBar {
    Q_OBJECT

public:
    explicit CapacityBar(QWidget* parent, int height = 4);

    // Shows `fraction` (0 = empty, 1 = full) and describes it with `text`.
    void setFill(double fraction, const QString& text);
    double fill() const { return fraction_; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    double fraction_ = 0;
};

}  // namespace quorvane
