// The application delegate on the offscreen platform: launch, the window's size, menus, what it
// remembers between runs, dropped folders and the guards against closing while busy.

#include "app/AppModel.h"
#include "app/TestPlatform.h"
#include "app/qt/AppDelegate.h"
#include "app/qt/QtText.h"
#include "app/qt/Remembered.h"
#include "app/qt/Screen.h"
#include "core/Version.h"
#include "support/Kit.h"

#include <QApplication>
#include <QDropEvent>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QMimeData>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QUrl>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace quorvane {
namespace {

namespace fs = std::filesystem;
using test::App;
using test::Kit;
using test::TestPlatform;
using test::text;
using test::kit::program;

TEST(Launch, launchShowsTheWindowAndOpensTheChooser) {
    App app;
    app.delegate.launch();
    MainWindow* window = app.delegate.window();
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(text(window->windowTitle()), "Quorvane");
    EXPECT_TRUE(window->isVisible());
    // 820 × 940 (taller than the 700 it needs, for the list) and at least 780 × 660 of content, as
    // far as the screen's available area allows.
    const QRect available = window->screen()->availableGeometry();
    const int menu = window->menuBar()->sizeHint().height();
    EXPECT_TRUE(available.contains(window->geometry()));
    EXPECT_EQ(window->centralWidget()->size(), QSize(820, 940).boundedTo(available.size() - QSize(8, 40 + menu)));
    EXPECT_EQ(window->minimumSize(), QSize(780, 660 + menu).boundedTo(available.size() - QSize(8, 40)));

    // The chooser opens on the next turn of the event loop, without any user action.
    EXPECT_TRUE(app.platform.requests.empty());
    QApplication::processEvents();
    ASSERT_EQ(app.platform.requests.size(), 1u);
    EXPECT_EQ(app.platform.requests[0].title, "Choose Expansion Folder");
    app.platform.answer(std::nullopt);
    EXPECT_EQ(app.delegate.model()->status(), "Choose the main folder of an unpacked expansion.");
    EXPECT_FALSE(app.delegate.model()->busy());
}

// However small the window, the page keeps to its width: a vertical bar may come when the height
// is short, a horizontal one never, and the page shrinks its list before it scrolls at all.
TEST(Launch, pageFitsTheWindowsWidthAndScrollsOnlyWhenTooShort) {
    App app;
    Kit kit;
    app.delegate.launch(kit.root);
    QApplication::processEvents();
    app.platform.settle();
    MainWindow* window = app.delegate.window();
    auto* scroll = window->findChild<QScrollArea*>(QStringLiteral("page"));
    ASSERT_NE(scroll, nullptr);
    QWidget* page = scroll->widget();
    struct Case {
        const char* name;
        QSize content;  // the central widget's size
        bool scrolls;
    };
    const Case cases[] = {
        {"default", {820, 700}, false},
        {"the least the window keeps", {780, 660}, false},
        // The header goes and the card gets smaller before the page scrolls.
        {"a short screen with a panel", {780, 560}, false},
        {"a shorter one", {780, 460}, true},
        {"a very short one", {780, 300}, true},
        {"wide and short", {1200, 300}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        window->setMinimumSize(0, 0);
        window->resize(c.content + QSize(0, window->menuBar()->sizeHint().height()));
        QApplication::processEvents();
        EXPECT_EQ(window->centralWidget()->size(), c.content);
        EXPECT_FALSE(scroll->horizontalScrollBar()->isVisible());
        EXPECT_EQ(scroll->verticalScrollBar()->isVisible(), c.scrolls);
        EXPECT_EQ(page->width(), scroll->viewport()->width());
        if (!c.scrolls) {
            // DO IT is on screen without scrolling.
            const auto* doIt = window->findChild<QPushButton*>(QStringLiteral("doIt"));
            const QRect shownAt(doIt->mapTo(scroll->viewport(), QPoint(0, 0)), doIt->size());
            EXPECT_TRUE(scroll->viewport()->rect().contains(shownAt));
        }
    }
}

TEST(Launch, launchWithAFolderScansIt) {
    App app;
    Kit kit;
    app.delegate.launch(kit.root);
    QApplication::processEvents();
    EXPECT_TRUE(app.platform.requests.empty());
    EXPECT_TRUE(app.delegate.model()->busy());
    app.platform.settle();
    ASSERT_TRUE(app.delegate.model()->expansion().has_value());
    EXPECT_EQ(app.delegate.model()->expansion()->title, "Window Kit");
}

TEST(Launch, menusHoldTheirItemsAndKeys) {
    App app;
    app.delegate.launch();
    const QList<QAction*> menus = app.delegate.window()->menuBar()->actions();
    const auto items = [](const QAction* menu) {
        std::vector<std::string> result;
        for (const QAction* item : menu->menu()->actions()) {
            result.push_back(item->isSeparator() ? "—"
                                                 : text(item->text()) + " [" + text(item->shortcut().toString()) + "]");
        }
        return result;
    };
    // As a Linux desktop's programs have them: no menu named after the application, nothing to hide it.
    std::vector<std::string> titles;
    for (const QAction* menu : menus) titles.push_back(text(menu->text()));
    EXPECT_EQ(titles, (std::vector<std::string>{"&File", "&Edit", "&Help"}));
    ASSERT_EQ(menus.size(), 3);
    const auto key = [](QKeySequence::StandardKey standard) { return text(QKeySequence(standard).toString()); };
    EXPECT_EQ(items(menus[0]),
              (std::vector<std::string>{"Open Expansion… [" + key(QKeySequence::Open) + "]", "Open Recent []", "—",
                                        "Export… [Ctrl+E]", "Print Pad Sheet… [" + key(QKeySequence::Print) + "]", "—",
                                        "Reset Target to Defaults []", "—", "Quit [Ctrl+Q]"}));
    EXPECT_EQ(items(menus[1]), (std::vector<std::string>{"Copy [" + key(QKeySequence::Copy) + "]",
                                                         "Paste [" + key(QKeySequence::Paste) + "]",
                                                         "Select All [" + key(QKeySequence::SelectAll) + "]"}));
    EXPECT_EQ(items(menus[2]), (std::vector<std::string>{"About Quorvane []"}));

    // About shows the version and what the program does.
    menus[2]->menu()->actions()[0]->trigger();
    auto* about = app.delegate.window()->findChild<QMessageBox*>();
    ASSERT_NE(about, nullptr);
    EXPECT_TRUE(about->isVisible());
    EXPECT_EQ(text(about->windowTitle()), "About Quorvane");
    EXPECT_EQ(text(about->text()), "Quorvane " + std::string(version));
    EXPECT_FALSE(about->informativeText().isEmpty());
    about->close();
}

TEST(Launch, remembersTheTargetAndTheRecentExpansions) {
    Kit kit;
    App first;
    first.delegate.launch(kit.root);
    QApplication::processEvents();
    first.platform.settle();
    Options options;
    options.model = "500";
    options.mono = true;
    options.setFormat("HFE");
    options.setMemory(16);  // the MPC 500 as delivered
    first.delegate.model()->setOptions(options);

    // The next launch starts with that target.
    TestPlatform platform;
    AppDelegate next(platform);
    next.launch();
    AppModel& model = *next.model();
    EXPECT_EQ(model.options(), options);
    struct {
        AppDelegate& delegate;
        TestPlatform& platform;
    } app{next, platform};

    // "Open Recent" lists the expansion while it exists.
    QMenu* recent = app.delegate.window()->findChild<QMenu*>(QStringLiteral("openRecent"));
    ASSERT_NE(recent, nullptr);
    emit recent->aboutToShow();
    ASSERT_EQ(recent->actions().size(), 1);
    EXPECT_EQ(text(recent->actions()[0]->text()), "Window Kit");
    QApplication::processEvents();
    app.platform.answer(std::nullopt);  // the chooser opened at launch
    recent->actions()[0]->trigger();
    EXPECT_EQ(model.status(), "Reading expansion…");
    app.platform.settle();
    fs::remove_all(kit.root);
    emit recent->aboutToShow();
    ASSERT_EQ(recent->actions().size(), 1);
    EXPECT_FALSE(recent->actions()[0]->isEnabled());  // "No Recent Expansions"

    // The reset puts the defaults back, and they are what the next launch starts with.
    app.delegate.window()->findChild<QAction*>(QStringLiteral("resetTarget"))->trigger();
    EXPECT_EQ(model.options(), Options{});
    EXPECT_EQ(rememberedOptions(), Options{});
}

TEST(Launch, closingWhileBusyStopsTheOperationFirstAndAsksBeforeCancellingAnExport) {
    App app;
    Kit kit;
    app.delegate.launch();
    QApplication::processEvents();
    app.platform.answer(std::nullopt);
    MainWindow* window = app.delegate.window();
    AppModel& model = *app.delegate.model();
    const auto question = [&] { return window->findChild<QMessageBox*>(QStringLiteral("confirmQuit")); };

    // A scan has nothing to lose: closing cancels it, and the window closes once it has stopped.
    model.scan(kit.root);
    ASSERT_TRUE(model.busy());
    EXPECT_FALSE(window->close());
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(question(), nullptr);
    EXPECT_EQ(model.status(), "Cancelling…");
    app.platform.settle();
    QApplication::processEvents();
    EXPECT_FALSE(window->isVisible());
    EXPECT_EQ(model.status(), "Cancelled.");

    // While the output chooser is open, it is answered first: the window stays, nothing is asked.
    window->show();
    model.scan(kit.root);
    app.platform.settle();
    model.create();
    EXPECT_FALSE(window->close());
    EXPECT_FALSE(app.delegate.applicationShouldTerminate());
    QApplication::processEvents();
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(question(), nullptr);
    EXPECT_EQ(app.platform.openChoosers(), 1u);

    // An export asks. Keeping it changes nothing; Quit (Ctrl+Q) asks the same.
    const fs::path parent = kit.temp / "Out";
    fs::create_directories(parent);
    app.platform.answer(parent);
    ASSERT_TRUE(model.exporting());
    for (const bool byQuit : {false, true}) {
        SCOPED_TRACE(byQuit ? "quit" : "close");
        if (byQuit) {
            window->findChild<QAction*>(QStringLiteral("quit"))->trigger();
        } else {
            EXPECT_FALSE(window->close());
        }
        QMessageBox* asked = question();
        ASSERT_NE(asked, nullptr);
        EXPECT_TRUE(asked->isVisible());
        EXPECT_EQ(text(asked->text()), "Cancel the export and quit?");
        EXPECT_EQ(asked->defaultButton(), asked->findChild<QPushButton*>(QStringLiteral("keepExporting")));
        QTest::mouseClick(asked->findChild<QPushButton*>(QStringLiteral("keepExporting")), Qt::LeftButton);
        QApplication::processEvents();
        EXPECT_TRUE(window->isVisible());
        EXPECT_TRUE(model.exporting());
        EXPECT_EQ(model.status(), "Preparing export…");
    }
    // Cancelling it ends the export as Cancel does, then closes the window, leaving the parent empty.
    EXPECT_FALSE(window->close());
    QTest::mouseClick(question()->findChild<QPushButton*>(QStringLiteral("cancelAndQuit")), Qt::LeftButton);
    EXPECT_EQ(model.status(), "Cancelling…");
    EXPECT_TRUE(window->isVisible());
    app.platform.settle();
    QApplication::processEvents();
    EXPECT_FALSE(window->isVisible());
    EXPECT_FALSE(model.exporting());
    EXPECT_EQ(model.status(), "Cancelled. No incomplete export was kept.");
    EXPECT_TRUE(fs::is_empty(parent));

    // An export that ends while the question is up takes the question away; the window stays.
    window->show();
    model.create();
    app.platform.answer(kit.temp / "Out");
    EXPECT_FALSE(window->close());
    ASSERT_NE(question(), nullptr);
    app.platform.settle();
    QApplication::processEvents();
    EXPECT_TRUE(question() == nullptr || !question()->isVisible());
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(model.status().rfind("Created 3 programs in ", 0), 0u) << model.status();
    fs::remove_all(parent);
    fs::create_directories(parent);

    // An export already cancelled with Cancel is let stop: closing asks nothing more.
    model.create();
    app.platform.answer(parent);
    model.cancel();
    EXPECT_FALSE(window->close());
    QApplication::processEvents();
    EXPECT_EQ(question(), nullptr);
    app.platform.settle();
    QApplication::processEvents();
    EXPECT_FALSE(window->isVisible());
    EXPECT_TRUE(fs::is_empty(parent));
}

TEST(Launch, scansAFolderDroppedOntoIt) {
    App app;
    Kit kit;
    app.delegate.launch();
    QApplication::processEvents();
    app.platform.answer(std::nullopt);
    const auto drop = [&](const fs::path& folder) {
        QMimeData mime;
        mime.setUrls({QUrl::fromLocalFile(toQString(folder))});
        // As a drag arrives: entering the window, then dropping.
        QDragEnterEvent enter(QPoint(100, 100), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(app.delegate.window(), &enter);
        QDropEvent event(QPointF(100, 100), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(app.delegate.window(), &event);
    };
    drop(kit.root);
    AppModel& model = *app.delegate.model();
    EXPECT_TRUE(model.busy());
    EXPECT_EQ(model.status(), "Reading expansion…");
    // A second drop while reading is refused.
    drop(kit.temp.path());
    app.platform.settle();
    ASSERT_TRUE(model.expansion().has_value());
    EXPECT_EQ(model.expansion()->title, "Window Kit");
    EXPECT_EQ(app.platform.backgroundTasks(), 0u);
}

}  // namespace
}  // namespace quorvane
