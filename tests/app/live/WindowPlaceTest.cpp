// The window under a real X server and window manager: it opens where it was closed, frame and
// all, launch after launch.

#include "app/TestPlatform.h"
#include "app/live/Services.h"
#include "app/qt/AppDelegate.h"
#include "app/qt/Application.h"

#include <QApplication>
#include <QSettings>
#include <QTest>

#include <gtest/gtest.h>

#include <string>
#include <utility>

namespace quorvane {
namespace {

using test::TestPlatform;

std::string shown(const QRect& r) {
    return std::to_string(r.x()) + "," + std::to_string(r.y()) + " " + std::to_string(r.width()) + "×" +
           std::to_string(r.height());
}

// Launches the application, waits until the window manager has framed and placed its window,
// and returns the frame and the content's size as the window manager reports them, after `act`
// has had its turn; then closes the window as a person does.
template <typename Act>
std::pair<QRect, QSize> launchAndClose(Act act) {
    TestPlatform platform;
    AppDelegate delegate(platform);
    delegate.launch();
    MainWindow* window = delegate.window();
    // Framed: the window manager has put its title bar and borders around the content.
    EXPECT_TRUE(
        QTest::qWaitFor([&] { return window->isVisible() && window->frameGeometry() != window->geometry(); }, 10000));
    QTest::qWait(300);
    act(window);
    QTest::qWait(300);
    const std::pair<QRect, QSize> place{window->frameGeometry(), window->size()};
    QApplication::processEvents();
    if (platform.openChoosers() > 0) platform.answer(std::nullopt);
    EXPECT_TRUE(window->close());
    QApplication::processEvents();
    return place;
}

TEST(WindowPlace, theWindowOpensWhereItWasClosedLaunchAfterLaunch) {
    const test::Display& display = test::privateDisplay();
    if (!display.unavailable.empty()) GTEST_SKIP() << "no X server with a window manager: " << display.unavailable;
    qputenv("QT_QPA_PLATFORM", "xcb");
    // The audio test may run in this process too: its server must be up before the first window.
    test::privateSoundServer();
    test::ensureApplication();
    ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"));
    QSettings().clear();

    // The first launch centres the window; the person moves it and makes it a little larger.
    const QPoint chosen(311, 97);
    const auto [first, firstSize] = launchAndClose([&](MainWindow* window) {
        window->resize(window->size() + QSize(40, -60));
        window->move(chosen);
        EXPECT_TRUE(QTest::qWaitFor([&] { return window->frameGeometry().topLeft() == chosen; }, 5000));
    });
    EXPECT_EQ(first.topLeft(), chosen);
    // Every later launch opens it there, at that size, and leaves it there.
    for (int launch = 2; launch <= 4; ++launch) {
        SCOPED_TRACE(launch);
        const auto [frame, size] = launchAndClose([](MainWindow*) {});
        EXPECT_EQ(shown(frame), shown(first));
        EXPECT_EQ(shown(QRect(QPoint(), size)), shown(QRect(QPoint(), firstSize)));
    }
}

}  // namespace
}  // namespace quorvane
