#include "app/qt/ProgramList.h"

#include "app/Capacity.h"
#include "app/qt/Controls.h"
#include "app/qt/DetailsPanel.h"
#include "app/qt/ProgramRow.h"
#include "app/qt/QtText.h"
#include "app/qt/Style.h"
#include "convert/Steps.h"

#include <QCoreApplication>
#include <QEvent>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

#include <algorithm>

namespace quorvane {

ProgramList::ProgramList(AppModel& model, QWidget* parent) : QWidget(parent), model_(model) {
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
    rowWidgets_.clear();
    rowIds_.clear();
    for (const Planned& row : model_.rows()) {
        rowIds_.push_back(row.id());
        auto* widget = new ProgramRow(
            model_, row.id(), [this](const std::string& id) { detailsId_ = id; }, holder);
        rowWidgets_.push_back(widget);
        layout->addWidget(widget);
        layout->addWidget(divider(holder));
    }
    layout->addStretch();
    scroll_->setWidget(holder);  // deletes the previous rows
}

void ProgramList::render(Property changed, bool drawRows) {
    const Options& options = model_.options();
    const bool busy = model_.busy();
    const bool hfe = options.hfe();
    const std::vector<Planned>& rows = model_.rows();

    const bool sameRows = rowIds_.size() == rows.size() &&
                          std::equal(rows.begin(), rows.end(), rowIds_.begin(),
                                     [](const Planned& row, const std::string& id) { return row.id() == id; });
    if (drawRows && !sameRows) rebuildRows();

    // What the ready rows add up to, summed in place: a copy of them on every drawing costs more
    // than drawing the header.
    std::size_t ready = 0, disks = 0;
    std::int64_t bytes = 0;
    for (const Planned& row : rows) {
        if (row.error || !model_.selected().contains(row.id())) continue;
        ++ready;
        bytes += row.bytes;
        disks += row.groups.size();
    }
    setTextIfChanged(programCount_, toQString(Convert::counted(ready, "program", "programs") + " to convert"));
    diskCount_->setVisible(hfe);
    setTextIfChanged(diskCount_, QStringLiteral("· %1 HFE files").arg(disks));
    total_->setVisible(ready > 0);
    setTextIfChanged(total_, toQString(selectionTotal(ready, bytes, disks, options)));
    const bool convertible = std::any_of(rows.begin(), rows.end(), [](const Planned& row) { return !row.error; });
    selectAll_->setEnabled(!busy && convertible);
    selectNone_->setEnabled(!busy && !model_.selected().empty());

    setTextIfChanged(sizeHeading_, toQString(options.fileLabel()));
    setTextIfChanged(outputHeading_, hfe ? QStringLiteral("DISK PARTS") : QStringLiteral("OUTPUT"));
    empty_->setVisible(rows.empty());
    scroll_->setVisible(!rows.empty());
    setTextIfChanged(empty_, busy ? QStringLiteral("Reading expansion…")
                                  : QStringLiteral("Your expansion programs will appear here."));
    if (drawRows) {
        // Showing a widget lays out every layout above it at once, and each row's bar shown or hidden
        // would lay out the whole list again: the list's layout waits until all rows are drawn,
        // then lays them out once.
        QWidget* holder = scroll_->widget();
        QLayout* layout = holder->layout();
        layout->setEnabled(false);
        for (std::size_t i = 0; i < rows.size() && i < rowWidgets_.size(); ++i) rowWidgets_[i]->render(rows[i]);
        layout->setEnabled(true);
        layout->invalidate();
        QCoreApplication::postEvent(holder, new QEvent(QEvent::LayoutRequest));
    }

    details_->render(changed, shownRow());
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

bool ProgramList::closeDetails() {
    if (!model_.details()) return false;
    model_.setDetails(std::nullopt);
    return true;
}

}  // namespace quorvane
