#include "app/qt/ExpansionView.h"

#include "app/qt/ActionRow.h"
#include "app/qt/ExpansionCard.h"
#include "app/qt/ExpansionListPanel.h"
#include "app/qt/Header.h"
#include "app/qt/OptionsPane.h"
#include "app/qt/ProgramList.h"
#include "app/qt/RenderBatch.h"
#include "app/qt/StatusArea.h"
#include "app/qt/StatusText.h"
#include "app/qt/Style.h"
#include "convert/Steps.h"

#include <QAbstractButton>
#include <QApplication>
#include <QKeySequence>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QResizeEvent>
#include <QShortcut>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

namespace quorvane {

namespace {

// Below this height of the page the header goes and the card gets smaller.
constexpr int compactHeight = 760;

// One frame of a 60 Hz display: a re-plan done within it is drawn once, with its result.
constexpr int frameMs = 16;

constexpr unsigned bit(Property property) { return 1u << static_cast<unsigned>(property); }

// A frame over the whole page while a folder is dragged over the window; clicks pass through it.
class DropHighlight : public QWidget {
public:
    explicit DropHighlight(QWidget* parent) : QWidget(parent) {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        hide();
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QColor tint = style::focus(this);
        tint.setAlphaF(0.08f);
        painter.setBrush(tint);
        painter.setPen(QPen(style::focus(this), 3));
        painter.drawRoundedRect(QRectF(rect()).adjusted(4, 4, -4, -4), 10, 10);
    }
};

}  // namespace

ExpansionView::ExpansionView(AppModel& model, QWidget* parent) : QWidget(parent), model_(model) {
    setObjectName(QStringLiteral("expansionView"));
    // No minimum of its own beyond what its contents need: the window holds it at 780 × 660 where the
    // screen has room, and on a smaller screen the list gives up its height before anything scrolls.
    auto* page = new QVBoxLayout(this);
    page->setContentsMargins(20, 20, 20, 20);
    page->setSpacing(12);

    header_ = new Header(this);
    page->addWidget(header_);
    card_ = new ExpansionCard(model_, this);
    page->addWidget(card_);
    options_ = new OptionsPane(model_, this);
    page->addWidget(options_);
    list_ = new ProgramList(model_, this);
    list_->onRowsAdded([this] { orderFocus(); });
    page->addWidget(list_, 1);
    several_ = new ExpansionListPanel(model_, this);
    several_->hide();
    page->addWidget(several_, 1);
    status_ = new StatusArea(model_, this);
    page->addWidget(status_);
    actions_ = new ActionRow(model_, this);
    page->addWidget(actions_);

    // A main window has no default button of its own: Return and Enter press the focused button, and
    // "DO IT" wherever the focus has no action of its own.
    for (const QKeySequence& key : {QKeySequence(Qt::Key_Return), QKeySequence(Qt::Key_Enter)}) {
        auto* shortcut = new QShortcut(key, this);
        shortcut->setContext(Qt::WindowShortcut);
        connect(shortcut, &QShortcut::activated, this, &ExpansionView::pressDefault);
    }

    auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    escape->setContext(Qt::WindowShortcut);
    connect(escape, &QShortcut::activated, this, &ExpansionView::escape);

    dropHighlight_ = new DropHighlight(this);

    frame_ = new QTimer(this);
    frame_->setSingleShot(true);
    frame_->setInterval(frameMs);
    connect(frame_, &QTimer::timeout, this, [this] { renderPending(); });

    model_.observe([view = QPointer<ExpansionView>(this)](Property changed) {
        if (view) view->changed(changed);
    });
    render(Property::rows);
}

ExpansionView::~ExpansionView() = default;

void ExpansionView::pressDefault() {
    // A check box or a segment is a choice, not an action: Space changes it, Return goes on to DO IT.
    auto* button = qobject_cast<QAbstractButton*>(QApplication::focusWidget());
    if (button && !button->isCheckable() && isAncestorOf(button)) {
        if (button->isEnabled()) button->click();
        return;
    }
    actions_->pressDefault();
}

void ExpansionView::escape() {
    if (list_->stopPlayback()) return;
    if (list_->closeDetails()) return;
    if (model_.cancellable()) model_.cancel();
}

void ExpansionView::focusFirst() { card_->chooseButton()->setFocus(); }

void ExpansionView::setDropHighlight(bool on) {
    dropHighlight_->setGeometry(rect());
    dropHighlight_->raise();
    dropHighlight_->setVisible(on);
}

void ExpansionView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // A short window gives the list what the header and the card's size would take: the window's
    // title already names the application.
    const bool compact = event->size().height() < compactHeight;
    header_->setVisible(!compact);
    card_->setCompact(compact);
    dropHighlight_->setGeometry(rect());
}

void ExpansionView::changed(Property property) {
    pending_ |= bit(property);
    if (RenderBatch::open()) {
        RenderBatch::atEnd(this, [this] { batchEnded(); });
        return;
    }
    renderPending();
}

void ExpansionView::batchEnded() {
    // An option change has started a re-plan, which mostly ends within a frame. Its busy state is
    // drawn at once, all but the rows: drawing every row disabled now and again with the result
    // right after would draw hundreds of rows twice in one frame for nothing. The rows show the busy
    // state only if the result takes longer than a frame.
    const bool replanning = model_.busy() && model_.status() == Convert::planningStep;
    if (replanning && !(pending_ & bit(Property::rows))) {
        renderPending(false);
        if (!frame_->isActive()) frame_->start();
        return;
    }
    renderPending();
}

void ExpansionView::renderPending(bool rows) {
    rowsPending_ |= pending_;
    // The rows show nothing of the status line and the bar, which a scan or an export moves with
    // every step: drawing the rows in view again for each would cost more than the step.
    if (!(rowsPending_ & ~(bit(Property::status) | bit(Property::progress)))) rows = false;
    if (rows) frame_->stop();
    const unsigned changes = rows ? rowsPending_ : pending_;
    if (!changes) return;
    // The sections care which property changed only for the rows, the options and the details (the
    // list builds its rows again, the details panel stops what it plays): the first of these that
    // changed stands for all.
    Property changed = Property::status;
    for (Property property : {Property::rows, Property::options, Property::details}) {
        if (changes & bit(property)) {
            changed = property;
            break;
        }
    }
    // The list of several expansions is built again only when it changed, whatever else did.
    listChanged_ = (changes & bit(Property::list)) != 0;
    pending_ = 0;
    if (rows) rowsPending_ = 0;
    render(changed, rows);
    listChanged_ = false;
}

void ExpansionView::render(Property changed, bool rows) {
    QWidget* before = window()->focusWidget();
    // Several expansions take the place of the one expansion's programs.
    list_->setVisible(!model_.list());
    several_->setVisible(model_.list().has_value());
    list_->render(changed, rows);
    several_->render(listChanged_ ? Property::list : changed);
    card_->render();
    options_->render();
    status_->render();
    actions_->render();
    orderFocus();
    // The buttons that an operation takes away keep the keyboard's place themselves, rather than
    // leaving it to wherever Qt passes the focus on (the status line, where it reads as a text
    // field, or nothing): the expansion button and DO IT hand it to Cancel while it is shown, and
    // get it back when the operation ends.
    QWidget* choose = card_->chooseButton();
    QPushButton* cancel = actions_->cancelButton();
    QWidget* doIt = actions_->doItButton();
    const auto giveBack = [&] {
        QWidget* target = returnFocus_ && returnFocus_->isEnabled() ? returnFocus_.data() : choose;
        returnFocus_ = nullptr;
        target->setFocus();
    };
    if ((before == choose || before == doIt) && !before->isEnabled()) {
        returnFocus_ = before;
        parkedOnCancel_ = false;
    }
    if (returnFocus_ && !returnFocus_->isEnabled() && cancel->isVisible() && !parkedOnCancel_) {
        // Once per operation: a person who moves on from Cancel is left where they went.
        parkedOnCancel_ = true;
        cancel->setFocus();
    } else if ((returnFocus_ && returnFocus_->isEnabled() && !parkedOnCancel_) ||
               (before == cancel && !cancel->isVisible() && choose->isEnabled())) {
        // Qt passed the focus on while the button was disabled and it never reached Cancel, or
        // Cancel has gone with the focus on it.
        giveBack();
    }
    // A disabled button hands its focus to the next control, often the status line; once the
    // button is back, so is the focus.
    StatusText* status = status_->statusText();
    if (status->hasFocus() && !status->focusedByUser() && choose->isEnabled()) giveBack();
}

void ExpansionView::orderFocus() {
    std::vector<QWidget*> chain{card_->chooseButton()};
    for (const std::vector<QWidget*>& part : {options_->focusChain(), list_->focusChain(), several_->focusChain(),
                                              std::vector<QWidget*>{status_->statusText()}, actions_->focusChain()})
        chain.insert(chain.end(), part.begin(), part.end());
    // Each link walks Qt's chain, so setting hundreds of rows' links on every drawing is what
    // costs: they are set again only when a control came or went.
    const bool same = chain.size() == chain_.size() &&
                      std::equal(chain.begin(), chain.end(), chain_.begin(),
                                 [](QWidget* widget, const QPointer<QWidget>& was) { return was && was == widget; });
    if (same) return;
    for (std::size_t i = 1; i < chain.size(); ++i) QWidget::setTabOrder(chain[i - 1], chain[i]);
    chain_.assign(chain.begin(), chain.end());
}

}  // namespace quorvane
