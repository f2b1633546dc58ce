#pragma once

#include "app/AppModel.h"

#include <QFrame>

class QLabel;
class QPushButton;

namespace quorvane {

class Thumbnail;

// The chosen expansion: its cover, title (elided when long, whole in its tooltip) and folder, and
// the button that chooses another one. Before there is one, the name and path of the folder being
// read, or of the folder whose expansions are listed.
class ExpansionCard : public QFrame {
public:
    ExpansionCard(AppModel& model, QWidget* parent);

    // Shows the model's expansion and artwork; the button is disabled while busy.
    void render();
    QWidget* chooseButton() const;
    // A shorter card for a short window: a smaller thumbnail and title, thinner margins.
    void setCompact(bool compact);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    // Shows the title elided to the width it has; the whole title is then the tooltip.
    void fitTitle();

    AppModel& model_;
    Thumbnail* thumbnail_;
    QLabel* title_;
    QString fullTitle_;
    QLabel* subtitle_;
    QPushButton* choose_;
};

}  // namespace quorvane
