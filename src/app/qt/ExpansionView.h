#pragma once

#include "app/AppModel.h"

#include <QWidget>

namespace quorvane {

class ActionRow;
class ExpansionCard;
class OptionsPane;
class ProgramList;
class StatusArea;

// The content of the main window, one section under the other: the header, the chosen expansion,
// the target options, the programs with their sizes and disk parts, the running operation's status
// and the action buttons. Every value shown is read from the model again on each of its
// notifications; every user action writes the model's options or selection or calls one of its
// operations.
class ExpansionView : public QWidget {
    Q_OBJECT

public:
    explicit ExpansionView(AppModel& model, QWidget* parent = nullptr);
    ~ExpansionView() override;

    // Presses "DO IT" when it is enabled, as Return does anywhere in the window.
    void pressDefault();

private:
    void render(Property changed);

    AppModel& model_;
    ExpansionCard* card_;
    OptionsPane* options_;
    ProgramList* list_;
    StatusArea* status_;
    ActionRow* actions_;
};

}  // namespace quorvane
