#include "app/qt/ProgramList.h"

#include "app/Capacity.h"
#include "app/qt/Controls.h"
#include "app/qt/DetailsPanel.h"
#include "app/qt/ProgramRow.h"
#include "app/qt/QtText.h"
#include "app/qt/Style.h"
#include "convert/Steps.h"

#include <QApplication>
#include <QCoreApplication>
#include <QEvent>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

namespace quorvane {

namespace {

// A list of up to this many rows is built and drawn at once. A longer one is built and drawn in parts
// of this size, one part per turn of the event loop, the rows on screen first: a person sees the
// first rows, and each change, as soon as those are done, and the window answers in between.
constexpr std::size_t rowsAtOnce = 40;
// Rows drawn above and below those on screen, so that a little scrolling meets drawn rows.
constexpr std::size_t rowsAround = 4;

}  // namespace

ProgramList::ProgramList(AppModel& model, QWidget* parent) : QWidget(parent), model_(model) {
    later_ = new QTimer(this);
    later_->setSingleShot(true);
    later_->setInterval(0);
    connect(later_, &QTimer::timeout, this, &ProgramList::continueRows);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(12);

    layout->addLayout(buildHeader());
    layout->addWidget(buildList(), 1);

    rebuildRows();
}

QHBoxLayout* ProgramList::buildHeader() {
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
        for (const Planned& row : model_.rows()) {
            if (!row.error) all.insert(row.id());
        }
        model_.setSelected(std::move(all));
    });
    listHeader->addWidget(selectAll_, 0, Qt::AlignBaseline);
    return listHeader;
}

QWidget* ProgramList::buildList() {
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
    // Rows scrolled into view that wait for a later part are drawn now.
    connect(scroll_->verticalScrollBar(), &QScrollBar::valueChanged, this, [this] {
        if (rowsPending()) continueRows();
    });
    connect(scroll_->verticalScrollBar(), &QScrollBar::rangeChanged, this, [this, headings](int minimum, int maximum) {
        const int bar = maximum > minimum ? scroll_->verticalScrollBar()->sizeHint().width() : 0;
        headings->setContentsMargins(12, 8, 12 + bar, 7);
    });
    listGrid->addWidget(listContent, 0, 0);

    details_ = new DetailsPanel(model_, list);
    listGrid->addWidget(details_, 0, 0);
    details_->raise();
    return list;
}

void ProgramList::rebuildRows() {
    auto* holder = new QWidget;
    holder->setObjectName(QStringLiteral("rows"));
    holder->setAutoFillBackground(false);
    auto* layout = new QVBoxLayout(holder);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addStretch();
    rowWidgets_.clear();
    drawn_.clear();
    rowIds_.clear();
    for (const Planned& row : model_.rows()) rowIds_.push_back(row.id());
    buildRows(holder, rowsAtOnce);
    scroll_->setWidget(holder);  // deletes the previous rows
}

void ProgramList::buildRows(QWidget* holder, std::size_t count) {
    auto* layout = static_cast<QVBoxLayout*>(holder->layout());
    const std::size_t end = std::min(rowIds_.size(), rowWidgets_.size() + count);
    while (rowWidgets_.size() < end) {
        auto* widget = new ProgramRow(
            model_, rowIds_[rowWidgets_.size()], [this](const std::string& id) { detailsId_ = id; }, holder);
        rowWidgets_.push_back(widget);
        drawn_.push_back(false);
        // Before the stretch that closes the list.
        layout->insertWidget(layout->count() - 1, widget);
        QWidget* line = divider(holder);
        layout->insertWidget(layout->count() - 1, line);
        // Rows added to a list on screen are shown now, while the layout is held back, rather than
        // one by one on the next turn of the event loop, each laying out the whole list again.
        if (holder->isVisible()) {
            widget->show();
            line->show();
        }
    }
}

void ProgramList::holdingLayout(const std::function<void()>& draw) {
    // Showing a widget lays out every layout above it at once, and each row's bar shown or hidden
    // would lay out the whole list again: the list's layout waits until the rows are drawn, then
    // lays them out once.
    QWidget* holder = scroll_->widget();
    QLayout* layout = holder->layout();
    layout->setEnabled(false);
    draw();
    layout->setEnabled(true);
    layout->invalidate();
    QCoreApplication::postEvent(holder, new QEvent(QEvent::LayoutRequest));
}

void ProgramList::drawRow(std::size_t index) {
    rowWidgets_[index]->render(model_.rows()[index]);
    drawn_[index] = true;
}

std::pair<std::size_t, std::size_t> ProgramList::rowsOnScreen() const {
    const std::size_t built = rowWidgets_.size();
    if (rowIds_.size() <= rowsAtOnce) return {0, built};
    // Before the list's first layout every row is at its top: the first part stands for the screen.
    if (built < 2 || rowWidgets_.back()->y() <= rowWidgets_.front()->y()) return {0, std::min(built, rowsAtOnce)};
    const int top = scroll_->verticalScrollBar()->value();
    const int bottom = top + scroll_->viewport()->height();
    const auto below = std::partition_point(rowWidgets_.begin(), rowWidgets_.end(),
                                            [top](const ProgramRow* row) { return row->geometry().bottom() < top; });
    const auto after =
        std::partition_point(below, rowWidgets_.end(), [bottom](const ProgramRow* row) { return row->y() <= bottom; });
    const auto first = static_cast<std::size_t>(below - rowWidgets_.begin());
    const auto last = static_cast<std::size_t>(after - rowWidgets_.begin());
    return {first > rowsAround ? first - rowsAround : 0, std::min(built, last + rowsAround)};
}

bool ProgramList::rowsPending() const {
    return rowWidgets_.size() < rowIds_.size() || std::find(drawn_.begin(), drawn_.end(), false) != drawn_.end();
}

bool ProgramList::sameRows() const {
    const std::vector<Planned>& rows = model_.rows();
    return rowIds_.size() == rows.size() &&
           std::equal(rows.begin(), rows.end(), rowIds_.begin(),
                      [](const Planned& row, const std::string& id) { return row.id() == id; });
}

void ProgramList::continueRows() {
    // Programs listed anew are built again by the drawing that shows them.
    if (!sameRows() || !scroll_->widget()) return;
    bool added = false;
    holdingLayout([&] {
        std::size_t budget = rowsAtOnce;
        // What scrolled into view first, then rows not built yet, then the rest.
        const auto [first, last] = rowsOnScreen();
        for (std::size_t i = first; i < last && budget > 0; ++i) {
            if (!drawn_[i]) drawRow(i), --budget;
        }
        // While busy the rows take no input and what ends it draws them again: those off screen
        // wait for it rather than slow down the scan that is adding them.
        if (model_.busy()) budget = 0;
        if (budget > 0 && rowWidgets_.size() < rowIds_.size()) {
            const std::size_t from = rowWidgets_.size();
            buildRows(scroll_->widget(), budget);
            for (std::size_t i = from; i < rowWidgets_.size(); ++i) drawRow(i);
            added = true;
            budget = 0;
        }
        for (std::size_t i = 0; i < rowWidgets_.size() && budget > 0; ++i) {
            if (!drawn_[i]) drawRow(i), --budget;
        }
    });
    if (added && rowsAdded_) rowsAdded_();
    if (rowsPending() && !model_.busy()) later_->start();
}

void ProgramList::render(Property changed, bool drawRows) {
    const Options& options = model_.options();
    const bool busy = model_.busy();
    const bool hfe = options.hfe();
    const std::vector<Planned>& rows = model_.rows();

    if (drawRows && !sameRows()) {
        // Rows added after those listed (a scan showing what it has read so far) keep the rows
        // built; the new ones are built as the rest of a long list is, on the next turns.
        const bool added = !rowIds_.empty() && rows.size() > rowIds_.size() &&
                           std::equal(rowIds_.begin(), rowIds_.end(), rows.begin(),
                                      [](const std::string& id, const Planned& row) { return row.id() == id; });
        if (added) {
            for (std::size_t i = rowIds_.size(); i < rows.size(); ++i) rowIds_.push_back(rows[i].id());
        } else {
            rebuildRows();
        }
    }

    // What the ready rows add up to, summed in place: a copy of them on every drawing costs more
    // than drawing the header.
    std::size_t ready = 0, disks = 0;
    std::int64_t bytes = 0, memory = 0;
    for (const Planned& row : rows) {
        if (row.error || !model_.selected().contains(row.id())) continue;
        ++ready;
        bytes += row.bytes;
        disks += row.groups.size();
        memory += memoryFill(row, options).used;
    }
    setTextIfChanged(programCount_, toQString(Convert::counted(ready, "program", "programs") + " to convert"));
    diskCount_->setVisible(hfe);
    setTextIfChanged(diskCount_, toQString("\u00B7 " + Convert::counted(disks, "HFE file", "HFE files")));
    total_->setVisible(ready > 0);
    setTextIfChanged(total_, toQString(selectionTotal(ready, bytes, disks, options)));
    // Against the sampler's memory: orange when the ticked programs cannot all be loaded at once.
    const Fill together{.used = memory, .capacity = options.ramBytes()};
    total_->setToolTip(QStringLiteral("Sample memory, all loaded at once: ") +
                       toQString(memoryText(together, options)));
    style::setTextColor(total_, together.used > together.capacity ? style::warning() : style::secondary(this));
    const bool convertible = std::any_of(rows.begin(), rows.end(), [](const Planned& row) { return !row.error; });
    selectAll_->setEnabled(!busy && convertible);
    selectNone_->setEnabled(!busy && !model_.selected().empty());

    setTextIfChanged(sizeHeading_, toQString(options.fileLabel()));
    setTextIfChanged(outputHeading_, hfe ? QStringLiteral("DISK PARTS") : QStringLiteral("OUTPUT"));
    empty_->setVisible(rows.empty());
    // Under the details panel the rows are hidden: covered, they would still take the keyboard's
    // Tab and show through the panel's edge on a scaled screen. The keyboard's place goes into the
    // panel with them, and back to where it was when the panel closes.
    QWidget* focus = QApplication::focusWidget();
    const bool covered = model_.details().has_value();
    const bool focusInRows = focus && scroll_->isAncestorOf(focus);
    if (covered && focusInRows) focusBeforeDetails_ = focus;
    const bool focusInPanel = focus && details_->isAncestorOf(focus);
    scroll_->setVisible(!rows.empty() && !covered);
    setTextIfChanged(empty_, busy ? QStringLiteral("Reading expansion…")
                                  : QStringLiteral("Your expansion programs will appear here."));
    if (drawRows) {
        // Every row is behind the model now; those on screen are drawn at once, the rest of a long
        // list on the next turns.
        std::fill(drawn_.begin(), drawn_.end(), false);
        holdingLayout([&] {
            const auto [first, last] = rowsOnScreen();
            for (std::size_t i = first; i < last; ++i) drawRow(i);
        });
        // Drawing changes the rows' heights when part bars come or go, and so which rows are on
        // screen: a long list is laid out now, and rows that came into view are drawn before the
        // window paints.
        for (int pass = 0; pass < 3 && rowIds_.size() > rowsAtOnce; ++pass) {
            scroll_->widget()->layout()->activate();
            std::vector<std::size_t> uncovered;
            const auto [first, last] = rowsOnScreen();
            for (std::size_t i = first; i < last; ++i) {
                if (!drawn_[i]) uncovered.push_back(i);
            }
            if (uncovered.empty()) break;
            holdingLayout([&] {
                for (std::size_t i : uncovered) drawRow(i);
            });
        }
        if (rowsPending()) later_->start();
    }

    details_->render(changed, shownRow());
    if (covered && focusInRows) {
        details_->focusChain().front()->setFocus(Qt::OtherFocusReason);
    } else if (!covered && focusInPanel) {
        if (focusBeforeDetails_ && focusBeforeDetails_->isVisible()) {
            focusBeforeDetails_->setFocus(Qt::OtherFocusReason);
        } else if (!rowWidgets_.empty()) {
            rowWidgets_.front()->focusChain().front()->setFocus(Qt::OtherFocusReason);
        }
        focusBeforeDetails_ = nullptr;
    }
}

const Planned* ProgramList::shownRow() const {
    for (const Planned& row : model_.rows()) {
        if (row.id() == detailsId_) return &row;
    }
    return nullptr;
}

bool ProgramList::stopPlayback() { return details_->stopPlayback(); }

std::vector<QWidget*> ProgramList::focusChain() const {
    // As the eye meets them: the selection buttons over the list, then the panel laid over it, then
    // the rows.
    std::vector<QWidget*> chain{selectNone_, selectAll_};
    for (QWidget* widget : details_->focusChain()) chain.push_back(widget);
    for (const ProgramRow* row : rowWidgets_) {
        for (QWidget* widget : row->focusChain()) chain.push_back(widget);
    }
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
