#pragma once

#include "app/AppModel.h"

#include <QWidget>

#include <string>

#include <functional>
#include <vector>

class QCheckBox;
class QHBoxLayout;
class QLabel;
class QPushButton;

namespace quorvane {

class CapacityBar;

// One program of the list: its check box, name and summary, missing-samples badge, size and
// output column with its capacity bars. Identified by the program's id; ticking the box or clicking
// the name writes the model's selection.
class ProgramRow : public QWidget {
public:
    // `detailsShown` hears the program's id each time the row fills the model's details.
    ProgramRow(AppModel& model, const std::string& id, std::function<void(const std::string&)> detailsShown,
               QWidget* parent);

    // Shows `row` (the model's row of this program) under the model's current state.
    void render(const Planned& row);

    QCheckBox* check() const { return check_; }
    // The row's focusable controls, in the order Tab visits them.
    std::vector<QWidget*> focusChain() const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void showDetails();
    void toggle();
    // Shows the name elided in the middle to the label's width, the whole of it as the tooltip.
    void fitName();

    AppModel& model_;
    std::string id_;
    QCheckBox* check_;
    QLabel* name_;
    QString fullName_;
    // The width the name was last fitted to; eliding measures the text, too dear for every drawing.
    int fittedWidth_ = -1;
    QLabel* info_;
    QPushButton* badge_;
    QLabel* size_;
    QLabel* output_;
    QPushButton* details_;
    CapacityBar* memory_;
    QHBoxLayout* partsLayout_;
    std::vector<CapacityBar*> parts_;
    std::function<void(const std::string&)> detailsShown_;
};

}  // namespace quorvane
