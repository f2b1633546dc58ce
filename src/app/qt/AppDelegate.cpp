#include "app/qt/AppDelegate.h"

#include "app/qt/ExpansionView.h"
#include "app/qt/QtText.h"
#include "app/qt/Remembered.h"
#include "app/qt/RenderBatch.h"
#include "app/qt/Style.h"
#include "core/Version.h"

#include <QAbstractButton>
#include <QApplication>
#include <QClipboard>
#include <QCloseEvent>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLabel>
#include <QMenuBar>
#include <QMessageBox>
#include <QMimeData>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QUrl>

#include <algorithm>

namespace quorvane {

namespace {

// The folders of a drag that carries only local folders, or none.
std::vector<std::filesystem::path> draggedFolders(const QMimeData* mime) {
    if (!mime || !mime->hasUrls()) return {};
    std::vector<std::filesystem::path> folders;
    for (const QUrl& url : mime->urls()) {
        if (!url.isLocalFile() || !QFileInfo(url.toLocalFile()).isDir()) return {};
        folders.push_back(toPath(url.toLocalFile()));
    }
    return folders;
}

// Runs an edit action on the widget that has keyboard focus: text fields and selectable texts.
void editFocused(const char* action) {
    QWidget* focus = QApplication::focusWidget();
    if (!focus) return;
    if (auto* label = qobject_cast<QLabel*>(focus)) {
        // Selectable labels have no edit slots of their own.
        if (qstrcmp(action, "copy") == 0 && label->hasSelectedText()) {
            QApplication::clipboard()->setText(label->selectedText());
        } else if (qstrcmp(action, "selectAll") == 0) {
            label->setSelection(0, static_cast<int>(label->text().size()));
        }
        return;
    }
    QMetaObject::invokeMethod(focus, action);
}

// Holds the page: it fills the window, and scrolls only when the window is smaller than the least
// the page's contents need (a small screen at a large scale). Sized by hand: a resizable scroll area would size a
// page with wrapping labels to its preferred height instead.
class PageScroll : public QScrollArea {
public:
    explicit PageScroll(QWidget* parent) : QScrollArea(parent) {
        setObjectName(QStringLiteral("page"));
        setFrameShape(QFrame::NoFrame);
        setWidgetResizable(false);
        // Tab moves between the page's controls; the page itself is no stop.
        setFocusPolicy(Qt::NoFocus);
    }

protected:
    void resizeEvent(QResizeEvent* event) override {
        QScrollArea::resizeEvent(event);
        fit();
    }
    bool viewportEvent(QEvent* event) override {
        if (event->type() == QEvent::LayoutRequest) fit();
        return QScrollArea::viewportEvent(event);
    }

private:
    void fit() {
        QWidget* page = widget();
        if (!page) return;
        const QSize room = maximumViewportSize();
        const QSize least = page->minimumSizeHint().expandedTo(page->minimumSize());
        QSize size = room.expandedTo(least);
        // A page taller than the room brings the vertical bar, which takes its width from the room:
        // the page narrows by as much, so that no horizontal bar follows it.
        if (least.height() > room.height()) {
            size.setWidth(std::max(least.width(), room.width() - verticalScrollBar()->sizeHint().width()));
        }
        page->resize(size.boundedTo(page->maximumSize()));
    }
};

}  // namespace

MainWindow::MainWindow(AppDelegate& delegate, QWidget* parent) : QMainWindow(parent), delegate_(delegate) {
    setAcceptDrops(true);
}

void MainWindow::closeEvent(QCloseEvent* event) {
    if (delegate_.windowShouldClose()) {
        delegate_.rememberPlace();
        event->accept();
    } else {
        // An operation that stops half way must not leave half its work behind: the window waits.
        event->ignore();
        delegate_.closeWhenStopped();
    }
}

void MainWindow::dragEnterEvent(QDragEnterEvent* event) {
    if (draggedFolders(event->mimeData()).empty() || !delegate_.windowShouldClose()) return;
    event->acceptProposedAction();
    if (delegate_.view()) delegate_.view()->setDropHighlight(true);
}

void MainWindow::dragLeaveEvent(QDragLeaveEvent*) {
    if (delegate_.view()) delegate_.view()->setDropHighlight(false);
}

void MainWindow::dropEvent(QDropEvent* event) {
    if (delegate_.view()) delegate_.view()->setDropHighlight(false);
    const std::vector<std::filesystem::path> folders = draggedFolders(event->mimeData());
    if (folders.empty()) return;
    event->acceptProposedAction();
    if (folders.size() == 1) {
        delegate_.scanDropped(folders.front());
    } else {
        delegate_.openDropped(folders);
    }
}

AppDelegate::AppDelegate(Platform& platform, std::function<void()> dismissChoosers)
    : platform_(platform), dismissChoosers_(std::move(dismissChoosers)) {}

// The window goes before the model it observes.
AppDelegate::~AppDelegate() { window_.reset(); }

void AppDelegate::launch(const std::optional<std::filesystem::path>& folder) {
    model_ = std::make_unique<AppModel>(platform_);
    // A musician owns one sampler: the target of the last session comes back.
    model_->setOptions(rememberedOptions());
    window_ = std::make_unique<MainWindow>(*this);
    window_->setWindowTitle(QStringLiteral("Quorvane"));
    window_->setWindowIcon(style::applicationIcon());
    buildMenus();
    view_ = new ExpansionView(*model_, window_.get());
    // On a screen smaller than the page, the page scrolls rather than leaving DO IT out of reach.
    auto* scroll = new PageScroll(window_.get());
    scroll->setWidget(view_);
    window_->setCentralWidget(scroll);
    model_->observe([this](Property changed) {
        if (changed == Property::options) rememberOptions(model_->options());
        if (changed == Property::expansion && model_->expansion()) rememberExpansion(model_->expansion()->root);
        updateMenus();
        // An export that ended while the question was up leaves nothing to cancel: the question
        // goes, and the window stays with the export's outcome.
        if (changed == Property::busy && confirmQuit_ && !model_->busy()) confirmQuit_->reject();
        if (changed == Property::busy && closeWhenIdle_ && !model_->busy()) {
            closeWhenIdle_ = false;
            // After the model has told every observer, so the window shows how the operation ended.
            QTimer::singleShot(0, window_.get(), [this] { window_->close(); });
        }
    });
    updateMenus();
    placeWindow();
    window_->show();
    // The first control of the page has the focus, not the status line.
    view_->focusFirst();
    window_->raise();
    window_->activateWindow();

    QTimer::singleShot(0, this, [this, folder] {
        if (folder) {
            model_->scan(*folder);
        } else {
            model_->choose();
        }
    });
}

void AppDelegate::placeWindow() {
    // The sizes are of the content; the menu bar comes on top of them.
    const int menuHeight = window_->menuBar()->sizeHint().height();
    QSize minimum(780, 660 + menuHeight);
    const bool restored = restoreWindow(window_.get());
    // Where the screen has room the window starts taller than its 700 points, so the list shows
    // eight programs or more at once.
    if (!restored) window_->resize(820, 940 + menuHeight);
    const QScreen* screen = window_->screen();
    // A place remembered on another screen belongs to that screen, while it is still connected.
    if (const QScreen* at = QGuiApplication::screenAt(window_->pos() + QPoint(window_->width() / 2, 20));
        restored && at)
        screen = at;
    if (!screen) {
        window_->setMinimumSize(minimum);
        return;
    }
    // The title bar and borders are not known before the window is shown; leave room for a common one.
    const QRect available = screen->availableGeometry();
    const QSize room = available.size() - QSize(8, 40);
    window_->setMinimumSize(minimum.boundedTo(room));
    window_->resize(window_->size().boundedTo(room));
    QRect frame(window_->pos(), window_->size() + QSize(8, 40));
    if (!restored) frame.moveCenter(available.center());
    frame.moveLeft(
        std::clamp(frame.left(), available.left(), std::max(available.left(), available.right() - frame.width() + 1)));
    frame.moveTop(
        std::clamp(frame.top(), available.top(), std::max(available.top(), available.bottom() - frame.height() + 1)));
    window_->move(frame.topLeft());
}

void AppDelegate::rememberPlace() const {
    if (window_) rememberWindow(window_.get());
}

void AppDelegate::resetOptions() {
    if (!model_ || model_->busy()) return;
    const RenderBatch batch;
    model_->setOptions(Options{});
    model_->recalculate(false);
}

void AppDelegate::updateMenus() {
    if (!open_) return;
    const bool idle = model_ && !model_->busy();
    open_->setEnabled(idle);
    recent_->setEnabled(idle);
    reset_->setEnabled(idle);
    // Called on every notification: whether any row is ready, without copying the ready rows.
    const std::vector<Planned>& rows = model_->rows();
    const std::set<std::string>& selected = model_->selected();
    const bool anyReady = std::any_of(rows.begin(), rows.end(),
                                      [&](const Planned& row) { return !row.error && selected.contains(row.id()); });
    // With several expansions listed, exporting converts them all.
    const ExpansionList* list = model_->list() ? &*model_->list() : nullptr;
    export_->setEnabled(idle && (list ? !list->entries.empty() : anyReady));
    // The sheet is of the programs just exported, or else of those ticked.
    padSheet_->setEnabled(idle && !list && (model_->output() ? !model_->padSheetRows().empty() : anyReady));
}

void AppDelegate::fillRecent() {
    recent_->clear();
    const QStringList folders = recentExpansions();
    for (const QString& folder : folders) {
        QAction* item = recent_->addAction(QFileInfo(folder).fileName());
        item->setToolTip(folder);
        item->setStatusTip(folder);
        connect(item, &QAction::triggered, this, [this, folder] { scanDropped(toPath(folder)); });
    }
    if (folders.isEmpty()) recent_->addAction(QStringLiteral("No Recent Expansions"))->setEnabled(false);
}

bool AppDelegate::windowShouldClose() const { return !model_ || !model_->busy(); }

bool AppDelegate::applicationShouldTerminate() const { return !model_ || !model_->busy(); }

void AppDelegate::quit() {
    if (!applicationShouldTerminate()) {
        closeWhenStopped();
        return;
    }
    rememberPlace();
    QApplication::quit();
}

void AppDelegate::closeWhenStopped() {
    if (!model_ || closeWhenIdle_ || confirmQuit_) return;
    // Only an export that goes on is the person's to keep; one already cancelling is let stop.
    if (!model_->exporting() || model_->cancelling()) {
        if (model_->cancellable()) stopThenClose();
        return;
    }
    // An export is work the person asked for: cancelling it is theirs to decide.
    auto* box = new QMessageBox(window_.get());
    confirmQuit_ = box;
    box->setObjectName(QStringLiteral("confirmQuit"));
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setIcon(QMessageBox::Question);
    box->setWindowTitle(QStringLiteral("Quit Quorvane"));
    box->setTextFormat(Qt::PlainText);
    box->setText(QStringLiteral("Cancel the export and quit?"));
    box->setInformativeText(model_->list()
                                ? QStringLiteral("The expansion being exported stops, and nothing of it is kept; "
                                                 "those already created stay in the output folder.")
                                : QStringLiteral("The export stops, and nothing of it is kept in the output folder."));
    QPushButton* stop = box->addButton(QStringLiteral("Cancel Export and Quit"), QMessageBox::DestructiveRole);
    stop->setObjectName(QStringLiteral("cancelAndQuit"));
    QPushButton* keep = box->addButton(QStringLiteral("Keep Exporting"), QMessageBox::RejectRole);
    keep->setObjectName(QStringLiteral("keepExporting"));
    box->setDefaultButton(keep);
    box->setEscapeButton(keep);
    box->setWindowModality(Qt::WindowModal);
    connect(box, &QMessageBox::buttonClicked, this, [this, stop](QAbstractButton* clicked) {
        if (clicked == stop && model_->busy()) stopThenClose();
    });
    box->open();
}

void AppDelegate::stopThenClose() {
    closeWhenIdle_ = true;
    model_->cancel();
}

void AppDelegate::scanDropped(const std::filesystem::path& folder) {
    if (!model_ || model_->busy()) return;
    // An expansion chooser still open would otherwise start a second scan when it is confirmed.
    if (dismissChoosers_) dismissChoosers_();
    model_->scan(folder);
}

void AppDelegate::openDropped(const std::vector<std::filesystem::path>& folders) {
    if (!model_ || model_->busy()) return;
    if (dismissChoosers_) dismissChoosers_();
    model_->openSeveral(folders);
}

void AppDelegate::buildMenus() {
    QMenuBar* bar = window_->menuBar();

    // As GNOME and KDE programs have them: no menu named after the application, Quit at the end of
    // File and About in Help.
    QMenu* file = bar->addMenu(QStringLiteral("&File"));
    file->setObjectName(QStringLiteral("fileMenu"));
    open_ = file->addAction(QStringLiteral("Open Expansion…"));
    open_->setObjectName(QStringLiteral("openExpansion"));
    open_->setShortcut(QKeySequence::Open);
    connect(open_, &QAction::triggered, this, [this] { model_->choose(); });
    recent_ = file->addMenu(QStringLiteral("Open Recent"));
    recent_->setObjectName(QStringLiteral("openRecent"));
    // Filled as it opens, so folders removed meanwhile are left out.
    connect(recent_, &QMenu::aboutToShow, this, &AppDelegate::fillRecent);
    fillRecent();
    file->addSeparator();
    // What the selection becomes: the export, and anything else made from the selected programs.
    export_ = file->addAction(QStringLiteral("Export…"));
    export_->setObjectName(QStringLiteral("export"));
    export_->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_E));
    connect(export_, &QAction::triggered, this, [this] {
        if (model_->list()) {
            model_->convertAll();
        } else {
            model_->create();
        }
    });
    padSheet_ = file->addAction(QStringLiteral("Print Pad Sheet…"));
    padSheet_->setObjectName(QStringLiteral("printPadSheet"));
    padSheet_->setShortcut(QKeySequence::Print);
    connect(padSheet_, &QAction::triggered, this, [this] { model_->printPadSheet(); });
    file->addSeparator();
    reset_ = file->addAction(QStringLiteral("Reset Target to Defaults"));
    reset_->setObjectName(QStringLiteral("resetTarget"));
    connect(reset_, &QAction::triggered, this, &AppDelegate::resetOptions);
    file->addSeparator();
    QAction* quitAction = file->addAction(QStringLiteral("Quit"));
    quitAction->setObjectName(QStringLiteral("quit"));
    quitAction->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));
    quitAction->setMenuRole(QAction::QuitRole);
    connect(quitAction, &QAction::triggered, this, &AppDelegate::quit);

    QMenu* edit = bar->addMenu(QStringLiteral("&Edit"));
    edit->setObjectName(QStringLiteral("editMenu"));
    const struct {
        const char* text;
        const char* name;
        QKeySequence::StandardKey key;
        const char* action;
    } edits[] = {
        {"Copy", "copy", QKeySequence::Copy, "copy"},
        {"Paste", "paste", QKeySequence::Paste, "paste"},
        {"Select All", "selectAll", QKeySequence::SelectAll, "selectAll"},
    };
    for (const auto& e : edits) {
        QAction* action = edit->addAction(QString::fromLatin1(e.text));
        action->setObjectName(QString::fromLatin1(e.name));
        action->setShortcut(e.key);
        connect(action, &QAction::triggered, this, [slot = e.action] { editFocused(slot); });
    }

    QMenu* help = bar->addMenu(QStringLiteral("&Help"));
    help->setObjectName(QStringLiteral("helpMenu"));
    QAction* about = help->addAction(QStringLiteral("About Quorvane"));
    about->setObjectName(QStringLiteral("about"));
    about->setMenuRole(QAction::AboutRole);
    connect(about, &QAction::triggered, this, &AppDelegate::about);
}

void AppDelegate::about() {
    auto* box = new QMessageBox(window_.get());
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowTitle(QStringLiteral("About Quorvane"));
    box->setIconPixmap(style::applicationIcon().pixmap(QSize(64, 64), window_->devicePixelRatioF()));
    box->setTextFormat(Qt::PlainText);
    box->setText(QStringLiteral("Quorvane %1").arg(toQString(version)));
    box->setInformativeText(
        QStringLiteral("Brings drum kits made for current MPC software to classic MPC hardware samplers."));
    box->setStandardButtons(QMessageBox::Close);
    box->setWindowModality(Qt::WindowModal);
    box->open();
}

}  // namespace quorvane
