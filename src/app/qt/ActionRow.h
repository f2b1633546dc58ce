#pragma once

#include "app/AppModel.h"

#include <QWidget>

class QPushButton;

namespace quorvane {

// The buttons at the bottom: "Show in File Manager" after an export, "Cancel" while busy, and
// "DO IT", which starts the export.
class ActionRow : public QWidget {
public:
    ActionRow(AppModel& model, QWidget* parent);

    void render();
    // Presses "DO IT" when it is enabled and shown.
    void pressDefault();

private:
    AppModel& model_;
    QPushButton* reveal_;
    QPushButton* cancel_;
    QPushButton* doIt_;
};

}  // namespace quorvane
