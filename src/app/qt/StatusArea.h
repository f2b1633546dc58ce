#pragma once

#include "app/AppModel.h"

#include <QWidget>

class QLabel;
class QProgressBar;

namespace quorvane {

// What the export leaves out, the progress of the running operation and the model's status line,
// red after a failure.
class StatusArea : public QWidget {
public:
    StatusArea(AppModel& model, QWidget* parent);

    void render();

private:
    AppModel& model_;
    QProgressBar* progress_;
    QLabel* status_;
};

}  // namespace quorvane
