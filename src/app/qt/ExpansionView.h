#pragma once

#include "app/AppModel.h"

#include <QPointer>
#include <QWidget>

#include <vector>

class QTimer;

namespace quorvane {

class ActionRow;
class ExpansionCard;
class ExpansionListPanel;
class OptionsPane;
class ProgramList;
class StatusArea;

// The content of the main window, one section under the other: the header, the chosen expansion,
// the target options, the programs with their sizes and disk parts, the running operation's status
// and the action buttons. Every value shown is read from the model again after it notifies: at once,
// or, while a RenderBatch is open, once when it ends. Every user action writes the model's options
// or selection or calls one of its operations.
class ExpansionView : public QWidget {
    Q_OBJECT

public:
    explicit ExpansionView(AppModel& model, QWidget* parent = nullptr);
    ~ExpansionView() override;

    // Return: presses the focused button, or "DO IT" (when it is enabled) where the focus is on a
    // control without an action of its own.
    void pressDefault();
    // Escape: closes the details panel when it is open, otherwise cancels the running operation.
    void escape();
    // Gives the keyboard focus to the first control, the expansion chooser button.
    void focusFirst();
    // Marks the page as the target of a folder being dragged over the window.
    void setDropHighlight(bool on);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    // A notification of the model: draws now, or once at the end of the open batch.
    void changed(Property property);
    // The end of a batch: draws what changed; the rows wait for a re-plan that has just started.
    void batchEnded();
    // Draws the page again (without `rows`, all but the program rows) if anything changed since it
    // was last drawn.
    void renderPending(bool rows = true);
    void render(Property changed, bool rows = true);
    // Tab follows the eye: the card, the options from left to right, the selection buttons, the
    // rows, the status line, then the action buttons. Rebuilt rows and replaced segments would
    // otherwise join the end of the chain.
    void orderFocus();

    AppModel& model_;
    QWidget* header_;
    ExpansionCard* card_;
    OptionsPane* options_;
    ProgramList* list_;
    ExpansionListPanel* several_;
    StatusArea* status_;
    ActionRow* actions_;
    QWidget* dropHighlight_;
    // The properties assigned since the page was last drawn, one bit each.
    unsigned pending_ = 0;
    // The same for the program rows, which may be drawn later than the rest.
    unsigned rowsPending_ = 0;
    // Set while a drawing shows a new list of several expansions.
    bool listChanged_ = false;
    // Draws the busy rows of a re-plan that outlasts a frame.
    QTimer* frame_;
    // The focus chain as last set, to leave Qt's chain alone while the same widgets stay.
    std::vector<QPointer<QWidget>> chain_;
    // The button an operation took the focus from, to have it back when the operation ends.
    QPointer<QWidget> returnFocus_;
    bool parkedOnCancel_ = false;
};

}  // namespace quorvane
