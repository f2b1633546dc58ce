#pragma once

#include "app/AppModel.h"

#include <QWidget>

#include <vector>

class QPushButton;

namespace quorvane {

// The buttons at the bottom: "Show in File Manager" and "Print Pad Sheet…" after an export, "Cancel" while an operation
// runs (not while the output chooser is open: nothing runs then), and "DO IT", which starts the
// export.
class ActionRow : public QWidget {
public:
    ActionRow(AppModel& model, QWidget* parent);

    void render();
    // Presses "DO IT" when it is enabled and shown.
    void pressDefault();
    // The buttons in the order Tab visits them.
    std::vector<QWidget*> focusChain() const;
    QPushButton* cancelButton() const { return cancel_; }
    QPushButton* doItButton() const { return doIt_; }

private:
    AppModel& model_;
    QPushButton* reveal_;
    QPushButton* padSheet_;
    QPushButton* cancel_;
    QPushButton* doIt_;
};

}  // namespace quorvane
