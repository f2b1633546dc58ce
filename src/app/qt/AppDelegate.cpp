#include "app/qt/AppDelegate.h"

#include "app/qt/ExpansionView.h"
#include "app/qt/QtText.h"
#include "app/qt/Style.h"
#include "core/Version.h"

#include <QAbstractButton>
#include <QApplication>
#include <QClipboard>
#include <QCloseEvent>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QLabel>
#include <QMenuBar>
#include <QMessageBox>
#include <QMimeData>
#include <QScreen>
#include <QTimer>
#include <QUrl>

namespace quorvane {

namespace {

// The folder of a drag that carries exactly one local folder, or an empty string.
QString draggedFolder(const QMimeData* mime) {
    if (!mime || !mime->hasUrls() || mime->urls().size() != 1) return {};
    const QUrl url = mime->urls().front();
    if (!url.isLocalFile()) return {};
    const QString path = url.toLocalFile();
    return QFileInfo(path).isDir() ? path : QString();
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

}  // namespace

MainWindow::MainWindow(AppDelegate& delegate, QWidget* parent) : QMainWindow(parent), delegate_(delegate) {
    setAcceptDrops(true);
}

void MainWindow::closeEvent(QCloseEvent* event) {
    // Refused silently: no question, and the running operation carries on.
    if (delegate_.windowShouldClose()) {
        event->accept();
    } else {
        event->ignore();
    }
}

void MainWindow::dragEnterEvent(QDragEnterEvent* event) {
    if (!draggedFolder(event->mimeData()).isEmpty() && delegate_.windowShouldClose()) event->acceptProposedAction();
}

void MainWindow::dropEvent(QDropEvent* event) {
    const QString folder = draggedFolder(event->mimeData());
    if (folder.isEmpty()) return;
    event->acceptProposedAction();
    delegate_.scanDropped(toPath(folder));
}

AppDelegate::AppDelegate(Platform& platform, std::function<void()> dismissChoosers)
    : platform_(platform), dismissChoosers_(std::move(dismissChoosers)) {}

// The window goes before the model it observes.
AppDelegate::~AppDelegate() { window_.reset(); }

void AppDelegate::launch(std::optional<std::filesystem::path> folder) {
    model_ = std::make_unique<AppModel>(platform_);
    window_ = std::make_unique<MainWindow>(*this);
    window_->setWindowTitle(QStringLiteral("Quorvane"));
    window_->setWindowIcon(style::applicationIcon());
    buildMenus();
    view_ = new ExpansionView(*model_, window_.get());
    window_->setCentralWidget(view_);

    // The sizes are of the content; the menu bar comes on top of them.
    const int menuHeight = window_->menuBar()->sizeHint().height();
    window_->setMinimumSize(780, 660 + menuHeight);
    window_->resize(820, 700 + menuHeight);
    if (const QScreen* screen = window_->screen()) {
        QRect frame(QPoint(0, 0), window_->size());
        frame.moveCenter(screen->availableGeometry().center());
        window_->move(frame.topLeft());
    }
    window_->show();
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

bool AppDelegate::windowShouldClose() const { return !model_ || !model_->busy(); }

bool AppDelegate::applicationShouldTerminate() const { return !model_ || !model_->busy(); }

void AppDelegate::quit() {
    if (applicationShouldTerminate()) QApplication::quit();
}

void AppDelegate::scanDropped(const std::filesystem::path& folder) {
    if (!model_ || model_->busy()) return;
    // An expansion chooser still open would otherwise start a second scan when it is confirmed.
    if (dismissChoosers_) dismissChoosers_();
    model_->scan(folder);
}

void AppDelegate::buildMenus() {
    QMenuBar* bar = window_->menuBar();

    QMenu* application = bar->addMenu(QStringLiteral("&Quorvane"));
    application->setObjectName(QStringLiteral("applicationMenu"));
    QAction* about = application->addAction(QStringLiteral("About Quorvane"));
    about->setObjectName(QStringLiteral("about"));
    about->setMenuRole(QAction::AboutRole);
    connect(about, &QAction::triggered, this, &AppDelegate::about);
    application->addSeparator();
    QAction* hide = application->addAction(QStringLiteral("Hide Quorvane"));
    hide->setObjectName(QStringLiteral("hide"));
    // Minimising is the closest a Linux desktop has to hiding an application.
    hide->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_M));
    connect(hide, &QAction::triggered, this, [this] { window_->showMinimized(); });
    QAction* quitAction = application->addAction(QStringLiteral("Quit Quorvane"));
    quitAction->setObjectName(QStringLiteral("quit"));
    quitAction->setShortcut(QKeySequence::Quit);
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
