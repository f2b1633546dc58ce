/*
 * Shows which expansion or folder the model is working with: artwork, title, path and a button
 * that asks the model to choose another. render() takes these from the model and keeps the whole
 * title in fullTitle_. fitTitle() then derives the visible, possibly shortened title from it, and
 * runs again whenever the card's width or title font changes.
 */
#include "app/qt/ExpansionCard.h"

#include "app/qt/Controls.h"
#include "app/qt/QtText.h"
#include "app/qt/Style.h"
#include "app/qt/Thumbnail.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include <filesystem>
#include <optional>

namespace quorvane {

ExpansionCard::ExpansionCard(AppModel& model, QWidget* parent) : QFrame(parent), model_(model) {
    setObjectName(QStringLiteral("card"));
    setStyleSheet(QStringLiteral(
        "QFrame#card { background: palette(base); border: 1px solid palette(midlight); border-radius: 8px; }"));
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(12, 12, 12, 12);
    layout->setSpacing(18);
    thumbnail_ = new Thumbnail(this);
    layout->addWidget(thumbnail_);
    auto* text = new QVBoxLayout;
    text->setSpacing(4);
    text->addStretch();
    title_ = label(QString(), this);
    title_->setObjectName(QStringLiteral("expansionTitle"));
    title_->setFont(style::font(18, QFont::DemiBold));
    // Ignoring the title's own width keeps a long one from widening the card; fitTitle() shortens
    // it to the width it is given.
    title_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    text->addWidget(title_);
    subtitle_ = captionLabel(QString(), this);
    subtitle_->setObjectName(QStringLiteral("expansionPath"));
    subtitle_->setWordWrap(true);
    subtitle_->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    // Room for two wrapped lines and two spare pixels: a line spacing of 14 gives 30.
    subtitle_->setMaximumHeight(2 * subtitle_->fontMetrics().lineSpacing() + 2);
    subtitle_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    text->addWidget(subtitle_);
    text->addStretch();
    layout->addLayout(text, 1);
    choose_ = new QPushButton(this);
    choose_->setObjectName(QStringLiteral("choose"));
    connect(choose_, &QPushButton::clicked, this, [this] { model_.choose(); });
    layout->addWidget(choose_);
}

QWidget* ExpansionCard::chooseButton() const { return choose_; }

void ExpansionCard::setCompact(bool compact) {
    const int side = compact ? 40 : 76;
    // The thumbnail's width serves as the record of the current mode, so a repeated call changes
    // nothing.
    if (thumbnail_->width() == side) return;
    thumbnail_->setFixedSize(side, side);
    const int margin = compact ? 6 : 12;
    layout()->setContentsMargins(margin, margin, margin, margin);
    title_->setFont(style::font(compact ? 15 : 18, QFont::DemiBold));
    // A new font changes how much text fits even when the card's size stays the same.
    fitTitle();
}

void ExpansionCard::resizeEvent(QResizeEvent* event) {
    QFrame::resizeEvent(event);
    fitTitle();
}

void ExpansionCard::fitTitle() {
    // Shortening starts from the full title, not from the label's text, so a card that grows gets
    // its lost letters back.
    const QString shown = title_->fontMetrics().elidedText(fullTitle_, Qt::ElideRight, title_->width());
    setTextIfChanged(title_, shown);
    title_->setToolTip(shown == fullTitle_ ? QString() : fullTitle_);
    title_->setAccessibleName(fullTitle_);
}

void ExpansionCard::render() {
    const auto& expansion = model_.expansion();
    thumbnail_->setImage(model_.artwork());
    // A folder holding several expansions is named here while they are listed below, and so is the
    // folder a scan reads while its programs join the list.
    const auto& list = model_.list();
    std::optional<std::filesystem::path> named;
    if (!expansion && model_.scanFolder()) {
        named = model_.scanFolder()->lexically_normal();
        // A path ending in a separator has an empty filename, which would leave the title blank.
        // "/music/Kit/" is therefore turned into "/music/Kit", whose filename is "Kit".
        if (!named->has_filename()) named = named->parent_path();
    } else if (!expansion && list && !list->folder.empty()) {
        named = list->folder;
    }
    // An open expansion comes first, then the folder being scanned, then the listed folder, and
    // last the prompt.
    fullTitle_ = expansion ? toQString(expansion->title)
                 : named   ? toQString(named->filename())
                           : QStringLiteral("Choose your expansion");
    fitTitle();
    const QString folder = expansion ? toQString(expansion->root) : named ? toQString(*named) : QString();
    setTextIfChanged(
        subtitle_, folder.isEmpty() ? QStringLiteral("Select the main folder of an unpacked MPC expansion.") : folder);
    subtitle_->setToolTip(folder);
    choose_->setText(expansion ? QStringLiteral("Change Expansion…") : QStringLiteral("Choose Expansion Folder…"));
    choose_->setEnabled(!model_.busy());
}

}  // namespace quorvane
