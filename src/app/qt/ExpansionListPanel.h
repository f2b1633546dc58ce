#pragma once

#include "app/AppModel.h"

#include <QFrame>

#include <vector>

class QLabel;
class QVBoxLayout;

namespace quorvane {

// Several expansions in place of one: under the heading "Choose one expansion folder inside this
// folder.", each expansion's cover, title and program count with a button that opens it; after
// "Convert All…", how each one ended, with a link that shows its folder.
class ExpansionListPanel : public QFrame {
public:
    ExpansionListPanel(AppModel& model, QWidget* parent);

    // Rebuilds the rows when the list changed; enables the buttons while idle.
    void render(Property changed);
    std::vector<QWidget*> focusChain() const;

private:
    void rebuild();

    AppModel& model_;
    QLabel* heading_;
    QVBoxLayout* rows_;
    std::vector<QWidget*> buttons_;
};

}  // namespace quorvane
