#pragma once

#include "app/AppModel.h"

#include <QPointer>
#include <QWidget>

#include <functional>
#include <string>
#include <utility>
#include <vector>

class QHBoxLayout;
class QLabel;
class QPushButton;
class QScrollArea;
class QTimer;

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

    // Whether rows of a long list still wait to be built or drawn on a later turn of the event loop.
    bool rowsPending() const;
    // Called after rows were added on a later turn, so that the page can give them their tab order.
    void onRowsAdded(std::function<void()> added) { rowsAdded_ = std::move(added); }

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
    // Builds up to `count` more of the listed programs' rows into `holder`, after the last one built.
    void buildRows(QWidget* holder, std::size_t count);
    // Runs `draw` with the rows' layout held back, then lays the rows out once.
    void holdingLayout(const std::function<void()>& draw);
    // Draws row `index` for the model's row of the same index.
    void drawRow(std::size_t index);
    // The built rows on screen, with a few around them: [first, last).
    std::pair<std::size_t, std::size_t> rowsOnScreen() const;
    // Builds and draws the next part of a long list: what is on screen first.
    void continueRows();
    // Whether the model lists the same programs as the rows do.
    bool sameRows() const;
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
    // The program of each row, in order; the widgets of a long list may not all be built yet.
    std::vector<std::string> rowIds_;
    // Whether each built row shows the model's state as it is now.
    std::vector<bool> drawn_;
    // The next part of a long list, on the next turn of the event loop.
    QTimer* later_;
    std::function<void()> rowsAdded_;
    DetailsPanel* details_;
    // What had the keyboard's focus among the rows when the details panel covered them.
    QPointer<QWidget> focusBeforeDetails_;
    // The program whose details the panel shows, as the row that filled them said.
    std::string detailsId_;
};

}  // namespace quorvane
