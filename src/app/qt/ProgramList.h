#pragma once

#include "app/AppModel.h"

#include <QWidget>

#include <vector>

class QFrame;
class QLabel;
class QPlainTextEdit;
class QPushButton;
class QScrollArea;
class QToolButton;

namespace quorvane {

class ProgramRow;

// The programs: the count over the list with "Select All", the column headings, one row per
// planned program, and the details panel laid over the list while the model has details.
class ProgramList : public QWidget {
public:
    ProgramList(AppModel& model, QWidget* parent);

    // Shows the model's rows; they are built again when the rows were assigned or their number
    // changed.
    void render(Property changed);

private:
    void rebuildRows();

    AppModel& model_;
    QLabel* programCount_;
    QLabel* diskCount_;
    QPushButton* selectAll_;
    QLabel* sizeHeading_;
    QLabel* outputHeading_;
    QLabel* empty_;
    QScrollArea* scroll_;
    std::vector<ProgramRow*> rowWidgets_;
    QFrame* detailsPanel_;
    QPlainTextEdit* detailsText_;
    QToolButton* closeDetails_;
};

}  // namespace quorvane
