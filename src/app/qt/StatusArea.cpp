#include "app/qt/StatusArea.h"

#include "app/qt/Controls.h"
#include "app/qt/QtText.h"
#include "app/qt/Style.h"

#include <QLabel>
#include <QProgressBar>
#include <QVBoxLayout>

namespace quorvane {

StatusArea::StatusArea(AppModel& model, QWidget* parent) : QWidget(parent), model_(model) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);
    layout->addWidget(captionLabel(
        QStringLiteral(
            "Samples and pads are converted. Effects and warp are omitted; a differences report is included."),
        this));
    progress_ = new QProgressBar(this);
    progress_->setObjectName(QStringLiteral("progress"));
    progress_->setFixedHeight(4);
    progress_->setTextVisible(false);
    progress_->setStyleSheet(
        QStringLiteral("QProgressBar { border: none; border-radius: 2px; background: palette(midlight); }"
                       "QProgressBar::chunk { border-radius: 2px; background: palette(highlight); }"));
    // Hidden without giving up its place, so the page does not jump when work starts.
    QSizePolicy keepPlace = progress_->sizePolicy();
    keepPlace.setRetainSizeWhenHidden(true);
    progress_->setSizePolicy(keepPlace);
    layout->addWidget(progress_);
    status_ = label(QString(), this);
    status_->setObjectName(QStringLiteral("status"));
    status_->setFont(style::font(12));
    status_->setFixedHeight(30);
    status_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    status_->setWordWrap(true);
    status_->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    layout->addWidget(status_);
}

void StatusArea::render() {
    progress_->setVisible(model_.busy());
    if (model_.progress() > 0) {
        progress_->setRange(0, 1000);
        progress_->setValue(static_cast<int>(model_.progress() * 1000 + 0.5));
    } else {
        progress_->setRange(0, 0);
    }
    setTextIfChanged(status_, toQString(model_.status()));
    style::setTextColor(status_, model_.failed() ? style::failure() : style::secondary(this));
}

}  // namespace quorvane
