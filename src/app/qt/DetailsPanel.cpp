/*
 * Shows one program's capacity bars, fit advice, pads with play buttons and details text. The
 * constructor builds the fixed widgets; render() then brings them in line with the model and hides
 * sections with nothing to show, rebuilding the bars on each call and the pad list when it
 * differs. Clicks and keys go to the model, or through togglePad() to the player, whose changed
 * signal refreshes the play buttons. A pad is known to the player by id_ and its row, so id_,
 * padSounds_, padLines_ and the rows of pads_ must stay in step.
 */
#include "app/qt/DetailsPanel.h"

#include "app/Capacity.h"
#include "app/qt/CapacityBar.h"
#include "app/qt/Controls.h"
#include "app/qt/PadPlayer.h"
#include "app/qt/QtText.h"
#include "app/qt/Segmented.h"
#include "app/qt/Style.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace quorvane {

namespace {

const QString noDevice = QStringLiteral("No audio output device.");

}  // namespace

DetailsPanel::DetailsPanel(AppModel& model, QWidget* parent) : QFrame(parent), model_(model) {
    setObjectName(QStringLiteral("detailsPanel"));
    setStyleSheet(QStringLiteral(
        "QFrame#detailsPanel { background: palette(base); border: 1px solid palette(mid); border-radius: 6px; }"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(12, 12, 12, 12);
    layout->setSpacing(6);

    auto* header = new QHBoxLayout;
    QLabel* title = label(QStringLiteral("Program details"), this);
    title->setFont(style::font(13, QFont::DemiBold));
    header->addWidget(title);
    header->addStretch();
    close_ = new QToolButton(this);
    close_->setObjectName(QStringLiteral("closeDetails"));
    close_->setAutoRaise(true);
    close_->setIcon(QIcon(
        style::symbol("window-close", QStyle::SP_DialogCloseButton, 14, style::secondary(this), devicePixelRatioF())));
    close_->setToolTip(QStringLiteral("Close details"));
    close_->setAccessibleName(QStringLiteral("Close details"));
    // The click only clears the model's details; the panel itself is hidden by render(), once that
    // finds none.
    connect(close_, &QToolButton::clicked, this, [this] { model_.setDetails(std::nullopt); });
    header->addWidget(close_);
    layout->addLayout(header);

    // Bars, pads and text scroll as one: each in a small scroll area of its own showed a row or two.
    auto* scroll = new QScrollArea(this);
    scroll->setObjectName(QStringLiteral("detailsScroll"));
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->verticalScrollBar()->setAccessibleName(QStringLiteral("Program details"));
    scroll->setFocusPolicy(Qt::NoFocus);
    scroll->setStyleSheet(QStringLiteral("QScrollArea { background: transparent; }"));
    scroll->viewport()->setAutoFillBackground(false);
    auto* content = new QWidget(scroll);
    content->setAutoFillBackground(false);
    auto* contentLayout = new QVBoxLayout(content);
    contentLayout->setContentsMargins(0, 0, 0, 0);
    contentLayout->setSpacing(6);
    layout->addWidget(scroll, 1);

    bars_ = new QWidget(content);
    bars_->setObjectName(QStringLiteral("detailsBars"));
    auto* barsLayout = new QGridLayout(bars_);
    barsLayout->setContentsMargins(0, 0, 0, 4);
    barsLayout->setHorizontalSpacing(10);
    barsLayout->setVerticalSpacing(4);
    // The bars in column 1 take the spare width, while the captions in column 0 keep their own.
    barsLayout->setColumnStretch(1, 1);
    contentLayout->addWidget(bars_);

    fit_ = new QWidget(content);
    fit_->setObjectName(QStringLiteral("fit"));
    auto* fitLayout = new QHBoxLayout(fit_);
    fitLayout->setContentsMargins(0, 0, 0, 4);
    fitText_ = label(QString(), fit_);
    fitText_->setObjectName(QStringLiteral("fitText"));
    fitText_->setFont(style::font(11, QFont::Medium));
    fitText_->setWordWrap(true);
    fitLayout->addWidget(fitText_, 1);
    applyFit_ = new QPushButton(QStringLiteral("Apply to Target"), fit_);
    applyFit_->setObjectName(QStringLiteral("applyFit"));
    applyFit_->setToolTip(QStringLiteral("Make these choices for every program"));
    connect(applyFit_, &QPushButton::clicked, this, [this] {
        // id_ is read at the time of the click, so the one connection serves whichever program is
        // listed then. It is empty while no program is shown.
        if (!id_.empty()) model_.applyFit(id_);
    });
    fitLayout->addWidget(applyFit_, 0, Qt::AlignTop);
    fit_->hide();
    contentLayout->addWidget(fit_);

    // Listening to the pads: the exported sound or the source, one pad at a time.
    player_ = new PadPlayer(this);
    audition_ = new QWidget(content);
    audition_->setObjectName(QStringLiteral("audition"));
    auto* auditionLayout = new QVBoxLayout(audition_);
    auditionLayout->setContentsMargins(0, 0, 0, 0);
    auto* auditionHeader = new QHBoxLayout;
    auditionHeader->addWidget(captionLabel(QStringLiteral("Listen to"), audition_));
    auditionMode_ = new Segmented(QStringLiteral("Listen to"), audition_);
    auditionMode_->setObjectName(QStringLiteral("auditionMode"));
    // The order counts: togglePad() takes index 1 to mean the exported sound, and the panel starts
    // with that choice.
    auditionMode_->setItems({QStringLiteral("Source"), QStringLiteral("As exported")});
    auditionMode_->setCurrent(1);
    // A pad already playing was started with the other choice, so it is silenced; the next play
    // reads the new one.
    connect(auditionMode_, &Segmented::activated, this, [this] { stopPlayback(); });
    auditionHeader->addWidget(auditionMode_);
    auditionFailure_ = captionLabel(QString(), audition_);
    auditionFailure_->setObjectName(QStringLiteral("auditionFailure"));
    style::setTextColor(auditionFailure_, style::failure(this));
    auditionFailure_->hide();
    auditionHeader->addWidget(auditionFailure_, 1);
    auditionHeader->addStretch();
    auditionLayout->addLayout(auditionHeader);
    pads_ = new QListWidget(audition_);
    pads_->setObjectName(QStringLiteral("pads"));
    pads_->setAccessibleName(QStringLiteral("Pads"));
    pads_->setFrameShape(QFrame::NoFrame);
    pads_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    pads_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    pads_->installEventFilter(this);
    auditionLayout->addWidget(pads_);
    contentLayout->addWidget(audition_);
    // Without a device the play buttons are disabled, and the reason stands beside them as text.
    auditionDevice_ = captionLabel(noDevice, audition_);
    auditionDevice_->setObjectName(QStringLiteral("auditionDevice"));
    auditionHeader->insertWidget(auditionHeader->indexOf(auditionFailure_), auditionDevice_);
    auditionDevice_->setVisible(!player_->available());
    if (!player_->available()) {
        auditionMode_->setEnabled(false);
        auditionMode_->setToolTip(noDevice);
    }
    connect(player_, &PadPlayer::changed, this, [this] { renderPlayButtons(); });
    // The message stays until another pad is started or the pad list is rebuilt.
    connect(player_, &PadPlayer::failed, this, [this](const QString& failure) {
        auditionFailure_->setText(failure);
        auditionFailure_->show();
    });

    text_ = label(QString(), content);
    text_->setObjectName(QStringLiteral("detailsText"));
    text_->setAccessibleName(QStringLiteral("Program details"));
    text_->setFont(style::font(11));
    text_->setWordWrap(true);
    text_->setAlignment(Qt::AlignTop | Qt::AlignLeft);
    text_->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    text_->setFocusPolicy(Qt::StrongFocus);
    contentLayout->addWidget(text_);
    contentLayout->addStretch();
    scroll->setWidget(content);
    content->setAutoFillBackground(false);  // the scroll area turned it on
}

// Playback is stopped before renderPads() replaces id_ and the rows, so the buttons are still
// matched against the list that the playing pad came from. Hiding the panel leaves its old text in
// place, which is compared again when details return.
void DetailsPanel::render(Property changed, const Planned* shown) {
    const auto& details = model_.details();
    setVisible(details.has_value());
    if (details && text_->text() != toQString(*details)) {
        text_->setText(toQString(*details));
        text_->setAccessibleDescription(text_->text());
    }
    // Without details the row is dropped too, so the three calls below hide their sections, and
    // renderPads() clears id_ and the pad list.
    if (!details) shown = nullptr;
    renderBars(shown);
    renderFit(shown);
    // What plays must match what is shown and chosen: any change there silences it.
    if (changed == Property::options || changed == Property::rows || changed == Property::details) stopPlayback();
    renderPads(shown);
}

void DetailsPanel::renderBars(const Planned* shown) {
    // The bars are built again each time: a handful of widgets, shown only with the panel.
    auto* grid = static_cast<QGridLayout*>(bars_->layout());
    // takeAt() hands the layout item over to the caller, and deleting an item does not delete its
    // widget, so both are deleted here.
    while (QLayoutItem* item = grid->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    // A program with an error gets no bars, just as renderPads() lists no pads for it.
    bars_->setVisible(shown && !shown->error);
    if (!shown || shown->error) return;
    const Options& options = model_.options();
    const auto addBar = [&](const QString& text, double fraction) {
        const int line = grid->rowCount();
        QLabel* caption = captionLabel(text, bars_);
        grid->addWidget(caption, line, 0);
        auto* bar = new CapacityBar(bars_, 6);
        bar->setFill(fraction, text);
        grid->addWidget(bar, line, 1, Qt::AlignVCenter);
    };
    const Fill memory = memoryFill(*shown, options);
    addBar(QStringLiteral("Sample memory: ") + toQString(memoryText(memory, options)), memory.fraction());
    // Disk bars are added only when options.hfe() is true. The text counts disks from 1, so the
    // fill at index 0 is described as disk 1.
    if (options.hfe()) {
        const std::vector<Fill> disks = diskFills(*shown, options);
        for (std::size_t i = 0; i < disks.size(); ++i)
            addBar(toQString(diskText(static_cast<int>(i) + 1, disks[i], options)), disks[i].fraction());
    }
}

void DetailsPanel::renderFit(const Planned* shown) {
    const Planner::Fit* fit = shown ? model_.fitOf(shown->id()) : nullptr;
    fit_->setVisible(fit != nullptr);
    if (!fit) return;
    setTextIfChanged(fitText_, toQString(fit->text));
    // Only a change that keeps the program whole can be applied; "Does not fit whole…" only informs.
    applyFit_->setVisible(fit->whole());
    // While an operation runs, the advice stays readable but can't be applied.
    applyFit_->setEnabled(!model_.busy());
    applyFit_->setAccessibleName(QStringLiteral("Apply to Target: ") + toQString(fit->text));
}

// Sorts a copy of the program's sounds by pad and gives each a list line holding a play button and
// a label. The copy is kept in padSounds_, so playing a pad later doesn't depend on `shown` still
// being valid.
void DetailsPanel::renderPads(const Planned* shown) {
    // Set ahead of the early return below: another program with identical pads keeps the list, yet
    // applying a fit and playing a pad must use its own id.
    id_ = shown ? shown->id() : std::string();
    std::vector<Sound> sounds;
    if (shown && !shown->error) sounds = shown->program.sounds;
    // A stable sort keeps sounds that share a pad in the program's order: pads 3, 1, 3 become 1,
    // 3, 3, with the earlier sound of pad 3 still ahead of the later one.
    std::stable_sort(sounds.begin(), sounds.end(), [](const Sound& a, const Sound& b) { return a.pad < b.pad; });
    QStringList lines;
    for (const Sound& sound : sounds)
        lines.push_back(toQString(model_.options().padMappingLabel(sound.pad) + "  " + sound.name));
    audition_->setVisible(!sounds.empty());
    // An unchanged list is left alone, which keeps its selected row. The lines are compared as
    // well as the sounds because their pad labels depend on the options, so the same sounds can
    // need new text.
    if (sounds == padSounds_ && lines == padLines_) return;
    padSounds_ = std::move(sounds);
    padLines_ = lines;
    auditionFailure_->hide();
    pads_->clear();
    for (int i = 0; i < lines.size(); ++i) {
        auto* item = new QListWidgetItem(pads_);
        // The line is drawn by its widget; a screen reader reads the item itself.
        item->setData(Qt::AccessibleTextRole, lines[i]);
        auto* line = new QWidget(pads_);
        auto* layout = new QHBoxLayout(line);
        layout->setContentsMargins(2, 1, 2, 1);
        auto* play = new QToolButton(line);
        play->setObjectName(QStringLiteral("play"));
        play->setAutoRaise(true);
        // The list takes the focus and Space plays its selected pad: one Tab stop for every pad.
        play->setFocusPolicy(Qt::NoFocus);
        play->setEnabled(player_->available());
        if (!player_->available()) play->setToolTip(noDevice);
        // The captured row is also the index into padSounds_, as both follow the sorted order. It
        // can't go stale, since any change to the list replaces the buttons. Selecting the row
        // first lets Space act on the same pad afterwards.
        connect(play, &QToolButton::clicked, this, [this, i] {
            pads_->setCurrentRow(i);
            togglePad(i);
        });
        layout->addWidget(play);
        QLabel* text = label(lines[i], line);
        text->setFont(style::font(11));
        layout->addWidget(text, 1);
        item->setSizeHint(line->sizeHint());
        pads_->setItemWidget(item, line);
    }
    // Every pad at once: the panel scrolls, not the list.
    const int rowHeight = pads_->count() > 0 ? pads_->sizeHintForRow(0) : 0;
    // The first row's height stands for all of them, so every line must be equally tall. With 16
    // rows of 24 pixels and no frame the list becomes 384 pixels high; with no rows it shrinks to
    // nothing but its frame.
    pads_->setFixedHeight(pads_->count() * rowHeight + 2 * pads_->frameWidth());
    // New buttons have no icon or accessible name until this call.
    renderPlayButtons();
}

void DetailsPanel::renderPlayButtons() {
    const std::string& playing = player_->current();
    for (int i = 0; i < pads_->count(); ++i) {
        QWidget* line = pads_->itemWidget(pads_->item(i));
        auto* play = line ? line->findChild<QToolButton*>(QStringLiteral("play")) : nullptr;
        if (!play) continue;
        // The same form as in togglePad(): row 2 of a program with id "kit" is "kit/2". Changing
        // one without the other would leave the playing pad's button showing "Play".
        const bool on = playing == id_ + "/" + std::to_string(i);
        const QString name = (on ? QStringLiteral("Stop ") : QStringLiteral("Play ")) + padLines_.value(i);
        // The name doubles as the record of what the button shows. It holds both the play state
        // and the line's text, so an equal name means icon and tooltip are already right. A new
        // button's name is empty and never matches.
        if (play->accessibleName() == name) continue;
        play->setAccessibleName(name);
        // Without a device the tooltip set in renderPads() stays, as it gives the reason.
        if (player_->available()) play->setToolTip(on ? QStringLiteral("Stop") : QStringLiteral("Play"));
        play->setIcon(QIcon(on ? style::symbol("media-playback-stop", QStyle::SP_MediaStop, 14, style::secondary(this),
                                               devicePixelRatioF())
                               : style::symbol("media-playback-start", QStyle::SP_MediaPlay, 14, style::secondary(this),
                                               devicePixelRatioF())));
    }
}

void DetailsPanel::togglePad(int index) {
    // The range check also covers the -1 that currentRow() returns when no row is selected.
    if (!player_->available() || index < 0 || index >= static_cast<int>(padSounds_.size())) return;
    const std::string id = id_ + "/" + std::to_string(index);
    // Pressing the pad that is playing stops it rather than starting it over.
    if (player_->current() == id) {
        player_->stop();
        return;
    }
    // Hidden before play() is called, so that a failure reported during the call stays visible.
    auditionFailure_->hide();
    player_->play(id, padSounds_[static_cast<std::size_t>(index)], auditionMode_->current() == 1, model_.options());
}

bool DetailsPanel::stopPlayback() { return player_->stop(); }

bool DetailsPanel::eventFilter(QObject* watched, QEvent* event) {
    // Space, Return and Enter play the selected pad: the list's own action, ahead of the window's
    // default button.
    if (watched == pads_ && (event->type() == QEvent::KeyPress || event->type() == QEvent::ShortcutOverride)) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Space || key == Qt::Key_Return || key == Qt::Key_Enter) {
            // Accepting the ShortcutOverride makes Qt deliver the key as a normal KeyPress instead
            // of triggering a shortcut. One press can bring both events, so only the KeyPress
            // toggles; acting on both would start the pad and stop it at once.
            event->accept();
            if (event->type() == QEvent::KeyPress) togglePad(pads_->currentRow());
            return true;
        }
    }
    return QFrame::eventFilter(watched, event);
}

// The play buttons are left out because they take no focus; the list stands for them. Controls are
// listed even while hidden or disabled.
std::vector<QWidget*> DetailsPanel::focusChain() const {
    std::vector<QWidget*> chain{close_, applyFit_};
    for (QWidget* segment : auditionMode_->segments()) chain.push_back(segment);
    chain.push_back(pads_);
    chain.push_back(text_);
    return chain;
}

}  // namespace quorvane
