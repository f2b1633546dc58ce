#pragma once

#include <QStringList>
#include <QWidget>

class QButtonGroup;
class QHBoxLayout;

namespace quorvane {

// A row of joined, mutually exclusive buttons: the segmented control of the options pane. Its
// accessible name is the control's title; each segment is reachable with Tab.
class Segmented : public QWidget {
    Q_OBJECT

public:
    explicit Segmented(const QString& title, QWidget* parent = nullptr);

    // Replaces the segments when they differ from the current ones.
    void setItems(const QStringList& items);
    QStringList items() const { return items_; }
    // Checks the segment at `index` (none when out of range) without emitting `activated`.
    void setCurrent(int index);
    int current() const;
    // The segment buttons, in order.
    QList<QWidget*> segments() const;
    // Gives the keyboard focus to the checked segment.
    void focusCurrent();

signals:
    // The user picked the segment at `index`: it became the checked one.
    void activated(int index);

private:
    // Set while the control itself changes which segment is checked.
    bool setting_ = false;
    QStringList items_;
    QButtonGroup* group_;
    QHBoxLayout* layout_;
};

}  // namespace quorvane
