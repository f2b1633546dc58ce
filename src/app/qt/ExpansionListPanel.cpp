#include "app/qt/ExpansionListPanel.h"

#include "app/qt/Controls.h"
#include "app/qt/QtText.h"
#include "app/qt/Style.h"
#include "app/qt/Thumbnail.h"
#include "convert/Run.h"
#include "convert/Steps.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace quorvane {

namespace {

// The outcome of the expansion `folder` in the last run over the list, if it ran.
const Convert::ExpansionOutcome* outcomeOf(const ExpansionList& list, std::size_t index) {
    if (!list.result || index >= list.result->outcomes.size()) return nullptr;
    return &list.result->outcomes[index];
}

// A text of the row wraps to the width the row gives it and asks for none of its own: a name with
// no place to break (a folder name of dashes) is cut at the row's edge, the buttons beside it stay.
void wrapWithin(QLabel* text) {
    text->setWordWrap(true);
    QSizePolicy policy = text->sizePolicy();
    policy.setHorizontalPolicy(QSizePolicy::Ignored);
    text->setSizePolicy(policy);
}

}  // namespace

ExpansionListPanel::ExpansionListPanel(AppModel& model, QWidget* parent) : QFrame(parent), model_(model) {
    setObjectName(QStringLiteral("expansionList"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(12);
    heading_ = label(toQString(Convert::severalExpansions), this);
    heading_->setObjectName(QStringLiteral("expansionListHeading"));
    heading_->setFont(style::font(13, QFont::DemiBold));
    layout->addWidget(heading_);

    auto* frame = new QFrame(this);
    frame->setObjectName(QStringLiteral("expansionListFrame"));
    frame->setStyleSheet(
        QStringLiteral("QFrame#expansionListFrame { background: palette(base); border: 1px solid "
                       "palette(midlight); border-radius: 6px; }"));
    auto* frameLayout = new QVBoxLayout(frame);
    frameLayout->setContentsMargins(1, 1, 1, 1);
    auto* scroll = new QScrollArea(frame);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    // The rows take the list's width, their texts wrapping inside it, so that a long title never
    // pushes a row's buttons out of sight behind a sideways scroll.
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->viewport()->setAutoFillBackground(false);
    auto* content = new QWidget(scroll);
    content->setAutoFillBackground(false);
    rows_ = new QVBoxLayout(content);
    rows_->setContentsMargins(12, 6, 12, 6);
    rows_->setSpacing(0);
    scroll->setWidget(content);
    frameLayout->addWidget(scroll);
    layout->addWidget(frame, 1);
}

std::vector<QWidget*> ExpansionListPanel::focusChain() const { return buttons_; }

void ExpansionListPanel::render(Property changed) {
    if (changed == Property::list) rebuild();
    for (QWidget* button : buttons_) button->setEnabled(!model_.busy());
}

void ExpansionListPanel::rebuild() {
    buttons_.clear();
    while (QLayoutItem* item = rows_->takeAt(0)) {
        if (QWidget* widget = item->widget()) {
            // Deleted later: the rows' own buttons call this. Out of the tree at once, so nothing
            // finds a row that is gone.
            widget->hide();
            widget->setParent(nullptr);
            widget->deleteLater();
        }
        delete item;
    }
    const auto& list = model_.list();
    if (!list) return;
    for (std::size_t index = 0; index < list->entries.size(); ++index) {
        const Convert::Listed& entry = list->entries[index];
        if (index > 0) rows_->addWidget(divider(this));
        auto* row = new QWidget(this);
        row->setObjectName(QStringLiteral("listedExpansion"));
        auto* line = new QHBoxLayout(row);
        line->setContentsMargins(0, 8, 0, 8);
        line->setSpacing(12);
        auto* cover = new Thumbnail(row);
        cover->setObjectName(QStringLiteral("listedCover"));
        cover->setFixedSize(44, 44);
        cover->setImage(index < list->covers.size() ? list->covers[index] : nullptr);
        line->addWidget(cover);
        auto* text = new QVBoxLayout;
        text->setSpacing(2);
        QLabel* title = label(toQString(entry.title), row);
        title->setObjectName(QStringLiteral("listedTitle"));
        title->setFont(style::font(13, QFont::DemiBold));
        title->setToolTip(toQString(entry.folder));
        wrapWithin(title);
        text->addWidget(title);
        QLabel* count = captionLabel(
            toQString(entry.error ? *entry.error : Convert::counted(entry.programs, "program", "programs")), row);
        count->setObjectName(QStringLiteral("listedPrograms"));
        wrapWithin(count);
        if (entry.error) style::setTextColor(count, style::failure(row));
        text->addWidget(count);
        const Convert::ExpansionOutcome* outcome = outcomeOf(*list, index);
        // An expansion whose description could not be read fails the run with the error its row
        // already shows: said once is enough.
        if (outcome && !(outcome->error && outcome->error == entry.error)) {
            // In its own row the expansion needs no naming: a failure is its error alone.
            QLabel* ended = label(toQString(outcome->error ? *outcome->error : Convert::outcomeLine(*outcome)), row);
            ended->setObjectName(QStringLiteral("listedOutcome"));
            wrapWithin(ended);
            ended->setTextInteractionFlags(Qt::TextSelectableByMouse);
            if (outcome->error) style::setTextColor(ended, style::failure(row));
            text->addWidget(ended);
        }
        line->addLayout(text, 1);
        if (outcome && outcome->folder) {
            QPushButton* show = borderlessButton(QStringLiteral("Show"), row, 12);
            show->setObjectName(QStringLiteral("showListed"));
            show->setToolTip(toQString(*outcome->folder));
            // Each row has one: a screen reader's list of buttons tells them apart by name.
            show->setAccessibleName(
                QStringLiteral("Show %1 in File Manager").arg(toQString(outcome->folder->filename())));
            connect(show, &QPushButton::clicked, this,
                    [this, folder = *outcome->folder] { model_.revealFolder(folder); });
            line->addWidget(show, 0, Qt::AlignVCenter);
            buttons_.push_back(show);
        }
        auto* open = new QPushButton(QStringLiteral("Open"), row);
        open->setObjectName(QStringLiteral("openListed"));
        open->setAccessibleName(QStringLiteral("Open %1").arg(toQString(entry.title)));
        connect(open, &QPushButton::clicked, this, [this, index] { model_.openListed(index); });
        line->addWidget(open, 0, Qt::AlignVCenter);
        buttons_.push_back(open);
        rows_->addWidget(row);
    }
    rows_->addStretch();
}

}  // namespace quorvane
