#include "app/qt/ActionRow.h"

#include "app/qt/Style.h"

#include <QHBoxLayout>
#include <QPushButton>

#include <algorithm>

namespace quorvane {

ActionRow::ActionRow(AppModel& model, QWidget* parent) : QWidget(parent), model_(model) {
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(10);
    layout->addStretch();
    reveal_ = new QPushButton(QStringLiteral("Show in File Manager"), this);
    reveal_->setObjectName(QStringLiteral("reveal"));
    connect(reveal_, &QPushButton::clicked, this, [this] { model_.reveal(); });
    layout->addWidget(reveal_);
    // Beside what was just created: the sheet of the programs exported, to keep by the sampler.
    padSheet_ = new QPushButton(QStringLiteral("Print Pad Sheet…"), this);
    padSheet_->setObjectName(QStringLiteral("printPadSheet"));
    connect(padSheet_, &QPushButton::clicked, this, [this] { model_.printPadSheet(); });
    layout->addWidget(padSheet_);
    cancel_ = new QPushButton(QStringLiteral("Cancel"), this);
    cancel_->setObjectName(QStringLiteral("cancel"));
    connect(cancel_, &QPushButton::clicked, this, [this] { model_.cancel(); });
    layout->addWidget(cancel_);
    doIt_ = new QPushButton(QStringLiteral("DO IT"), this);
    doIt_->setObjectName(QStringLiteral("doIt"));
    doIt_->setFont(style::font(14, QFont::Bold));
    doIt_->setMinimumSize(128, 36);
    doIt_->setCursor(Qt::PointingHandCursor);
    // Disabled, the button keeps its shape as an outline in the disabled colour on the window, which
    // stays readable where the palette's own disabled shades do not (dark grey on dark grey). The
    // focus ring is the text colour around the button's fill.
    const QPalette& colours = palette();
    const QColor label = colours.color(QPalette::Active, QPalette::HighlightedText);
    const QColor fill = style::readable(colours.color(QPalette::Active, QPalette::Highlight), label, 4.5);
    // The edge keeps 3:1 against the window even where the face does not (a dark window).
    const QColor edge = style::readable(fill, colours.color(QPalette::Active, QPalette::Window), 3.0);
    doIt_->setStyleSheet(
        QStringLiteral("QPushButton { background: %1; color: %2; border: 2px solid %6; border-radius: 7px; "
                       "padding: 5px 21px; }"
                       "QPushButton:pressed { background: %3; border-color: %3; }"
                       "QPushButton:focus { border-color: %4; }"
                       "QPushButton:disabled { background: transparent; color: %5; border: 1px solid %5; "
                       "padding: 6px 22px; }")
            .arg(fill.name(), label.name(), fill.darker(120).name(),
                 colours.color(QPalette::Active, QPalette::WindowText).name(), style::disabled(this).name(),
                 edge.name()));
    // With several expansions shown, the button converts them all.
    connect(doIt_, &QPushButton::clicked, this, [this] {
        if (model_.list()) {
            model_.convertAll();
        } else {
            model_.create();
        }
    });
    layout->addWidget(doIt_);
}

void ActionRow::render() {
    reveal_->setVisible(model_.output().has_value());
    // A pad sheet is of one expansion's programs: after a run over several there is none to print.
    padSheet_->setVisible(model_.output().has_value() && !model_.list());
    padSheet_->setEnabled(!model_.busy());
    cancel_->setVisible(model_.cancellable());
    const bool several = model_.list().has_value();
    doIt_->setText(several ? QStringLiteral("Convert All\u2026") : QStringLiteral("DO IT"));
    // Whether any row is ready, without copying the ready rows.
    const std::vector<Planned>& rows = model_.rows();
    const bool ready =
        several ? !model_.list()->entries.empty() : std::any_of(rows.begin(), rows.end(), [this](const Planned& row) {
            return !row.error && model_.selected().contains(row.id());
        });
    doIt_->setEnabled(!model_.busy() && ready);
}

std::vector<QWidget*> ActionRow::focusChain() const { return {reveal_, padSheet_, cancel_, doIt_}; }

void ActionRow::pressDefault() {
    if (doIt_->isEnabled() && doIt_->isVisible()) doIt_->click();
}

}  // namespace quorvane
