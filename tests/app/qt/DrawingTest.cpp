// How the window draws: once per batch of model changes, the rows of a re-plan with its result, and
// a long list in parts, the rows in view first, on the offscreen platform over the test platform.

#include "app/qt/Application.h"
#include "app/qt/ProgramList.h"
#include "app/qt/RenderBatch.h"
#include "app/qt/Screen.h"
#include "support/Kit.h"
#include "support/Support.h"

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace quorvane {
namespace {

using test::ensureApplication;
using test::Kit;
using test::Screen;
using test::TempDir;
using test::text;
namespace fixture = test::kit;

std::string childText(const QWidget* row, const char* name) {
    return text(row->findChild<QLabel*>(QString::fromLatin1(name))->text());
}

const ProgramList* programList(const Screen& s) {
    for (QWidget* widget : s.view.findChildren<QWidget*>()) {
        if (const auto* list = dynamic_cast<const ProgramList*>(widget)) return list;
    }
    return nullptr;
}

// Runs the event loop until the list has built and drawn every row.
void finishRows(const Screen& s) {
    const ProgramList* list = programList(s);
    ASSERT_NE(list, nullptr);
    for (int turn = 0; turn < 1000 && list->rowsPending(); ++turn) QApplication::processEvents();
    ASSERT_FALSE(list->rowsPending());
    QCoreApplication::sendPostedEvents();  // the last layout
}

TEST(RenderBatch, drawsThePageOnceWhenTheBatchEnds) {
    ensureApplication();
    Kit kit;
    Screen s;
    s.open(kit.root);
    auto* count = s.find<QLabel>("programCount");
    {
        const RenderBatch batch;
        s.model.setSelected({});
        EXPECT_EQ(text(count->text()), "3 programs to convert");
        {
            const RenderBatch inner;
            s.model.setSelected({s.model.rows()[0].id()});
        }
        EXPECT_EQ(text(count->text()), "3 programs to convert");  // only the outermost batch draws
    }
    EXPECT_EQ(text(count->text()), "1 program to convert");
}

TEST(RenderBatch, aReplanShowsItsBusyStateAtOnceAndItsRowsWithTheResultOrAfterAFrame) {
    ensureApplication();
    Kit kit;
    Screen s;
    s.open(kit.root);
    const QWidget* alpha = s.rows()[0];
    const auto* check = alpha->findChild<QCheckBox*>(QStringLiteral("convert"));
    const auto changeFormat = [&](const char* format) {
        const RenderBatch batch;
        Options options = s.model.options();
        options.setFormat(format);
        s.model.setOptions(options);
        s.model.recalculate(false);
    };

    // The result comes before a frame has passed: the rows are drawn once, with it.
    changeFormat("HFE");
    EXPECT_FALSE(s.find<QWidget>("options")->isEnabled());
    EXPECT_EQ(childText(alpha, "output"), "PGM + SND");
    EXPECT_TRUE(check->isEnabled());
    s.platform.settle();
    EXPECT_EQ(childText(alpha, "output"), "Part 1");
    EXPECT_TRUE(check->isEnabled());
    EXPECT_TRUE(s.find<QWidget>("options")->isEnabled());

    // No result within a frame: the rows show that the plan runs, until it is done.
    changeFormat("FILES");
    for (int wait = 0; wait < 500 && check->isEnabled(); ++wait) QTest::qWait(10);
    EXPECT_FALSE(check->isEnabled());
    s.platform.settle();
    EXPECT_EQ(childText(alpha, "output"), "PGM + SND");
    EXPECT_TRUE(check->isEnabled());
}

TEST(LongList, showsTheRowsInViewFirstAndTheRestOnLaterTurns) {
    ensureApplication();
    TempDir temp;
    constexpr int count = 120;
    fixture::writeBytes(temp / "Kit/kick.wav", fixture::silentWav(441));
    for (int i = 1; i <= count; ++i) {
        test::writeFile(temp / fmt::format("Kit/Kit {:03d}.xpm", i),
                        fixture::program(fmt::format("Kit {:03d}", i), fixture::pad(1, "kick")));
    }
    Screen s;
    s.open(temp / "Kit");
    ASSERT_EQ(s.model.rows().size(), static_cast<std::size_t>(count));
    const auto names = [&] {
        std::vector<std::string> shown;
        for (const QWidget* row : s.rows()) shown.push_back(childText(row, "name"));
        return shown;
    };

    // At once: the first rows, more than the list shows, those in view drawn with their programs.
    QCoreApplication::sendPostedEvents();  // the layout, without the next turn's rows
    const QList<QWidget*> first = s.rows();
    ASSERT_LT(first.size(), count);
    const int height = s.find<QScrollArea>("programs")->viewport()->height();
    EXPECT_GT(first.back()->geometry().bottom(), height);
    int inView = 0;
    for (int i = 0; i < first.size() && first[i]->y() < height; ++i, ++inView)
        EXPECT_EQ(names()[static_cast<std::size_t>(i)], fmt::format("Kit {:03d}", i + 1));
    EXPECT_GT(inView, 2);

    // The rest follow, in order, with their state.
    finishRows(s);
    ASSERT_EQ(s.rows().size(), count);
    for (int i = 0; i < count; ++i) {
        const QWidget* row = s.rows()[i];
        EXPECT_EQ(childText(row, "name"), fmt::format("Kit {:03d}", i + 1));
        EXPECT_EQ(childText(row, "info"),
                  "1 pad · " + s.model.rows()[static_cast<std::size_t>(i)].program.code + ".PGM");
        EXPECT_TRUE(row->findChild<QCheckBox*>(QStringLiteral("convert"))->isChecked());
    }

    // Rows built on later turns keep the tab order: every row's check box comes before the status line.
    int checks = 0;
    for (QWidget* at = s.rows()[0]->findChild<QCheckBox*>(QStringLiteral("convert"));
         at && at->objectName() != QStringLiteral("status"); at = at->nextInFocusChain()) {
        if (at->objectName() == QStringLiteral("convert")) ++checks;
    }
    EXPECT_EQ(checks, count);

    // A change: the rows in view show it at once; rows scrolled into view before their turn are drawn
    // then; every row shows it in the end.
    test::clickSegment(s, "format", "HFE");
    EXPECT_EQ(childText(s.rows()[0], "output"), "Part 1");
    QScrollBar* bar = s.find<QScrollArea>("programs")->verticalScrollBar();
    bar->setValue(bar->maximum());
    EXPECT_EQ(childText(s.rows()[count - 1], "output"), "Part 1");
    finishRows(s);
    for (const QWidget* row : s.rows()) EXPECT_EQ(childText(row, "output"), "Part 1");
}

// While a scan reads, its rows show a batch at a time, read-only and unticked, without Details yet,
// under the name and path of the folder read; the rows built stay as more arrive, and the end lists
// every program ticked as a finished scan does, under the expansion's title.
TEST(LongList, aScanShowsItsFirstRowsAndKeepsThemAsMoreArrive) {
    ensureApplication();
    TempDir temp;
    constexpr int count = 120;
    test::writeFile(temp / "Kit/Expansion.xml", "<expansion><title>Long List</title></expansion>");
    fixture::writeBytes(temp / "Kit/kick.wav", fixture::silentWav(441));
    for (int i = 1; i <= count; ++i) {
        test::writeFile(temp / fmt::format("Kit/Kit {:03d}.xpm", i),
                        fixture::program(fmt::format("Kit {:03d}", i), fixture::pad(1, "kick")));
    }
    Screen s;
    s.model.scan(temp / "Kit");
    s.platform.runBackground();
    // Each post as the window runs it: one drawing when it ends.
    const auto runUntil = [&](const std::function<bool()>& done) {
        while (!done() && s.platform.mainTasks() > 0) {
            const RenderBatch batch;
            s.platform.runMain();
        }
        QCoreApplication::sendPostedEvents();
    };
    runUntil([&] { return !s.model.rows().empty(); });
    ASSERT_FALSE(s.model.rows().empty());
    ASSERT_FALSE(s.model.expansion()) << "the rows came with the scan's end, not before it";
    const QList<QWidget*> first = s.rows();
    ASSERT_FALSE(first.empty());
    EXPECT_EQ(childText(first[0], "name"), "Kit 001");
    const auto* check = first[0]->findChild<QCheckBox*>(QStringLiteral("convert"));
    EXPECT_FALSE(check->isEnabled());
    EXPECT_FALSE(check->isChecked());
    EXPECT_FALSE(first[0]->findChild<QPushButton*>(QStringLiteral("details"))->isEnabled());
    EXPECT_EQ(text(s.find<QLabel>("expansionTitle")->text()), "Kit");
    EXPECT_EQ(text(s.find<QLabel>("expansionPath")->text()), (temp / "Kit").string());

    const std::size_t shown = s.model.rows().size();
    runUntil([&] { return s.model.rows().size() > shown || s.model.expansion(); });
    ASSERT_GT(s.model.rows().size(), shown);
    ASSERT_FALSE(s.model.expansion());
    EXPECT_EQ(s.rows().mid(0, first.size()), first) << "the rows built were built again";

    s.platform.settle();
    finishRows(s);
    ASSERT_EQ(s.rows().size(), count);
    for (int i = 0; i < count; ++i) {
        const QWidget* row = s.rows()[i];
        EXPECT_EQ(childText(row, "name"), fmt::format("Kit {:03d}", i + 1));
        EXPECT_TRUE(row->findChild<QCheckBox*>(QStringLiteral("convert"))->isChecked());
        EXPECT_TRUE(row->findChild<QCheckBox*>(QStringLiteral("convert"))->isEnabled());
        EXPECT_TRUE(row->findChild<QPushButton*>(QStringLiteral("details"))->isEnabled());
    }
    EXPECT_EQ(text(s.find<QLabel>("expansionTitle")->text()), "Long List");
}

}  // namespace
}  // namespace quorvane
