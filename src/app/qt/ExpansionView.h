#pragma once

#include "app/AppModel.h"

#include <QPointer>
#include <QWidget>

#include <functional>
#include <vector>

class QCheckBox;
class QComboBox;
class QFrame;
class QLabel;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QScrollArea;
class QToolButton;

namespace quorvane {

class Segmented;
class ProgramRow;
class Thumbnail;

// The content of the main window: the chosen expansion, the target options, the programs with
// their sizes and disk parts, the running operation's status and the action buttons. Every value
// shown is read from the model again on each of its notifications; every user action writes the
// model's options or selection or calls one of its operations.
class ExpansionView : public QWidget {
    Q_OBJECT

public:
    explicit ExpansionView(AppModel& model, QWidget* parent = nullptr);
    ~ExpansionView() override;

    // The output column's text for a row under the model's current options.
    static QString outputText(const Planned& row, const Options& options);

    // Presses "DO IT" when it is enabled, as Return does anywhere in the window.
    void pressDefault();

private:
    void render(Property changed);
    void rebuildRows();
    // Applies a change to a copy of the options; when the whole value differs, stores it and plans
    // again.
    void changeOptions(const std::function<void(Options&)>& edit);

    AppModel& model_;

    Thumbnail* thumbnail_;
    QLabel* title_;
    QLabel* subtitle_;
    QPushButton* choose_;

    QWidget* optionsPane_;
    // The control that had the focus when the pane was disabled for a re-plan; it gets it back.
    QPointer<QWidget> paneFocus_;
    QComboBox* target_;
    QWidget* formatColumn_;
    Segmented* format_;
    QWidget* wavColumn_;
    QLabel* wavHeading_;
    QLabel* wavCaption_;
    QWidget* moddedColumn_;
    QToolButton* moddedHelp_;
    Segmented* modded_;
    QWidget* capacityColumn_;
    Segmented* capacity_;
    QLabel* formatCaption_;
    QCheckBox* mono_;
    QCheckBox* octave_;
    QLabel* audioCaption_;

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

    QProgressBar* progress_;
    QLabel* status_;

    QPushButton* reveal_;
    QPushButton* cancel_;
    QPushButton* doIt_;
};

}  // namespace quorvane
