#pragma once

#include "app/AppModel.h"

#include <QWidget>

class QProgressBar;

namespace quorvane {

class StatusText;

// What the export leaves out, the progress of the running operation and the model's status line,
// red after a failure. While a scan reads program n of N, its bar shows n of N. After an
// export the created folder's name is a link that reveals it, and the full path is the tooltip.
class StatusArea : public QWidget {
public:
    StatusArea(AppModel& model, QWidget* parent);

    void render();
    StatusText* statusText() const;

private:
    AppModel& model_;
    QProgressBar* progress_;
    StatusText* status_;
};

}  // namespace quorvane
