#pragma once

#include "app/AppModel.h"

#include <QWidget>

#include <vector>

class QHBoxLayout;
class QLabel;
class QPushButton;
class QScrollArea;

namespace quorvane {

class DetailsPanel;
class ProgramRow;

// The programs: the count and the total of the ticked programs over the list with "Select None"
// and "Select All", the column headings, one row per planned program, and the details panel laid
// over the list while the model has details.
class ProgramList : public QWidget {
public:
    ProgramList(AppModel& model, QWidget* parent);

    // Shows the model's rows; their widgets are built again only when the programs listed changed, so
    // a re-plan of the same programs draws into the rows already there. Without `rows` only the
    // header, the headings and the details panel are drawn, and the rows stay as they were.
    void render(Property changed, bool rows = true);

    // The focusable controls in the order Tab visits them: the selection buttons, the details panel
    // while it is shown, then the rows.
    std::vector<QWidget*> focusChain() const;
    // Closes the details panel; false when it was not open.
    bool closeDetails();
    // Stops the pad playing in the details panel; false when none was.
    bool stopPlayback();

private:
    // The count and the total of the ticked programs, with "Select None" and "Select All".
    QHBoxLayout* buildHeader();
    // The column headings over the rows, with the details panel laid over them.
    QWidget* buildList();
    void rebuildRows();
    // The row whose details the model shows; none when it is gone from the rows.
    const Planned* shownRow() const;

    AppModel& model_;
    QLabel* programCount_;
    QLabel* diskCount_;
    QLabel* total_;
    QPushButton* selectNone_;
    QPushButton* selectAll_;
    QLabel* sizeHeading_;
    QLabel* outputHeading_;
    QLabel* empty_;
    QScrollArea* scroll_;
    std::vector<ProgramRow*> rowWidgets_;
    // The program of each row widget, in order.
    std::vector<std::string> rowIds_;
    DetailsPanel* details_;
    // The program whose details the panel shows, as the row that filled them said.
    std::string detailsId_;
};

}  // namespace quorvane
