#include "app/qt/StatusArea.h"

#include "app/AppModel.h"
#include "app/qt/Controls.h"
#include "app/qt/QtText.h"
#include "app/qt/StatusText.h"
#include "app/qt/Style.h"

#include <QLabel>
#include <QProgressBar>
#include <QVBoxLayout>
#include <cmath>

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
    progress_->setAccessibleName(QStringLiteral("Progress"));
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
    status_ = new StatusText(this);
    status_->setObjectName(QStringLiteral("status"));
    status_->setFont(style::font(12));
    // The clicked address is ignored: StatusText makes at most one link, so a click can only mean
    // reveal.
    connect(status_, &QTextBrowser::anchorClicked, this, [this] { model_.reveal(); });
    layout->addWidget(status_);
}

StatusText* StatusArea::statusText() const { return status_; }

void StatusArea::render() {
    progress_->setVisible(model_.busy());
    // The export reports its share; a scan says how many programs it has read.
    const std::optional<double> reading = model_.busy() ? model_.readingShare() : std::nullopt;
    const double share = model_.progress() > 0 ? model_.progress() : reading.value_or(0);
    if (model_.progress() > 0 || reading) {
        progress_->setRange(0, 1000);
        progress_->setValue(static_cast<int>(std::lround(share * 1000)));
    } else {
        progress_->setRange(0, 0);
    }
    const QString text = toQString(model_.status());
    // A cancellation ends the operation as a failure does, but it is what the person asked for: it
    // is not shown in the failure's red.
    const bool cancelled = model_.status().starts_with("Cancelled.");
    const QColor color = model_.failed() && !cancelled ? style::failure(this) : style::secondary(this);
    const auto& output = model_.output();
    if (output && !model_.failed()) {
        status_->show(text, color, toQString(output->filename()));
        status_->setToolTip(toQString(*output));
    } else {
        status_->show(text, color);
        status_->setToolTip(QString());
    }
}

}  // namespace quorvane
