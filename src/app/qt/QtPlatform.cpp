#include "app/qt/QtPlatform.h"

#include "app/qt/QtText.h"
#include "app/qt/RenderBatch.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDialog>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QMetaObject>
#include <QProcess>
#include <QSettings>
#include <QThreadPool>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>

#include <algorithm>
#include <memory>

namespace quorvane {

namespace {

// The QSettings key of the folder a chooser of this purpose ended in last time.
QString lastFolderKey(FolderChoice::Purpose purpose) {
    return purpose == FolderChoice::Purpose::expansion ? QStringLiteral("folders/expansion")
                                                       : QStringLiteral("folders/output");
}

// Where a chooser starts: the remembered folder while it still exists, otherwise the home folder.
QString startFolder(FolderChoice::Purpose purpose) {
    const QString last = QSettings().value(lastFolderKey(purpose)).toString();
    return !last.isEmpty() && QDir(last).exists() ? last : QDir::homePath();
}

}  // namespace

QtPlatform::QtPlatform() = default;

// Work still running may post its results: it ends while the receiver of its posts is alive.
QtPlatform::~QtPlatform() {
    dismissChoosers();
    QThreadPool::globalInstance()->waitForDone();
}

void QtPlatform::setWindow(QWidget* window) { window_ = window; }

void QtPlatform::dismissChoosers() {
    for (auto& [purpose, dialog] : open_) {
        if (dialog && dialog->isVisible()) dialog->reject();
    }
    if (newFile_ && newFile_->isVisible()) newFile_->reject();
}

void QtPlatform::chooseNewFile(const FileChoice& choice, Chosen done) {
    if (newFile_ && newFile_->isVisible()) {
        newFile_->raise();
        newFile_->activateWindow();
        return;
    }
    const QString lastKey = QStringLiteral("folders/newFile");
    const QString last = QSettings().value(lastKey).toString();
    const QString start = !last.isEmpty() && QDir(last).exists() ? last : QDir::homePath();
    auto* files = new QFileDialog(window_, toQString(choice.title), start);
    files->setAcceptMode(QFileDialog::AcceptSave);
    files->setFileMode(QFileDialog::AnyFile);
    // The model refuses a name that is taken; the chooser must not promise to replace it.
    files->setOption(QFileDialog::DontConfirmOverwrite);
    files->setNameFilter(QStringLiteral("%1 (*.%2)").arg(toQString(choice.filterName), toQString(choice.extension)));
    files->setDefaultSuffix(toQString(choice.extension));
    files->selectFile(toQString(choice.suggestedName));
    files->setAttribute(Qt::WA_DeleteOnClose);
    files->setWindowModality(window_ ? Qt::WindowModal : Qt::ApplicationModal);
    // Exactly one answer, whichever way the chooser closes.
    auto answered = std::make_shared<bool>(false);
    auto answer = [done = std::move(done), answered](const QString& file) {
        if (*answered) return;
        *answered = true;
        std::optional<std::filesystem::path> chosen;
        if (!file.isEmpty()) chosen.emplace(toPath(file));
        done(std::move(chosen));
    };
    QObject::connect(files, &QDialog::finished, files, [files, answer, lastKey](int result) {
        const QStringList chosen = result == QDialog::Accepted ? files->selectedFiles() : QStringList();
        if (chosen.size() == 1) QSettings().setValue(lastKey, QFileInfo(chosen.front()).absolutePath());
        answer(chosen.size() == 1 ? chosen.front() : QString());
    });
    QObject::connect(files, &QObject::destroyed, &mainThread_, [answer] { answer(QString()); });
    newFile_ = files;
    files->open();
}

namespace {

// A folder chooser for `choice`: folders only, one at a time, new folders only when asked for.
void configure(QFileDialog* files, const FolderChoice& choice) {
    files->setOption(QFileDialog::ShowDirsOnly);
    files->setFileMode(QFileDialog::Directory);
    // A read-only chooser offers no "Create New Folder".
    files->setOption(QFileDialog::ReadOnly, !choice.canCreateFolders);
    if (!choice.confirmLabel.empty()) files->setLabelText(QFileDialog::Accept, toQString(choice.confirmLabel));
}

}  // namespace

void QtPlatform::chooseFolder(const FolderChoice& choice, Chosen done) {
    // One chooser per purpose: asking again brings the open one forward, and its answer still
    // arrives for the first request.
    // A chooser that has answered is hidden at once and deleted later: it no longer counts.
    if (QPointer<QDialog>& open = open_[choice.purpose]; open && open->isVisible()) {
        open->raise();
        open->activateWindow();
        return;
    }

    // Exactly one answer per chooser, whichever way it closes; an empty path means none.
    auto answered = std::make_shared<bool>(false);
    auto answer = [done = std::move(done), answered](const QString& folder) {
        if (*answered) return;
        *answered = true;
        std::optional<std::filesystem::path> chosen;
        if (!folder.isEmpty()) chosen.emplace(toPath(folder));
        done(std::move(chosen));
    };
    const FolderChoice::Purpose purpose = choice.purpose;
    // Modal to the window, as a sheet is: nothing else can be started or chosen meanwhile.
    const Qt::WindowModality modality = window_ ? Qt::WindowModal : Qt::ApplicationModal;

    // The desktop's own chooser keeps the person's bookmarks and recent places. Whether Qt has one
    // shows only once a dialog is opened: a native one leaves the Qt dialog off screen.
    if (nativeChooser_.value_or(true)) {
        auto* files = new QFileDialog(window_, toQString(choice.message), startFolder(purpose));
        configure(files, choice);
        files->setWindowModality(modality);
        files->open();
        nativeChooser_ = files->testAttribute(Qt::WA_DontShowOnScreen);
        if (*nativeChooser_) {
            files->setAttribute(Qt::WA_DeleteOnClose);
            QObject::connect(files, &QDialog::finished, files, [files, answer, purpose](int result) {
                const QStringList chosen = result == QDialog::Accepted ? files->selectedFiles() : QStringList();
                if (chosen.size() == 1) QSettings().setValue(lastFolderKey(purpose), chosen.front());
                answer(chosen.size() == 1 ? chosen.front() : QString());
            });
            QObject::connect(files, &QObject::destroyed, &mainThread_, [answer] { answer(QString()); });
            open_[purpose] = files;
            return;
        }
        // Qt's own dialog came up in its place; it is shown below the message instead.
        files->hide();
        files->deleteLater();
    }

    // Qt's file dialog has no place for a message, so it is embedded below one in a dialog of ours.
    auto* dialog = new QDialog(window_);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowTitle(toQString(choice.title));
    dialog->setWindowModality(modality);
    auto* layout = new QVBoxLayout(dialog);
    auto* message = new QLabel(toQString(choice.message), dialog);
    message->setWordWrap(true);
    layout->addWidget(message);

    auto* files = new QFileDialog(dialog, QString(), startFolder(purpose));
    files->setWindowFlags(Qt::Widget);
    files->setOption(QFileDialog::DontUseNativeDialog);
    configure(files, choice);
    layout->addWidget(files);
    dialog->resize(760, 520);

    QObject::connect(files, &QFileDialog::accepted, dialog, [dialog, files, answer, purpose] {
        const QStringList chosen = files->selectedFiles();
        dialog->hide();
        dialog->deleteLater();
        if (chosen.size() != 1) {
            answer(QString());
            return;
        }
        QSettings().setValue(lastFolderKey(purpose), chosen.front());
        answer(chosen.front());
    });
    QObject::connect(files, &QFileDialog::rejected, dialog, &QDialog::reject);
    QObject::connect(dialog, &QDialog::finished, dialog, [answer] { answer(QString()); });
    QObject::connect(dialog, &QObject::destroyed, &mainThread_, [answer] { answer(QString()); });

    open_[purpose] = dialog;
    dialog->show();
    dialog->raise();
    dialog->activateWindow();
}

void QtPlatform::runInBackground(std::function<void()> task) { QThreadPool::globalInstance()->start(std::move(task)); }

void QtPlatform::postToMain(std::function<void()> task) {
    // Queued calls to one receiver run in the order they were posted. A task (a worker's result)
    // assigns several properties in a row; the window is drawn once, after the last.
    QMetaObject::invokeMethod(
        &mainThread_,
        [task = std::move(task)] {
            const RenderBatch batch;
            task();
        },
        Qt::QueuedConnection);
}

void QtPlatform::postToMainAfter(std::chrono::milliseconds delay, std::function<void()> task) {
    // A timer runs in the thread that starts it, and a worker has no event loop to run one: the main
    // thread starts it. A precise timer, since a coarse one may fire a little early.
    QMetaObject::invokeMethod(
        &mainThread_,
        [this, delay, task = std::move(task)] {
            QTimer::singleShot(delay, Qt::PreciseTimer, &mainThread_, [task] {
                const RenderBatch batch;
                task();
            });
        },
        Qt::QueuedConnection);
}

std::shared_ptr<const Image> QtPlatform::loadImage(const std::filesystem::path& file) {
    QImage image(toQString(file));
    if (image.isNull()) return nullptr;
    return std::make_shared<QtImage>(std::move(image));
}

bool isOwnFolderHandler(const QString& answer) {
    const QStringList handlers = answer.split(QLatin1Char(';'), Qt::SkipEmptyParts);
    return std::any_of(handlers.begin(), handlers.end(), [](const QString& handler) {
        return handler.trimmed() == QStringLiteral("org.quorvane.Quorvane.desktop");
    });
}

namespace {

// The desktop's default handler of folders, as xdg-mime names it; empty when it cannot be asked.
QString folderHandler() {
    QProcess query;
    query.start(QStringLiteral("xdg-mime"),
                {QStringLiteral("query"), QStringLiteral("default"), QStringLiteral("inode/directory")});
    if (!query.waitForFinished(3000) || query.exitStatus() != QProcess::NormalExit || query.exitCode() != 0) return {};
    return QString::fromUtf8(query.readAllStandardOutput());
}

}  // namespace

void QtPlatform::reveal(const std::filesystem::path& folder, std::function<void()> notShown) {
    const QString path = toQString(folder);
    // Without a file manager on the bus, the folder's parent goes to the desktop's folder handler,
    // unless that handler is this application, which would only open a second window.
    // xdg-open is run here rather than through QDesktopServices, which reports only that it started:
    // an xdg-open that finds no handler or fails must still end in the status's sentence.
    const auto openParent = [path, notShown] {
        if (isOwnFolderHandler(folderHandler())) {
            notShown();
            return;
        }
        // Without a parent: a handler that xdg-open runs in the foreground lives on after this
        // application quits, rather than being ended with it.
        auto* open = new QProcess;
        QObject::connect(open, &QProcess::finished, open, [open, notShown](int code, QProcess::ExitStatus status) {
            if (status != QProcess::NormalExit || code != 0) notShown();
            open->deleteLater();
        });
        QObject::connect(open, &QProcess::errorOccurred, open, [open, notShown](QProcess::ProcessError error) {
            if (error != QProcess::FailedToStart) return;
            notShown();
            open->deleteLater();
        });
        open->start(QStringLiteral("xdg-open"), {QFileInfo(path).absolutePath()});
    };
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        openParent();
        return;
    }
    // The freedesktop file manager interface selects the folder in its parent's window.
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("/org/freedesktop/FileManager1"),
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("ShowItems"));
    call << QStringList{QUrl::fromLocalFile(path).toString()} << QString();
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call, 5000), &mainThread_);
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, &mainThread_, [watcher, openParent] {
        if (watcher->isError()) openParent();
        watcher->deleteLater();
    });
}

}  // namespace quorvane
