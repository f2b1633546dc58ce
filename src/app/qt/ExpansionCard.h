#pragma once

#include "app/AppModel.h"

#include <QFrame>

class QLabel;
class QPushButton;

namespace quorvane {

class Thumbnail;

// The chosen expansion: its cover, title and folder, and the button that chooses another one.
class ExpansionCard : public QFrame {
public:
    ExpansionCard(AppModel& model, QWidget* parent);

    // Shows the model's expansion and artwork; the button is disabled while busy.
    void render();

private:
    AppModel& model_;
    Thumbnail* thumbnail_;
    QLabel* title_;
    QLabel* subtitle_;
    QPushButton* choose_;
};

}  // namespace quorvane
