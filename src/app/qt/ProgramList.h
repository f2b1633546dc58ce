#pragma once

#include "app/AppModel.h"

#include <QWidget>

#include <vector>

class QFrame;
class QListWidget;
class QLabel;
class QPlainTextEdit;
class QPushButton;
class QScrollArea;
class QToolButton;

namespace quorvane {

class PadPlayer;
class ProgramRow;
class Segmented;

// The programs: the count and the total of the ticked programs over the list with "Select None"
// and "Select All", the column headings, one row per planned program, and the details panel (with
// the program's capacity bars) laid over the list while the model has details.
class ProgramList : public QWidget {
public:
    ProgramList(AppModel& model, QWidget* parent);

    // Shows the model's rows; they are built again when the rows were assigned or their number
    // changed.
    void render(Property changed);

    // The focusable controls in the order Tab visits them: the details panel while it is shown,
    // the rows, then the selection buttons.
    std::vector<QWidget*> focusChain() const;
    // Closes the details panel; false when it was not open.
    bool closeDetails();
    // Stops the pad playing in the details panel; false when none was.
    bool stopPlayback();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void rebuildRows();
    void renderDetailsBars();
    // Lists the pads of the program in the details panel, each with its play button.
    void renderPads();
    void renderPlayButtons();
    // Plays the pad at `index` of the list, or stops it when it is the one playing.
    void togglePad(int index);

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
    QFrame* detailsPanel_;
    QPlainTextEdit* detailsText_;
    QToolButton* closeDetails_;
    QWidget* detailsBars_;
    // The program whose details the panel shows, as the row that filled them said.
    std::string detailsId_;
    PadPlayer* player_;
    QWidget* audition_;
    Segmented* auditionMode_;
    QLabel* auditionFailure_;
    QListWidget* pads_;
    // The sounds listed in pads_, in list order, and the text of each line.
    std::vector<Sound> padSounds_;
    QStringList padLines_;
};

}  // namespace quorvane
