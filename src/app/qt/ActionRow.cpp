#include "app/qt/ActionRow.h"

#include "app/qt/Style.h"

#include <QHBoxLayout>
#include <QPushButton>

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
    cancel_ = new QPushButton(QStringLiteral("Cancel"), this);
    cancel_->setObjectName(QStringLiteral("cancel"));
    connect(cancel_, &QPushButton::clicked, this, [this] { model_.cancel(); });
    layout->addWidget(cancel_);
    doIt_ = new QPushButton(QStringLiteral("DO IT"), this);
    doIt_->setObjectName(QStringLiteral("doIt"));
    doIt_->setFont(style::font(14, QFont::Bold));
    doIt_->setMinimumSize(128, 36);
    doIt_->setCursor(Qt::PointingHandCursor);
    doIt_->setStyleSheet(
        QStringLiteral("QPushButton { background: palette(highlight); color: palette(highlighted-text); border: none; "
                       "border-radius: 7px; padding: 6px 22px; }"
                       "QPushButton:hover { background: palette(highlight); }"
                       "QPushButton:pressed { background: palette(dark); }"
                       "QPushButton:focus { border: 2px solid palette(dark); }"
                       "QPushButton:disabled { background: palette(midlight); color: palette(mid); }"));
    connect(doIt_, &QPushButton::clicked, this, [this] { model_.create(); });
    layout->addWidget(doIt_);
}

void ActionRow::render() {
    reveal_->setVisible(model_.output().has_value());
    cancel_->setVisible(model_.cancellable());
    doIt_->setEnabled(!model_.busy() && !model_.ready().empty());
}

std::vector<QWidget*> ActionRow::focusChain() const { return {reveal_, cancel_, doIt_}; }

void ActionRow::pressDefault() {
    if (doIt_->isEnabled() && doIt_->isVisible()) doIt_->click();
}

}  // namespace quorvane
