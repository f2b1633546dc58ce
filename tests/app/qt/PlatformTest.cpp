// The Qt platform layer on the offscreen platform: worker and main-thread tasks, image loading,
// the folder chooser with its remembered folders, and the addresses the window hands to the desktop.

#include "app/AppModel.h"
#include "app/TestPlatform.h"
#include "app/qt/Application.h"
#include "app/qt/ExpansionView.h"
#include "app/qt/QtPlatform.h"
#include "app/qt/QtText.h"
#include "app/qt/Startup.h"
#include "support/Kit.h"
#include "support/Support.h"

#include <QApplication>
#include <QDesktopServices>
#include <QDialog>
#include <QFileDialog>
#include <QImage>
#include <QLabel>
#include <QSettings>
#include <QTest>
#include <QThread>
#include <QToolButton>
#include <QUrl>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

namespace quorvane {
namespace {

namespace fs = std::filesystem;
using test::ensureApplication;
using test::TempDir;

// Runs QtPlatform, readCommandLine and the help button of ExpansionView, and checks what comes
// back through callbacks, widgets and opened addresses. Tests that need Qt objects call
// ensureApplication first. Results that arrive through the event loop are recorded in locals, so a
// test has to spin the loop before it reads them. Opened takes over URL schemes to record what
// would otherwise go to the desktop. Settings, environment variables and URL handlers belong to
// the whole process, so a test that depends on them sets its own starting state.
TEST(QtPlatform, runsWorkInTheBackgroundAndPostsToMainInOrder) {
    ensureApplication();
    QtPlatform platform;
    std::vector<int> order;
    // Atomic because the worker writes it and the test thread reads it. The vector and onMain need
    // no lock as long as posted tasks run on the main thread, which is what onMain checks.
    std::atomic<bool> onWorker = false;
    bool onMain = true;
    platform.runInBackground([&] {
        onWorker = QThread::currentThread() != qApp->thread();
        for (int i = 1; i <= 50; ++i) {
            // The index is captured by value, since the loop has usually moved on by the time the
            // task runs.
            platform.postToMain([&, i] {
                onMain = onMain && QThread::currentThread() == qApp->thread();
                order.push_back(i);
            });
        }
    });
    // qWaitFor runs the event loop, without which no posted task would be executed. Once all 50
    // have run, onWorker has been set too, because the worker writes it before its first post.
    ASSERT_TRUE(QTest::qWaitFor([&] { return order.size() == 50; }, 5000));
    EXPECT_TRUE(onWorker);
    EXPECT_TRUE(onMain);
    for (int i = 0; i < 50; ++i) EXPECT_EQ(order[static_cast<std::size_t>(i)], i + 1);
}

// A task posted for later from a worker runs on the main thread, never before its time, while tasks
// posted meanwhile for now run first.
TEST(QtPlatform, postsToMainAfterADelayFromAWorker) {
    ensureApplication();
    QtPlatform platform;
    constexpr std::chrono::milliseconds delay{40};
    std::vector<std::string> order;
    std::chrono::steady_clock::duration waited{};
    bool onMain = false;
    std::atomic<bool> posted = false;
    platform.runInBackground([&] {
        const auto asked = std::chrono::steady_clock::now();
        platform.postToMainAfter(delay, [&, asked] {
            waited = std::chrono::steady_clock::now() - asked;
            onMain = QThread::currentThread() == qApp->thread();
            order.emplace_back("later");
        });
        platform.postToMain([&] { order.emplace_back("now"); });
        posted = true;
    });
    ASSERT_TRUE(QTest::qWaitFor([&] { return order.size() == 2; }, 5000));
    EXPECT_TRUE(posted);
    EXPECT_EQ(order, (std::vector<std::string>{"now", "later"}));
    EXPECT_TRUE(onMain);
    EXPECT_GE(waited, delay);
}

TEST(QtPlatform, loadsImagesAndNothingElse) {
    ensureApplication();
    TempDir dir;
    // The sides differ, so swapping width and height would fail the size check.
    QImage cover(24, 16, QImage::Format_RGB32);
    cover.fill(Qt::darkCyan);
    ASSERT_TRUE(cover.save(toQString(dir / "cover.png")));
    // The name promises an image and the content is plain text, so a loader that went by the
    // extension alone would fail here.
    test::writeFile(dir / "cover.jpg", "not an image");
    QtPlatform platform;
    // The cast gives null both for a failed load and for an image of another type, so one
    // assertion covers both.
    const auto image = std::dynamic_pointer_cast<const QtImage>(platform.loadImage(dir / "cover.png"));
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->image.size(), QSize(24, 16));
    EXPECT_EQ(platform.loadImage(dir / "cover.jpg"), nullptr);
    EXPECT_EQ(platform.loadImage(dir / "absent.png"), nullptr);
}

// The open chooser dialog with the given title, or null.
QDialog* chooser(const QString& title) {
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        auto* dialog = qobject_cast<QDialog*>(widget);
        // A closed dialog stays among the top-level widgets until it is deleted, so the title
        // alone could match one that was already answered.
        if (dialog && dialog->isVisible() && dialog->windowTitle() == title) return dialog;
    }
    return nullptr;
}

TEST(QtPlatform, chooserAsksForOneFolderAndStartsWhereItsKindEndedLastTime) {
    ensureApplication();
    // Folders remembered earlier in this process would change where the first chooser starts,
    // which is expected to be the home folder.
    QSettings().clear();
    TempDir dir;
    fs::create_directories(dir / "Out");
    QtPlatform platform;
    const FolderChoice output{.purpose = FolderChoice::Purpose::output,
                              .title = "Choose Output Folder",
                              .message = "One folder named after the expansion will be created here.",
                              .canCreateFolders = true,
                              .confirmLabel = "Export Here"};
    // Collects the answers of all choosers in this test, so its size also shows a callback that
    // ran twice or not at all.
    std::vector<std::optional<fs::path>> answers;
    const auto record = [&](std::optional<fs::path> folder) { answers.push_back(std::move(folder)); };

    platform.chooseFolder(output, record);
    QDialog* dialog = chooser(QStringLiteral("Choose Output Folder"));
    ASSERT_NE(dialog, nullptr);
    auto* files = dialog->findChild<QFileDialog*>();
    ASSERT_NE(files, nullptr);
    // Modal, as a sheet is: nothing else can be chosen or started while it is open.
    EXPECT_NE(dialog->windowModality(), Qt::NonModal);
    EXPECT_NE(dialog->findChild<QLabel*>()->text().indexOf(QStringLiteral("named after the expansion")), -1);
    EXPECT_EQ(files->labelText(QFileDialog::Accept), QStringLiteral("Export Here"));
    EXPECT_EQ(files->fileMode(), QFileDialog::Directory);
    EXPECT_FALSE(files->testOption(QFileDialog::ReadOnly));  // folders can be created
    EXPECT_EQ(files->directory().absolutePath(), QDir::homePath());

    // Asking again while it is open brings the same chooser forward.
    platform.chooseFolder(output, record);
    EXPECT_EQ(chooser(QStringLiteral("Choose Output Folder")), dialog);

    // With no entry selected, a folder chooser answers the folder it shows.
    files->setDirectory(toQString(dir / "Out"));
    // accept is a protected slot of QFileDialog, so it is called by name through the meta-object.
    QMetaObject::invokeMethod(files, "accept");
    QApplication::processEvents();
    // Two requests were made but only one dialog was open, and it gives a single answer.
    ASSERT_EQ(answers.size(), 1u);
    ASSERT_TRUE(answers[0].has_value());
    // Both sides are made canonical because the temporary folder may be reached through a symbolic
    // link and then be spelled differently.
    EXPECT_EQ(fs::canonical(*answers[0]), fs::canonical(dir / "Out"));

    // The next output chooser starts there; the expansion chooser keeps its own memory and
    // offers no new folder.
    platform.chooseFolder(output, record);
    // The dialog and its file view are looked up again, since the earlier pointers belong to the
    // chooser that was accepted.
    dialog = chooser(QStringLiteral("Choose Output Folder"));
    ASSERT_NE(dialog, nullptr);
    files = dialog->findChild<QFileDialog*>();
    EXPECT_EQ(fs::canonical(toPath(files->directory().absolutePath())), fs::canonical(dir / "Out"));
    // Purpose and canCreateFolders keep their defaults, which here must mean a separate memory and
    // a read-only view.
    platform.chooseFolder({.title = "Choose Expansion Folder", .message = "Select the main expansion folder."}, record);
    QDialog* expansion = chooser(QStringLiteral("Choose Expansion Folder"));
    ASSERT_NE(expansion, nullptr);
    EXPECT_TRUE(expansion->findChild<QFileDialog*>()->testOption(QFileDialog::ReadOnly));
    EXPECT_EQ(expansion->findChild<QFileDialog*>()->directory().absolutePath(), QDir::homePath());

    // Dismissed choosers answer none, once each.
    platform.dismissChoosers();
    QApplication::processEvents();
    // One answer from the accepted chooser plus one from each of the two still open when
    // dismissed.
    ASSERT_EQ(answers.size(), 3u);
    EXPECT_FALSE(answers[1].has_value());
    EXPECT_FALSE(answers[2].has_value());
}

TEST(CommandLine, readsOneFolderOrPrintsAndExits) {
    struct Case {
        const char* name;
        std::vector<std::string> arguments;
        std::optional<int> exitCode;
        std::optional<fs::path> folder;
    };
    const fs::path here = fs::current_path();
    const Case cases[] = {
        {"nothing: the chooser opens", {}, std::nullopt, std::nullopt},
        {"a relative folder is made absolute", {"My Kit"}, std::nullopt, here / "My Kit"},
        {"an absolute folder", {"/srv/kits/Pack"}, std::nullopt, fs::path("/srv/kits/Pack")},
        {"version", {"--version"}, 0, std::nullopt},
        {"help", {"--help"}, 0, std::nullopt},
        {"two folders", {"One", "Two"}, 2, std::nullopt},
        {"an unknown option", {"--frobnicate"}, 2, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> words{"quorvane"};
        words.insert(words.end(), c.arguments.begin(), c.arguments.end());
        std::vector<char*> argv;
        argv.reserve(words.size());
        for (std::string& word : words) argv.push_back(word.data());
        const Launch launch = readCommandLine(static_cast<int>(argv.size()), argv.data());
        EXPECT_EQ(launch.exitCode, c.exitCode);
        EXPECT_EQ(launch.folder, c.folder);
    }
}

// Catches the addresses the window asks the desktop to open.
class Opened : public QObject {
    Q_OBJECT

public:
    std::vector<QUrl> urls;

public slots:
    // QDesktopServices calls this by the name given to setUrlHandler, so it must stay a slot that
    // takes one QUrl.
    void open(const QUrl& url) { urls.push_back(url); }
};

TEST(ModPackHelp, opensOnlyAWebAddressThatIsSet) {
    ensureApplication();
    Opened opened;
    // The file scheme is caught as well, so a local address that slipped through would be counted
    // instead of opened.
    for (const char* scheme : {"https", "http", "file"})
        QDesktopServices::setUrlHandler(QString::fromLatin1(scheme), &opened, "open");
    // The help icon sits in the options pane, which is enabled once an expansion is open.
    TempDir dir;
    test::writeFile(dir / "Kit/Kit.xpm", test::kit::xpm(test::kit::pad(1, "kick")));
    test::kit::writeBytes(dir / "Kit/kick.wav", test::kit::silentWav(441));
    test::TestPlatform platform;
    AppModel model(platform);
    // The view is built before any case stores its address, so the button must follow later
    // changes of the setting.
    ExpansionView view(model);
    model.scan(dir / "Kit");
    platform.settle();
    ASSERT_EQ(model.rows().size(), 1u);
    auto* help = view.findChild<QToolButton*>(QStringLiteral("moddedHelp"));
    ASSERT_NE(help, nullptr);
    EXPECT_EQ(help->toolTip(), QStringLiteral("Learn about Selvorn MPC mods"));

    struct Case {
        const char* name;
        const char* address;  // null: no setting
        bool opens;
    };
    const Case cases[] = {
        {"no address set", nullptr, false},
        {"a web address", "https://example.org/mods", true},
        {"a plain web address", "http://example.org/mods", true},
        {"a local file", "file:///etc/hosts", false},
        {"not an address", "not an address", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QSettings settings;
        if (c.address) {
            settings.setValue(QStringLiteral("links/modPackHelp"), QString::fromLatin1(c.address));
        } else {
            settings.remove(QStringLiteral("links/modPackHelp"));
        }
        opened.urls.clear();
        // click() works on a button that is not shown but does nothing on a disabled one, which is
        // why an expansion was scanned first.
        help->click();
        ASSERT_EQ(opened.urls.size(), c.opens ? 1u : 0u);
        if (c.opens) {
            EXPECT_EQ(opened.urls[0].toString(), QString::fromLatin1(c.address));
        }
    }
    QSettings().remove(QStringLiteral("links/modPackHelp"));
    // Qt keeps a pointer to the handler object, so the schemes are released before the local
    // opened is destroyed.
    for (const char* scheme : {"https", "http", "file"}) QDesktopServices::unsetUrlHandler(QString::fromLatin1(scheme));
}

// No file manager answers on a bus that is not there, so the reveal falls back to xdg-open on the
// folder's parent: never when the desktop's folder handler (named by a stand-in xdg-mime) is this
// application, and a failing xdg-open (a stand-in too) is reported rather than passed over.
TEST(QtPlatform, revealFallsBackToXdgOpenAndReportsWhatItCannotShow) {
    ensureApplication();
    qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/quorvane-test-bus");
    TempDir bin;
    const QByteArray path = qgetenv("PATH");
    qputenv("PATH", QByteArray(bin.path().c_str()) + ':' + path);
    TempDir out;
    fs::create_directory(out / "Kit");

    struct Case {
        const char* name;
        const char* handler;  // what xdg-mime prints
        int exit;             // what xdg-open exits with
        bool opens;           // xdg-open is run
        bool shown;
    };
    const Case cases[] = {
        {"a file manager", "org.example.Files.desktop\n", 0, true, true},
        {"xdg-open fails", "org.example.Files.desktop\n", 3, true, false},
        {"this application", "org.quorvane.Quorvane.desktop\n", 0, false, false},
        {"this application among others", "org.example.Files.desktop;org.quorvane.Quorvane.desktop;\n", 0, false,
         false},
        {"a name that only begins like this application's", "org.quorvane.Quorvane.Other.desktop\n", 0, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path opened = bin / "opened";
        fs::remove(opened);
        test::writeFile(bin / "xdg-mime", std::string("#!/bin/sh\nprintf '") + c.handler + "'\n");
        test::writeFile(bin / "xdg-open", "#!/bin/sh\nprintf '%s' \"$1\" > '" + opened.string() + "'\nexit " +
                                              std::to_string(c.exit) + "\n");
        for (const char* tool : {"xdg-mime", "xdg-open"}) fs::permissions(bin / tool, fs::perms::owner_all);
        bool notShown = false;
        QtPlatform platform;
        platform.reveal(out / "Kit", [&] { notShown = true; });
        // Shown: xdg-open ran and nothing was reported a little while after.
        for (int i = 0, after = 0; i < 500 && !notShown && after < 30; ++i) {
            QTest::qWait(10);
            if (fs::exists(opened)) ++after;
        }
        EXPECT_EQ(notShown, !c.shown);
        ASSERT_EQ(fs::exists(opened), c.opens);
        if (c.opens) {
            std::ifstream written(opened);
            EXPECT_EQ(std::string(std::istreambuf_iterator<char>(written), {}), out.path().string());
        }
    }
    qputenv("PATH", path);
    qunsetenv("DBUS_SESSION_BUS_ADDRESS");
}

}  // namespace
}  // namespace quorvane

#include "PlatformTest.moc"
