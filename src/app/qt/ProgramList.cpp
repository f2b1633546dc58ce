/*
 * Lists the planned programs and lays a panel over them that shows one program's details and plays
 * its pads. The constructor creates the widgets once, and render() fills them from the model;
 * clicks go the other way, into the model or the pad player. Two pieces of state drive the panel:
 * the model's details decide whether it shows, and detailsId_, which a row sets just before it
 * asks for its details, decides whose bars and pads it holds. A pad's id for the player is
 * detailsId_ plus its line index, so starting a pad and marking its button both rely on building
 * the same string.
 */
#include "app/qt/ProgramList.h"

#include "app/Capacity.h"
#include "app/qt/CapacityBar.h"
#include "app/qt/Controls.h"
#include "app/qt/PadPlayer.h"
#include "app/qt/ProgramRow.h"
#include "app/qt/QtText.h"
#include "app/qt/Segmented.h"
#include "app/qt/Style.h"

#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace quorvane {

// The model is kept by reference and must outlive this widget. Labels created with an empty text
// here get it from the first render().
ProgramList::ProgramList(AppModel& model, QWidget* parent) : QWidget(parent), model_(model) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(12);

    // The count over the list.
    auto* listHeader = new QHBoxLayout;
    listHeader->setSpacing(6);
    programCount_ = label(QString(), this);
    programCount_->setObjectName(QStringLiteral("programCount"));
    programCount_->setFont(style::font(13, QFont::DemiBold));
    listHeader->addWidget(programCount_, 0, Qt::AlignBaseline);
    diskCount_ = label(QString(), this);
    diskCount_->setObjectName(QStringLiteral("diskCount"));
    diskCount_->setFont(style::font(13));
    style::setTextColor(diskCount_, style::secondary(this));
    listHeader->addWidget(diskCount_, 0, Qt::AlignBaseline);
    listHeader->addStretch();
    total_ = label(QString(), this);
    total_->setObjectName(QStringLiteral("selectionTotal"));
    total_->setFont(style::font(12));
    style::setTextColor(total_, style::secondary(this));
    listHeader->addWidget(total_, 0, Qt::AlignBaseline);
    listHeader->addSpacing(10);
    selectNone_ = borderlessButton(QStringLiteral("Select None"), this, 12);
    selectNone_->setObjectName(QStringLiteral("selectNone"));
    connect(selectNone_, &QPushButton::clicked, this, [this] { model_.setSelected({}); });
    listHeader->addWidget(selectNone_, 0, Qt::AlignBaseline);
    selectAll_ = borderlessButton(QStringLiteral("Select All"), this, 12);
    selectAll_->setObjectName(QStringLiteral("selectAll"));
    connect(selectAll_, &QPushButton::clicked, this, [this] {
        std::set<std::string> all;
        // Rows with an error are left out, because their check boxes are disabled and the user
        // could not untick them one by one. The new set replaces the old selection as a whole.
        for (const Planned& row : model_.rows()) {
            if (!row.error) all.insert(row.id());
        }
        model_.setSelected(std::move(all));
    });
    listHeader->addWidget(selectAll_, 0, Qt::AlignBaseline);
    layout->addLayout(listHeader);

    // The list, with the details panel laid over it.
    auto* list = new QFrame(this);
    list->setObjectName(QStringLiteral("list"));
    list->setMinimumHeight(120);
    list->setStyleSheet(QStringLiteral(
        "QFrame#list { background: palette(base); border: 1px solid palette(midlight); border-radius: 6px; }"));
    auto* listGrid = new QGridLayout(list);
    listGrid->setContentsMargins(1, 1, 1, 1);
    auto* listContent = new QWidget(list);
    auto* listLayout = new QVBoxLayout(listContent);
    listLayout->setContentsMargins(0, 0, 0, 0);
    listLayout->setSpacing(0);
    auto* headings = new QHBoxLayout;
    // These margins and the spacing repeat those of ProgramRow's layout, and the fixed widths 92
    // and 145 below repeat its two right-hand columns. Change them in both places, or the headings
    // drift off their columns.
    headings->setContentsMargins(12, 8, 12, 7);
    headings->setSpacing(10);
    headings->addWidget(headingLabel(QStringLiteral("PROGRAM"), listContent), 1);
    sizeHeading_ = headingLabel(QString(), listContent);
    sizeHeading_->setObjectName(QStringLiteral("sizeHeading"));
    sizeHeading_->setFixedWidth(92);
    sizeHeading_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    headings->addWidget(sizeHeading_);
    outputHeading_ = headingLabel(QString(), listContent);
    outputHeading_->setObjectName(QStringLiteral("outputHeading"));
    outputHeading_->setFixedWidth(145);
    outputHeading_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    headings->addWidget(outputHeading_);
    listLayout->addLayout(headings);
    listLayout->addWidget(divider(listContent));
    empty_ = label(QString(), listContent);
    empty_->setObjectName(QStringLiteral("emptyList"));
    empty_->setFont(style::font(13));
    style::setTextColor(empty_, style::secondary(this));
    empty_->setAlignment(Qt::AlignCenter);
    listLayout->addWidget(empty_, 1);
    scroll_ = new QScrollArea(listContent);
    scroll_->setObjectName(QStringLiteral("programs"));
    scroll_->setWidgetResizable(true);
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll_->verticalScrollBar()->setAccessibleName(QStringLiteral("Programs"));
    // Tab stops on the rows' controls (the list scrolls to each), not on the list itself.
    scroll_->setFocusPolicy(Qt::NoFocus);
    scroll_->setStyleSheet(QStringLiteral("QScrollArea { background: transparent; }"));
    scroll_->viewport()->setAutoFillBackground(false);
    listLayout->addWidget(scroll_, 1);
    // The headings stay over their columns when the scroll bar takes its share of the width.
    connect(scroll_->verticalScrollBar(), &QScrollBar::rangeChanged, this, [this, headings](int minimum, int maximum) {
        // An empty range means that there is nothing to scroll and so no bar. With a bar 14 pixels
        // wide the right margin becomes 12 + 14 = 26, and it goes back to 12 when the rows fit
        // again.
        const int bar = maximum > minimum ? scroll_->verticalScrollBar()->sizeHint().width() : 0;
        headings->setContentsMargins(12, 8, 12 + bar, 7);
    });
    // The list and the details panel share cell 0, 0 of this grid, which is what makes the panel
    // cover the list instead of taking room beside it.
    listGrid->addWidget(listContent, 0, 0);

    detailsPanel_ = new QFrame(list);
    detailsPanel_->setObjectName(QStringLiteral("detailsPanel"));
    detailsPanel_->setStyleSheet(QStringLiteral(
        "QFrame#detailsPanel { background: palette(base); border: 1px solid palette(mid); border-radius: 6px; }"));
    auto* panelLayout = new QVBoxLayout(detailsPanel_);
    panelLayout->setContentsMargins(12, 12, 12, 12);
    panelLayout->setSpacing(6);
    auto* panelHeader = new QHBoxLayout;
    QLabel* panelTitle = label(QStringLiteral("Program details"), detailsPanel_);
    panelTitle->setFont(style::font(13, QFont::DemiBold));
    panelHeader->addWidget(panelTitle);
    panelHeader->addStretch();
    closeDetails_ = new QToolButton(detailsPanel_);
    closeDetails_->setObjectName(QStringLiteral("closeDetails"));
    closeDetails_->setAutoRaise(true);
    closeDetails_->setIcon(QIcon(
        style::symbol("window-close", QStyle::SP_DialogCloseButton, 14, style::secondary(this), devicePixelRatioF())));
    closeDetails_->setToolTip(QStringLiteral("Close details"));
    closeDetails_->setAccessibleName(QStringLiteral("Close details"));
    connect(closeDetails_, &QToolButton::clicked, this, [this] { model_.setDetails(std::nullopt); });
    panelHeader->addWidget(closeDetails_);
    panelLayout->addLayout(panelHeader);
    detailsBars_ = new QWidget(detailsPanel_);
    detailsBars_->setObjectName(QStringLiteral("detailsBars"));
    auto* barsLayout = new QGridLayout(detailsBars_);
    barsLayout->setContentsMargins(0, 0, 0, 4);
    barsLayout->setHorizontalSpacing(10);
    barsLayout->setVerticalSpacing(4);
    barsLayout->setColumnStretch(1, 1);
    panelLayout->addWidget(detailsBars_);

    // Listening to the pads: the exported sound or the source, one pad at a time.
    player_ = new PadPlayer(this);
    const QString noDevice = QStringLiteral("No audio output device.");
    audition_ = new QWidget(detailsPanel_);
    audition_->setObjectName(QStringLiteral("audition"));
    auto* auditionLayout = new QVBoxLayout(audition_);
    auditionLayout->setContentsMargins(0, 0, 0, 0);
    auto* auditionHeader = new QHBoxLayout;
    auditionHeader->addWidget(captionLabel(QStringLiteral("Listen to"), audition_));
    auditionMode_ = new Segmented(QStringLiteral("Listen to"), audition_);
    auditionMode_->setObjectName(QStringLiteral("auditionMode"));
    auditionMode_->setItems({QStringLiteral("Source"), QStringLiteral("As exported")});
    // Index 1 is "As exported". togglePad() compares the current index with 1, so the order of the
    // two items must not change without it.
    auditionMode_->setCurrent(1);
    // A pad that is playing was started in the previous mode, so it is stopped rather than
    // switched over; the user starts it again to hear the other version.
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
    pads_->verticalScrollBar()->setAccessibleName(QStringLiteral("Pads"));
    pads_->setFrameShape(QFrame::NoFrame);
    // eventFilter() needs the key presses before the list does, so that Space plays a pad instead
    // of reaching the list's own key handling.
    pads_->installEventFilter(this);
    auditionLayout->addWidget(pads_);
    panelLayout->addWidget(audition_);
    // The player gets its output in its constructor and keeps it, so asking once here is enough
    // for the lifetime of the widget.
    if (!player_->available()) {
        auditionMode_->setEnabled(false);
        auditionMode_->setToolTip(noDevice);
    }
    // The player emits this signal from play() and stop() and when a computation fails. The
    // buttons read current() again each time, so no copy of the playing state is kept here.
    connect(player_, &PadPlayer::changed, this, [this] { renderPlayButtons(); });
    // On a failed computation the player clears its id and emits changed() first, so the button
    // already shows "Play" again when the sentence appears.
    connect(player_, &PadPlayer::failed, this, [this](const QString& failure) {
        auditionFailure_->setText(failure);
        auditionFailure_->show();
    });
    detailsText_ = new QPlainTextEdit(detailsPanel_);
    detailsText_->setObjectName(QStringLiteral("detailsText"));
    detailsText_->setAccessibleName(QStringLiteral("Program details"));
    detailsText_->verticalScrollBar()->setAccessibleName(QStringLiteral("Program details"));
    detailsText_->setReadOnly(true);
    detailsText_->setFrameShape(QFrame::NoFrame);
    detailsText_->setFont(style::font(11));
    // Without this the text box would keep Tab for itself and the focus could not move on to the
    // rows.
    detailsText_->setTabChangesFocus(true);
    panelLayout->addWidget(detailsText_, 1);
    listGrid->addWidget(detailsPanel_, 0, 0);
    // Both widgets fill the same cell, so the stacking order decides which one is seen and gets
    // the clicks.
    detailsPanel_->raise();
    layout->addWidget(list, 1);

    rebuildRows();
}

// Builds one ProgramRow per model row, in the model's order. render() pairs widgets and rows by
// index, so nothing may be skipped or sorted here. The rows are still blank afterwards and need a
// render() call for their texts.
void ProgramList::rebuildRows() {
    auto* holder = new QWidget;
    holder->setObjectName(QStringLiteral("rows"));
    holder->setAutoFillBackground(false);
    auto* layout = new QVBoxLayout(holder);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    // The old pointers are dropped before their widgets go: setWidget() at the end deletes the
    // previous holder together with its rows.
    rowWidgets_.clear();
    for (const Planned& row : model_.rows()) {
        // The row calls this function before it hands its details to the model, so detailsId_ is
        // already right when the panel is drawn.
        auto* widget = new ProgramRow(
            model_, row.id(), [this](const std::string& id) { detailsId_ = id; }, holder);
        rowWidgets_.push_back(widget);
        layout->addWidget(widget);
        layout->addWidget(divider(holder));
    }
    // Takes up the spare height, so that a few rows stay at the top instead of spreading over the
    // whole area.
    layout->addStretch();
    scroll_->setWidget(holder);  // deletes the previous rows
}

// Brings every part of the widget in line with the model. The argument says what changed and
// matters in two places: whether the rows are built again, and whether a playing pad is silenced.
// A change of the selection alone therefore lets a pad play on.
void ProgramList::render(Property changed) {
    const Options& options = model_.options();
    const bool busy = model_.busy();
    const bool hfe = options.hfe();
    const std::vector<Planned>& rows = model_.rows();

    // This has to come first, since the loop below indexes rowWidgets_ by row. A row widget keeps
    // the id it was built with, so newly assigned rows need new widgets even when their number is
    // the same; the size check covers a difference in number under any other property.
    if (changed == Property::rows || rowWidgets_.size() != rows.size()) rebuildRows();

    setTextIfChanged(programCount_, QStringLiteral("%1 programs to convert").arg(model_.ready().size()));
    diskCount_->setVisible(hfe);
    setTextIfChanged(diskCount_, QStringLiteral("· %1 HFE files").arg(model_.disks()));
    const std::vector<Planned> ready = model_.ready();
    total_->setVisible(!ready.empty());
    setTextIfChanged(total_, toQString(selectionTotal(ready, options)));
    // With rows that all have errors, "Select All" would produce an empty selection, so the button
    // is disabled.
    const bool convertible = std::any_of(rows.begin(), rows.end(), [](const Planned& row) { return !row.error; });
    selectAll_->setEnabled(!busy && convertible);
    selectNone_->setEnabled(!busy && !model_.selected().empty());

    setTextIfChanged(sizeHeading_, toQString(options.fileLabel()));
    setTextIfChanged(outputHeading_, hfe ? QStringLiteral("DISK PARTS") : QStringLiteral("OUTPUT"));
    // Exactly one of the message and the scroll area is visible, so the one shown gets the whole
    // height under the headings.
    empty_->setVisible(rows.empty());
    scroll_->setVisible(!rows.empty());
    setTextIfChanged(empty_, busy ? QStringLiteral("Reading expansion…")
                                  : QStringLiteral("Your expansion programs will appear here."));
    // Both bounds are checked, so neither vector is read past its end should their sizes differ.
    for (std::size_t i = 0; i < rows.size() && i < rowWidgets_.size(); ++i) rowWidgets_[i]->render(rows[i]);

    const auto& details = model_.details();
    detailsPanel_->setVisible(details.has_value());
    // Setting the text again would reset the cursor, the selection and the scroll position, so a
    // reader would lose their place on unrelated renders.
    if (details && detailsText_->toPlainText() != toQString(*details)) detailsText_->setPlainText(toQString(*details));
    renderDetailsBars();
    // What plays must match what is shown and chosen: any change there silences it.
    if (changed == Property::options || changed == Property::rows || changed == Property::details) stopPlayback();
    // Comes after the silencing above, so that the buttons of a rebuilt list are drawn for a
    // player that has already stopped.
    renderPads();
}

// Finds the program in the panel, sorts its sounds by pad and rebuilds the list when its content
// differs from what is already there. padSounds_ and padLines_ are replaced together, so an index
// into the list is also an index into both of them.
void ProgramList::renderPads() {
    const Planned* shown = nullptr;
    // detailsId_ keeps its last value after the panel is closed, so the model's details have to be
    // checked before the id means anything.
    if (model_.details()) {
        for (const Planned& row : model_.rows()) {
            if (row.id() == detailsId_) shown = &row;
        }
    }
    std::vector<Sound> sounds;
    // With no program found, or one with an error, the vector stays empty and the whole audition
    // part is hidden below.
    if (shown && !shown->error) sounds = shown->program.sounds;
    // A stable sort keeps sounds that share a pad in their program order: pads 3, 1, 3 become 1,
    // 3, 3 with the two sounds on pad 3 not swapped.
    std::stable_sort(sounds.begin(), sounds.end(), [](const Sound& a, const Sound& b) { return a.pad < b.pad; });
    QStringList lines;
    for (const Sound& sound : sounds)
        lines.push_back(toQString(model_.options().padMappingLabel(sound.pad) + "  " + sound.name));
    audition_->setVisible(!sounds.empty());
    // An unchanged list is kept, which preserves the selected pad and a failure message across
    // renders. The lines are compared as well as the sounds, because the pad labels depend on the
    // options and can change while the sounds do not.
    if (sounds == padSounds_ && lines == padLines_) return;
    padSounds_ = std::move(sounds);
    padLines_ = lines;
    // The message belonged to a pad of the previous list.
    auditionFailure_->hide();
    pads_->clear();
    const QString noDevice = QStringLiteral("No audio output device.");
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
        // The index is captured by value and stays valid because the buttons are replaced together
        // with padSounds_. Making the row current first means that a following press of Space acts
        // on the pad just clicked.
        connect(play, &QToolButton::clicked, this, [this, i] {
            pads_->setCurrentRow(i);
            togglePad(i);
        });
        layout->addWidget(play);
        QLabel* text = label(lines[i], line);
        text->setFont(style::font(11));
        layout->addWidget(text, 1);
        // The item has no text of its own to measure, so it takes its size from the line. The
        // height of the whole list is worked out from this hint as well.
        item->setSizeHint(line->sizeHint());
        pads_->setItemWidget(item, line);
    }
    // Tall enough for a few pads without scrolling; the details text below keeps the rest.
    const int rowHeight = pads_->count() > 0 ? pads_->sizeHintForRow(0) : 0;
    // With rows 24 pixels high and no frame, 3 pads give 3 * 24 = 72 and 8 pads give 5 * 24 = 120,
    // with the other three reached by scrolling. An empty list gets no row height at all.
    pads_->setFixedHeight(std::min(pads_->count(), 5) * rowHeight + 2 * pads_->frameWidth());
    // The new buttons have neither an icon nor an accessible name until this call, which needs
    // padLines_ to be in place.
    renderPlayButtons();
}

// Marks the button of the pad that the player holds as "Stop" and the others as "Play". A pad
// counts as held while its sound is still being computed, so its button changes at once and not
// when the sound starts.
void ProgramList::renderPlayButtons() {
    const std::string& playing = player_->current();
    for (int i = 0; i < pads_->count(); ++i) {
        QWidget* line = pads_->itemWidget(pads_->item(i));
        auto* play = line ? line->findChild<QToolButton*>(QStringLiteral("play")) : nullptr;
        if (!play) continue;
        // For detailsId_ "kit" the third line has the id "kit/2". The player's id is empty while
        // it is silent and so matches no line, since each of these contains a slash.
        const bool on = playing == detailsId_ + "/" + std::to_string(i);
        const QString name = (on ? QStringLiteral("Stop ") : QStringLiteral("Play ")) + padLines_.value(i);
        // The name contains both the state and the line's text, so an equal name means that the
        // icon and the tool tip are already right and need not be built again.
        if (play->accessibleName() == name) continue;
        play->setAccessibleName(name);
        // Without an output device the tool tip that explains it, set when the line was built, has
        // to stay.
        if (player_->available()) play->setToolTip(on ? QStringLiteral("Stop") : QStringLiteral("Play"));
        play->setIcon(QIcon(on ? style::symbol("media-playback-stop", QStyle::SP_MediaStop, 14, style::secondary(this),
                                               devicePixelRatioF())
                               : style::symbol("media-playback-start", QStyle::SP_MediaPlay, 14, style::secondary(this),
                                               devicePixelRatioF())));
    }
}

// Shared by the play buttons and the Space key. The range check is needed for the key: the list's
// current row is -1 when no pad is selected.
void ProgramList::togglePad(int index) {
    if (!player_->available() || index < 0 || index >= static_cast<int>(padSounds_.size())) return;
    const std::string id = detailsId_ + "/" + std::to_string(index);
    // This also holds while the sound is being prepared, so a second press cancels the
    // computation.
    if (player_->current() == id) {
        player_->stop();
        return;
    }
    // A failure from an earlier attempt must not stand beside the new one.
    auditionFailure_->hide();
    // The player stops whatever it was playing by itself, so changing from one pad to another
    // needs no stop() here.
    player_->play(id, padSounds_[static_cast<std::size_t>(index)], auditionMode_->current() == 1, model_.options());
}

// The result is also true when a pad was still being prepared and nothing had been heard yet.
bool ProgramList::stopPlayback() { return player_->stop(); }

// Takes Space from the pad list and passes every other event on, so the arrow keys still move the
// selection.
bool ProgramList::eventFilter(QObject* watched, QEvent* event) {
    if (watched == pads_ && event->type() == QEvent::KeyPress &&
        static_cast<QKeyEvent*>(event)->key() == Qt::Key_Space) {
        togglePad(pads_->currentRow());
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

// Shows how much of the sample memory, and of each floppy image when HFE files are made, the
// program in the panel takes.
void ProgramList::renderDetailsBars() {
    // The bars are built again each time: a handful of widgets, shown only with the panel.
    auto* grid = static_cast<QGridLayout*>(detailsBars_->layout());
    // takeAt() hands over the layout item without deleting it or its widget, so both are deleted
    // here; otherwise the old bars would stay visible under the new ones.
    while (QLayoutItem* item = grid->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    const Planned* shown = nullptr;
    if (model_.details()) {
        for (const Planned& row : model_.rows()) {
            if (row.id() == detailsId_) shown = &row;
        }
    }
    // The visibility is set before the early return, so that the emptied area is hidden as well.
    detailsBars_->setVisible(shown && !shown->error);
    if (!shown || shown->error) return;
    const Options& options = model_.options();
    const auto addBar = [&](const QString& name, const QString& text, double fraction) {
        // Read once, before either widget is added: the caption extends the grid by a row, so
        // asking again for the bar would put it one line lower.
        const int line = grid->rowCount();
        QLabel* caption = captionLabel(text, detailsBars_);
        grid->addWidget(caption, line, 0);
        auto* bar = new CapacityBar(detailsBars_, 6);
        bar->setAccessibleName(name);
        bar->setFill(fraction, text);
        grid->addWidget(bar, line, 1, Qt::AlignVCenter);
    };
    const Fill memory = memoryFill(*shown, options);
    addBar(QStringLiteral("Sample memory"), QStringLiteral("Sample memory: ") + toQString(memoryText(memory, options)),
           memory.fraction());
    if (options.hfe()) {
        const std::vector<Fill> disks = diskFills(*shown, options);
        // Indexes start at 0 and the names at 1, so disks[0] is "Floppy part 1".
        for (std::size_t i = 0; i < disks.size(); ++i)
            addBar(QStringLiteral("Floppy part %1").arg(i + 1),
                   toQString(diskText(static_cast<int>(i) + 1, disks[i], options)), disks[i].fraction());
    }
}

// Hidden controls are listed too; Qt passes over them when Tab is pressed. The play buttons are
// missing because they take no focus. The row pointers last until rebuildRows() deletes those
// widgets, so the chain has to be fetched again after that.
std::vector<QWidget*> ProgramList::focusChain() const {
    std::vector<QWidget*> chain{closeDetails_};
    for (QWidget* segment : auditionMode_->segments()) chain.push_back(segment);
    chain.push_back(pads_);
    chain.push_back(detailsText_);
    for (const ProgramRow* row : rowWidgets_) {
        for (QWidget* widget : row->focusChain()) chain.push_back(widget);
    }
    chain.push_back(selectNone_);
    chain.push_back(selectAll_);
    return chain;
}

// This changes the model and leaves the panel alone; render() hides it once the model has no
// details. The result lets a caller use the same key or click for something else when nothing was
// open.
bool ProgramList::closeDetails() {
    if (!model_.details()) return false;
    model_.setDetails(std::nullopt);
    return true;
}

}  // namespace quorvane
