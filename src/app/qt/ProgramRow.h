#pragma once

#include "app/AppModel.h"

#include <QWidget>

#include <string>

class QCheckBox;
class QLabel;
class QPushButton;

namespace quorvane {

// The output column's text for a row under the given options: "Skipped", the disk parts, or the
// kinds of files written.
QString outputText(const Planned& row, const Options& options);

// One program of the list: its check box, name and summary, missing-samples badge, size and
// output column. Identified by the program's id; ticking writes the model's selection.
class ProgramRow : public QWidget {
public:
    ProgramRow(AppModel& model, const std::string& id, QWidget* parent);

    // Shows `row` (the model's row of this program) under the model's current state.
    void render(const Planned& row);

private:
    void showDetails();

    AppModel& model_;
    std::string id_;
    QCheckBox* check_;
    QLabel* name_;
    QLabel* info_;
    QPushButton* badge_;
    QLabel* size_;
    QLabel* output_;
    QPushButton* details_;
};

}  // namespace quorvane
