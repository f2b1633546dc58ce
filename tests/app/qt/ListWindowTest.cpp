// The window with several expansions shown: the heading, a row for each with its cover, title and
// program count, "Convert All…" with progress and Cancel, and how each ended with a link to it.

#include "app/qt/Application.h"
#include "app/qt/QtText.h"
#include "app/qt/Screen.h"
#include "app/qt/Thumbnail.h"
#include "support/Kit.h"

#include <QAction>
#include <QApplication>
#include <QDropEvent>
#include <QLabel>
#include <QMimeData>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QUrl>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace quorvane {
namespace {

namespace fs = std::filesystem;
using test::App;
using test::ensureApplication;
using test::Screen;
using test::TempDir;
using test::text;
namespace fixture = test::kit;

std::vector<std::string> texts(const QList<QLabel*>& labels) {
    std::vector<std::string> out;
    for (const QLabel* label : labels) out.push_back(text(label->text()));
    return out;
}

// Saves what the window shows when QUORVANE_LIST_SHOTS names a folder, to look at by eye.
void keep(Screen& s, const char* name) {
    if (const char* folder = std::getenv("QUORVANE_LIST_SHOTS")) {
        // New rows show once the event loop has run, as it does between two frames of the window.
        QApplication::processEvents();
        s.view.grab().save(QString::fromUtf8(folder) + QStringLiteral("/") + QString::fromLatin1(name));
    }
}

TEST(ListWindow, showsSeveralExpansionsAndConvertsThemAll) {
    ensureApplication();
    TempDir temp;
    fixture::testKit(temp / "Library/A", "Alpha Kit");
    test::writeFile(temp / "Library/B/Expansion.xml", fixture::description("Broken"));
    // A description that is no XML: the list cannot read its title, nor the run the expansion.
    test::writeFile(temp / "Library/C/Expansion.xml", "<expansion><title>Cut");
    fixture::testKit(temp / "Library/D", "Delta Kit");
    fs::create_directories(temp / "Out");

    Screen s({820, 760});
    s.open(temp / "Library");
    EXPECT_TRUE(s.find<QWidget>("expansionList")->isVisible());
    EXPECT_FALSE(s.find<QWidget>("list")->isVisible()) << "the programs' list gives way";
    EXPECT_EQ(text(s.find<QLabel>("expansionListHeading")->text()), "Choose one expansion folder inside this folder.");
    EXPECT_EQ(text(s.find<QLabel>("expansionTitle")->accessibleName()), "Library") << "the folder holding them";
    const auto titleLabels = s.view.findChildren<QLabel*>(QStringLiteral("listedTitle"));
    EXPECT_EQ(texts(titleLabels), (std::vector<std::string>{"Alpha Kit", "Broken", "C", "Delta Kit"}));
    const std::string unreadable =
        "Cannot read XML.\nThe file that could not be read is the expansion\u2019s Expansion.xml.";
    EXPECT_EQ(texts(s.view.findChildren<QLabel*>(QStringLiteral("listedPrograms"))),
              (std::vector<std::string>{"2 programs", "0 programs", unreadable, "2 programs"}));
    EXPECT_EQ(s.view.findChildren<Thumbnail*>(QStringLiteral("listedCover")).size(), 4);
    auto* convert = s.find<QPushButton>("doIt");
    EXPECT_EQ(text(convert->text()), "Convert All\u2026");
    EXPECT_TRUE(convert->isEnabled());
    EXPECT_TRUE(s.find<QWidget>("options")->isEnabled()) << "the target is chosen for all of them";
    keep(s, "list.png");

    convert->click();
    s.platform.answer(temp / "Out");
    s.platform.runBackground();
    for (int i = 0; i < 12; ++i) s.platform.runMain();
    EXPECT_TRUE(s.find<QPushButton>("cancel")->isVisible());
    EXPECT_FALSE(convert->isEnabled());
    EXPECT_GT(s.find<QProgressBar>("progress")->value(), 0);
    keep(s, "converting.png");
    s.platform.settle();

    // How each ended, under its row; the unreadable one's error, shown already, is not repeated.
    EXPECT_EQ(texts(s.view.findChildren<QLabel*>(QStringLiteral("listedOutcome"))),
              (std::vector<std::string>{"Created 2 programs in Alpha-Kit.",
                                        "No XPM or XTD programs found. Choose the main expansion folder.",
                                        "Created 2 programs in Delta-Kit."}));
    EXPECT_EQ(s.model.list()->result->outcomes.at(2).error, unreadable);
    const auto shows = s.view.findChildren<QPushButton*>(QStringLiteral("showListed"));
    ASSERT_EQ(shows.size(), 2);
    EXPECT_EQ(text(shows[0]->accessibleName()), "Show Alpha-Kit in File Manager");
    EXPECT_EQ(text(shows[1]->accessibleName()), "Show Delta-Kit in File Manager");
    shows[1]->click();
    EXPECT_EQ(s.platform.reveals, (std::vector<fs::path>{temp / "Out/Delta-Kit"}));
    EXPECT_TRUE(s.find<QPushButton>("reveal")->isVisible()) << "the summary's folder";
    EXPECT_FALSE(s.find<QPushButton>("printPadSheet")->isVisible()) << "no one expansion to print the pads of";
    keep(s, "done.png");

    // Opening one from the list shows it as if chosen.
    s.view.findChildren<QPushButton*>(QStringLiteral("openListed"))[0]->click();
    s.platform.settle();
    EXPECT_FALSE(s.find<QWidget>("expansionList")->isVisible());
    EXPECT_EQ(s.rows().size(), 2);
}

// A title far wider than the window wraps in its row: every row's buttons stay in sight, before
// and after the run, with no sideways scrolling.
TEST(ListWindow, aLongTitleLeavesEveryRowsButtonsInSight) {
    ensureApplication();
    TempDir temp;
    const std::string longTitle =
        "The Absolutely Enormous Collection Of Vintage Drum Machine Samples Recorded Through Tape Volume Twenty "
        "Seven Deluxe Edition";
    fixture::testKit(temp / "Library/A", longTitle);
    fixture::testKit(temp / "Library/B", "Short");
    fs::create_directories(temp / "Out");
    Screen s({820, 760});
    s.open(temp / "Library");
    const auto inSight = [&](const char* when) {
        SCOPED_TRACE(when);
        // Rows made anew are laid out once the events they posted have run, as between two frames.
        for (int i = 0; i < 3; ++i) QApplication::processEvents();
        auto* scroll = s.find<QWidget>("expansionList")->findChild<QScrollArea*>();
        ASSERT_NE(scroll, nullptr);
        EXPECT_FALSE(scroll->horizontalScrollBar()->isVisible());
        const QRect viewport = scroll->viewport()->rect();
        auto buttons = s.view.findChildren<QPushButton*>(QStringLiteral("openListed"));
        buttons += s.view.findChildren<QPushButton*>(QStringLiteral("showListed"));
        ASSERT_GE(buttons.size(), 2);
        for (const QPushButton* button : buttons) {
            const QRect at(button->mapTo(scroll->viewport(), QPoint(0, 0)), button->size());
            EXPECT_TRUE(viewport.contains(at.topRight())) << text(button->accessibleName());
        }
    };
    inSight("listed");
    s.find<QPushButton>("doIt")->click();
    s.platform.answer(temp / "Out");
    s.platform.settle();
    ASSERT_EQ(s.view.findChildren<QPushButton*>(QStringLiteral("showListed")).size(), 2);
    inSight("converted, with the long folder names");
    keep(s, "long.png");
}

// Folders dropped together are listed as a folder of several is; a drag carrying anything but
// folders is not taken.
TEST(ListWindow, foldersDroppedTogetherAreListed) {
    App app;
    TempDir temp;
    fixture::testKit(temp / "One", "First Kit");
    fixture::testKit(temp / "Two", "Second Kit");
    test::writeFile(temp / "note.txt", "not a folder");
    app.delegate.launch();
    QApplication::processEvents();
    app.platform.answer(std::nullopt);
    const auto drop = [&](const std::vector<fs::path>& items) {
        QMimeData mime;
        QList<QUrl> urls;
        for (const fs::path& item : items) urls.push_back(QUrl::fromLocalFile(toQString(item)));
        mime.setUrls(urls);
        QDragEnterEvent enter(QPoint(100, 100), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(app.delegate.window(), &enter);
        const bool taken = enter.isAccepted();
        QDropEvent event(QPointF(100, 100), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(app.delegate.window(), &event);
        return taken;
    };
    AppModel& model = *app.delegate.model();
    EXPECT_FALSE(drop({temp / "One", temp / "note.txt"}));
    EXPECT_FALSE(model.busy());
    EXPECT_TRUE(drop({temp / "Two", temp / "One"}));
    app.platform.settle();
    ASSERT_TRUE(model.list());
    ASSERT_EQ(model.list()->entries.size(), 2u);
    EXPECT_EQ(model.list()->entries[0].title, "Second Kit");
    EXPECT_EQ(model.list()->entries[1].title, "First Kit");
    EXPECT_FALSE(model.expansion());
    // File › Export… converts them all, as the main button does.
    auto* exportAction = app.delegate.window()->findChild<QAction*>(QStringLiteral("export"));
    ASSERT_NE(exportAction, nullptr);
    ASSERT_TRUE(exportAction->isEnabled());
    exportAction->trigger();
    ASSERT_EQ(app.platform.requests.size(), 2u);
    EXPECT_EQ(app.platform.requests.back().message,
              "One folder for each expansion will be created here, named after it, with a summary of them all.");
}

}  // namespace
}  // namespace quorvane
