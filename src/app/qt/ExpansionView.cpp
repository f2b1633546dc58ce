#include "app/qt/ExpansionView.h"

#include "app/qt/ActionRow.h"
#include "app/qt/ExpansionCard.h"
#include "app/qt/Header.h"
#include "app/qt/OptionsPane.h"
#include "app/qt/ProgramList.h"
#include "app/qt/StatusArea.h"

#include <QKeySequence>
#include <QPointer>
#include <QShortcut>
#include <QVBoxLayout>

namespace quorvane {

ExpansionView::ExpansionView(AppModel& model, QWidget* parent) : QWidget(parent), model_(model) {
    setObjectName(QStringLiteral("expansionView"));
    setMinimumSize(780, 660);
    auto* page = new QVBoxLayout(this);
    page->setContentsMargins(20, 20, 20, 20);
    page->setSpacing(12);

    page->addWidget(new Header(this));
    card_ = new ExpansionCard(model_, this);
    page->addWidget(card_);
    options_ = new OptionsPane(model_, this);
    page->addWidget(options_);
    list_ = new ProgramList(model_, this);
    page->addWidget(list_, 1);
    status_ = new StatusArea(model_, this);
    page->addWidget(status_);
    actions_ = new ActionRow(model_, this);
    page->addWidget(actions_);

    // A main window has no default button of its own: Return and Enter press "DO IT" from anywhere.
    for (const QKeySequence& key : {QKeySequence(Qt::Key_Return), QKeySequence(Qt::Key_Enter)}) {
        auto* shortcut = new QShortcut(key, this);
        shortcut->setContext(Qt::WindowShortcut);
        connect(shortcut, &QShortcut::activated, this, &ExpansionView::pressDefault);
    }

    model_.observe([view = QPointer<ExpansionView>(this)](Property changed) {
        if (view) view->render(changed);
    });
    render(Property::rows);
}

ExpansionView::~ExpansionView() = default;

void ExpansionView::pressDefault() { actions_->pressDefault(); }

void ExpansionView::render(Property changed) {
    list_->render(changed);
    card_->render();
    options_->render();
    status_->render();
    actions_->render();
}

}  // namespace quorvane
