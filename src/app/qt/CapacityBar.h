#pragma once

#include <QWidget>

namespace quorvane {

// A thin bar of how full something is: the share filled in the focus colour, over a track; red
// when the share exceeds the whole. Drawn from the palette. Its text is the tooltip and the
// accessible description.
class CapacityBar : public QWidget {
    Q_OBJECT

public:
    explicit CapacityBar(QWidget* parent, int height = 4);

    // Shows `fraction` (0 = empty, 1 = full) and describes it with `text`.
    void setFill(double fraction, const QString& text);
    double fill() const { return fraction_; }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    double fraction_ = 0;
};

}  // namespace quorvane
