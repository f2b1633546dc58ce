// The window on the offscreen platform, bound to the real application model over the step-by-step
// test platform, with real expansions built in a temporary folder. What each control shows, whether
// it is enabled and visible, is read back from the widgets for every model state that draws a line.

#include "app/AppModel.h"
#include "app/Capacity.h"
#include "app/TestPlatform.h"
#include "app/qt/AppDelegate.h"
#include "app/qt/Application.h"
#include "app/qt/AudioOutput.h"
#include "app/qt/CapacityBar.h"
#include "app/qt/ExpansionView.h"
#include "app/qt/QtText.h"
#include "app/qt/Remembered.h"
#include "app/qt/Segmented.h"
#include "app/qt/StatusText.h"
#include "app/qt/Style.h"
#include "audition/Audition.h"
#include "core/Labels.h"
#include "core/Version.h"
#include "support/Kit.h"
#include "support/Support.h"
#include "support/Wav.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QDropEvent>
#include <QIODevice>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QSettings>
#include <QSignalSpy>
#include <QTest>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextDocumentFragment>
#include <QToolButton>
#include <QUrl>

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace quorvane {
namespace {

namespace fs = std::filesystem;
using test::ensureApplication;
using test::TempDir;
using test::TestPlatform;
namespace fixture = test::kit;
using test::kit::pad;
using test::kit::program;

// An expansion "Window Kit" with four programs, listed in this order:
// - Alpha: kick and snare on A01 and A02; "Gone" on A03 names a sample that does not exist.
// - Big: three long samples that need two 1.44 MB floppy images.
// - Broken: only missing samples, so its reader gives it an error.
// - High: pads 49 and 50 only, which the MPC 500 does not have: unconvertible there.
struct Kit {
    TempDir temp;
    fs::path root = temp / "Window Kit";

    Kit() {
        test::writeFile(root / "Expansion.xml", "<expansion><title>Window Kit</title></expansion>");
        fixture::writeBytes(root / "Samples/kick.wav", fixture::silentWav(4410));
        fixture::writeBytes(root / "Samples/snare.wav", fixture::silentWav(2205, 44100, 2));
        for (const char* name : {"long1", "long2", "long3"})
            fixture::writeBytes(root / "Samples" / (std::string(name) + ".wav"), fixture::silentWav(300000));
        test::writeFile(root / "Alpha.xpm", program("Alpha", pad(1, "kick") + pad(2, "snare") + pad(3, "Gone")));
        test::writeFile(root / "Big.xpm", program("Big", pad(1, "long1") + pad(2, "long2") + pad(3, "long3")));
        test::writeFile(root / "Broken.xpm", program("Broken", pad(1, "Lost") + pad(2, "Missing")));
        test::writeFile(root / "High.xpm", program("High", pad(49, "kick") + pad(50, "snare")));
    }
};

// The model, the view over it and the test platform beneath.
struct Screen {
    Screen() {
        view.resize(820, 700);
        view.show();
    }

    template <typename Widget>
    Widget* find(const char* name) const {
        auto* widget = view.findChild<Widget*>(QString::fromLatin1(name));
        EXPECT_NE(widget, nullptr) << "no widget named " << name;
        return widget;
    }

    // Scans the folder and runs every task until the model rests.
    void open(const fs::path& folder) {
        model.scan(folder);
        platform.settle();
    }

    QList<QWidget*> rows() const { return view.findChildren<QWidget*>(QStringLiteral("row")); }

    TestPlatform platform;
    AppModel model{platform};
    ExpansionView view{model};
};

std::string text(const QString& value) { return toStdString(value); }

std::string shown(const QWidget* widget) { return widget->isVisible() ? "shown" : "hidden"; }

std::string enabled(const QWidget* widget) { return widget->isEnabled() ? "enabled" : "disabled"; }

// A segmented control as "[FILES]|HFE": the checked segment in brackets, then its state.
std::string segments(const Segmented* control) {
    if (!control->isVisible()) return "hidden";
    std::vector<std::string> parts;
    for (const QPushButton* button : control->findChildren<QPushButton*>()) {
        parts.push_back(button->isChecked() ? "[" + text(button->text()) + "]" : text(button->text()));
    }
    std::string result;
    for (const std::string& part : parts) result += (result.empty() ? "" : "|") + part;
    if (!control->isEnabled()) result += " disabled";
    return result;
}

// Everything the window shows that its rules decide, one entry per control.
std::map<std::string, std::string> snapshot(const Screen& s) {
    std::map<std::string, std::string> state;
    const auto* choose = s.find<QPushButton>("choose");
    state["choose"] = text(choose->text()) + " " + enabled(choose);
    state["title"] = text(s.find<QLabel>("expansionTitle")->text());
    state["options"] = enabled(s.find<QWidget>("options"));
    const auto* empty = s.find<QLabel>("emptyList");
    state["list"] = empty->isVisible() ? text(empty->text()) : std::to_string(s.rows().size()) + " rows";
    const auto* progress = s.find<QProgressBar>("progress");
    state["progress"] = !progress->isVisible() ? "hidden" : progress->maximum() == 0 ? "indeterminate" : "determinate";
    const auto* status = s.find<StatusText>("status");
    const bool red = status->color() == style::failure(&s.view);
    state["status"] = text(status->plainText()) + (red ? " (red)" : "");
    state["count"] = text(s.find<QLabel>("programCount")->text());
    const auto* disks = s.find<QLabel>("diskCount");
    state["disks"] = disks->isVisible() ? text(disks->text()) : "hidden";
    state["selectAll"] = enabled(s.find<QPushButton>("selectAll"));
    state["cancel"] = shown(s.find<QPushButton>("cancel"));
    state["reveal"] = shown(s.find<QPushButton>("reveal"));
    state["doIt"] = enabled(s.find<QPushButton>("doIt"));

    state["target"] = text(s.find<QComboBox>("target")->currentText());
    state["format"] = segments(s.find<Segmented>("format"));
    const auto* wav = s.find<QWidget>("wavColumn");
    state["wav"] = wav->isVisible() ? text(wav->findChildren<QLabel*>().front()->text()) + " / " +
                                          text(s.find<QLabel>("wavCaption")->text())
                                    : "hidden";
    state["modded"] = segments(s.find<Segmented>("modded"));
    state["capacity"] = segments(s.find<Segmented>("capacity"));
    state["formatCaption"] = text(s.find<QLabel>("formatCaption")->text());
    state["octave"] = shown(s.find<QCheckBox>("octave"));
    state["audio"] = text(s.find<QLabel>("audioCaption")->text());
    state["columns"] =
        text(s.find<QLabel>("sizeHeading")->text()) + " / " + text(s.find<QLabel>("outputHeading")->text());

    std::string outputs, sizes, checks, infos;
    for (const QWidget* row : s.rows()) {
        const auto sep = [](std::string& to) { to += to.empty() ? "" : " / "; };
        sep(outputs), outputs += text(row->findChild<QLabel*>(QStringLiteral("output"))->text());
        sep(sizes), sizes += text(row->findChild<QLabel*>(QStringLiteral("size"))->text());
        const auto* check = row->findChild<QCheckBox*>(QStringLiteral("convert"));
        sep(checks), checks += std::string(check->isChecked() ? "on" : "off") + (check->isEnabled() ? "" : " disabled");
        sep(infos), infos += text(row->findChild<QLabel*>(QStringLiteral("info"))->text());
    }
    state["outputs"] = outputs;
    state["sizes"] = sizes;
    state["checks"] = checks;
    state["infos"] = infos;
    return state;
}

void expectState(const Screen& s, const std::map<std::string, std::string>& expected) {
    const std::map<std::string, std::string> actual = snapshot(s);
    for (const auto& [key, value] : expected) {
        ASSERT_TRUE(actual.count(key)) << key;
        EXPECT_EQ(actual.at(key), value) << "control: " << key;
    }
}

QPushButton* segment(const Screen& s, const char* control, const char* label) {
    for (QPushButton* button : s.find<Segmented>(control)->findChildren<QPushButton*>()) {
        if (button->text() == QString::fromUtf8(label)) return button;
    }
    ADD_FAILURE() << "no segment " << label << " in " << control;
    return nullptr;
}

// Picks a target in the "Your MPC" menu as the user does, then lets the re-plan finish.
void chooseTarget(Screen& s, int index) {
    emit s.find<QComboBox>("target")->activated(index);
    s.platform.settle();
}

void clickSegment(Screen& s, const char* control, const char* label) {
    if (QPushButton* button = segment(s, control, label)) QTest::mouseClick(button, Qt::LeftButton);
    s.platform.settle();
}

TEST(Window, showsEachModelStateThroughItsControls) {
    ensureApplication();
    Kit kit;
    const std::string initial = "Choose the main folder of an unpacked expansion.";
    struct Case {
        const char* name;
        std::function<void(Screen&)> reach;
        std::map<std::string, std::string> expected;
    };
    const Case cases[] = {
        {"before a folder is chosen",
         [](Screen&) {},
         {{"choose", "Choose Expansion Folder… enabled"},
          {"title", "Choose your expansion"},
          {"options", "disabled"},
          {"list", "Your expansion programs will appear here."},
          {"progress", "hidden"},
          {"status", initial},
          {"count", "0 programs to convert"},
          {"selectAll", "disabled"},
          {"cancel", "hidden"},
          {"reveal", "hidden"},
          {"doIt", "disabled"}}},
        {"while a folder is read",
         [&](Screen& s) { s.model.scan(kit.root); },
         {{"choose", "Choose Expansion Folder… disabled"},
          {"options", "disabled"},
          {"list", "Reading expansion…"},
          {"progress", "indeterminate"},
          {"status", "Reading expansion…"},
          {"cancel", "shown"},
          {"doIt", "disabled"}}},
        {"while the programs are planned",
         [&](Screen& s) {
             s.model.scan(kit.root);
             s.platform.runBackground();
             s.platform.drainMain();
         },
         {{"choose", "Change Expansion… disabled"},
          {"title", "Window Kit"},
          {"options", "disabled"},
          {"list", "Reading expansion…"},
          {"status", "Calculating program sizes and disk parts…"},
          {"cancel", "shown"}}},
        {"ready",
         [&](Screen& s) { s.open(kit.root); },
         {{"choose", "Change Expansion… enabled"},
          {"options", "enabled"},
          {"list", "4 rows"},
          {"progress", "hidden"},
          {"status", "3 of 4 programs available · 1 with missing samples."},
          {"count", "3 programs to convert"},
          {"selectAll", "enabled"},
          {"cancel", "hidden"},
          {"reveal", "hidden"},
          {"doIt", "enabled"},
          {"checks", "on / on / off disabled / on"}}},
        {"nothing selected",
         [&](Screen& s) {
             s.open(kit.root);
             s.model.setSelected({});
         },
         {{"count", "0 programs to convert"}, {"checks", "off / off / off disabled / off"}, {"doIt", "disabled"}}},
        {"the output folder chooser is open",
         [&](Screen& s) {
             s.open(kit.root);
             s.model.create();
         },
         {{"choose", "Change Expansion… disabled"},
          {"options", "disabled"},
          {"list", "4 rows"},
          {"selectAll", "disabled"},
          {"cancel", "hidden"},  // nothing runs: there is nothing to cancel
          {"checks", "on disabled / on disabled / off disabled / on disabled"},
          {"doIt", "disabled"}}},
        {"the scan failed",
         [&](Screen& s) { s.open(kit.temp / "nowhere"); },
         {{"title", "Choose your expansion"},
          {"options", "disabled"},
          {"list", "Your expansion programs will appear here."},
          {"cancel", "hidden"},
          {"doIt", "disabled"}}},
        {"the scan was cancelled",
         [&](Screen& s) {
             s.model.scan(kit.root);
             s.model.cancel();
             s.platform.settle();
         },
         {{"status", "Cancelled. (red)"},
          {"list", "Your expansion programs will appear here."},
          {"progress", "hidden"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Screen s;
        c.reach(s);
        expectState(s, c.expected);
    }
}

TEST(Window, showsTheOptionsAndColumnsOfEachTarget) {
    ensureApplication();
    Kit kit;
    struct Case {
        const char* name;
        std::function<void(Screen&)> reach;
        std::map<std::string, std::string> expected;
    };
    const std::string classicFiles = "All PGM + SND files together in one folder · 32 MB RAM target.";
    const Case cases[] = {
        {"classic, plain files",
         [](Screen&) {},
         {{"target", "MPC 2000 / MPC 2000XL"},
          {"format", "[FILES]|HFE"},
          {"wav", "hidden"},
          {"modded", "[No]|Yes disabled"},
          {"capacity", "[1.44 MB]|4.42 MB disabled"},
          {"formatCaption", classicFiles},
          {"octave", "shown"},
          {"audio", "44.1 kHz · 16-bit SND"},
          {"columns", "PGM + SND / OUTPUT"},
          {"disks", "hidden"},
          {"outputs", "PGM + SND / PGM + SND / Skipped / PGM + SND"}}},
        {"classic, HFE, not modded",
         [](Screen& s) { clickSegment(s, "format", "HFE"); },
         {{"format", "FILES|[HFE]"},
          {"modded", "[No]|Yes"},
          {"capacity", "[1.44 MB]|4.42 MB disabled"},
          {"formatCaption", "Standard 1.44 MB HFE · stock mute targets · up to three disks per program."},
          {"columns", "PGM + SND / DISK PARTS"},
          {"disks", "· 4 HFE files"},
          {"outputs", "Part 1 / Part 1 · Part 2 / Skipped / Part 1"}}},
        {"classic, HFE, modded",
         [](Screen& s) {
             clickSegment(s, "format", "HFE");
             clickSegment(s, "modded", "Yes");
         },
         {{"modded", "No|[Yes]"},
          {"capacity", "[1.44 MB]|4.42 MB"},
          {"formatCaption",
           "MUTE 1–4 enabled. 4.42 MB requires Extended HFE support. Up to three disks per program."}}},
        {"classic, HFE, modded, 4.42 MB: the big program fits one image",
         [](Screen& s) {
             clickSegment(s, "format", "HFE");
             clickSegment(s, "modded", "Yes");
             clickSegment(s, "capacity", "4.42 MB");
         },
         {{"capacity", "1.44 MB|[4.42 MB]"},
          {"disks", "· 3 HFE files"},
          {"outputs", "Part 1 / Part 1 / Skipped / Part 1"}}},
        {"MPC 1000",
         [](Screen& s) { chooseTarget(s, 1); },
         {{"target", "MPC 1000 / MPC 2500"},
          {"format", "[FILES]"},
          {"wav", "128 MB RAM / Native mute groups · PGM + WAV"},
          {"modded", "hidden"},
          {"capacity", "hidden"},
          {"formatCaption", "All PGM + WAV files together in one folder · 128 MB RAM target."},
          {"octave", "hidden"},
          {"audio", "44.1 kHz · 16-bit WAV"},
          {"columns", "PGM + WAV / OUTPUT"},
          {"outputs", "PGM + WAV / PGM + WAV / Skipped / PGM + WAV"}}},
        {"MPC 500 after HFE was picked: plain files, and the high pads program is skipped",
         [](Screen& s) {
             clickSegment(s, "format", "HFE");
             chooseTarget(s, 2);
         },
         {{"target", "MPC 500"},
          {"format", "[FILES]"},
          {"wav", "128 MB RAM / 12 pads × 4 banks · PGM + WAV"},
          {"modded", "hidden"},
          {"capacity", "hidden"},
          {"formatCaption", "All PGM + WAV files together in one folder · 128 MB RAM target."},
          {"disks", "hidden"},
          {"columns", "PGM + WAV / OUTPUT"},
          {"outputs", "PGM + WAV / PGM + WAV / Skipped / Skipped"},
          {"checks", "on / on / off disabled / off disabled"},
          {"count", "2 programs to convert"}}},
        {"back to classic: HFE again, and the high pads program selected again",
         [](Screen& s) {
             clickSegment(s, "format", "HFE");
             chooseTarget(s, 2);
             chooseTarget(s, 0);
         },
         {{"format", "FILES|[HFE]"},
          {"checks", "on / on / off disabled / on"},
          {"outputs", "Part 1 / Part 1 · Part 2 / Skipped / Part 1"}}},
        {"MPC 5000",
         [](Screen& s) { chooseTarget(s, 3); },
         {{"target", "MPC 5000"},
          {"format", "[FILES]"},
          {"wav", "192 MB RAM / Native mute groups · PGM + WAV"},
          {"formatCaption", "All PGM + WAV files together in one folder · 192 MB RAM target."}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Screen s;
        s.open(kit.root);
        c.reach(s);
        expectState(s, c.expected);
    }
}

TEST(Window, showsSizesAndTheMissingSamplesBadge) {
    ensureApplication();
    Kit kit;
    Screen s;
    s.open(kit.root);
    chooseTarget(s, 2);
    const QList<QWidget*> rows = s.rows();
    ASSERT_EQ(rows.size(), 4);
    // A program that fails to read has no size; one the target cannot take keeps its size.
    const std::vector<Planned>& planned = s.model.rows();
    EXPECT_EQ(text(rows[2]->findChild<QLabel*>(QStringLiteral("size"))->text()), "—");
    EXPECT_EQ(text(rows[3]->findChild<QLabel*>(QStringLiteral("size"))->text()), sizeLabel(planned[3].bytes));
    EXPECT_EQ(text(rows[0]->findChild<QLabel*>(QStringLiteral("size"))->text()), sizeLabel(planned[0].bytes));
    EXPECT_EQ(text(rows[2]->findChild<QLabel*>(QStringLiteral("info"))->text()), fixture::noSounds);
    EXPECT_EQ(text(rows[0]->findChild<QLabel*>(QStringLiteral("info"))->text()),
              "2 pads · " + planned[0].program.code + ".PGM");
    EXPECT_EQ(text(rows[3]->findChild<QLabel*>(QStringLiteral("info"))->text()), *planned[3].error);

    const auto* badge = rows[0]->findChild<QPushButton*>(QStringLiteral("badge"));
    ASSERT_TRUE(badge->isVisible());
    EXPECT_EQ(text(badge->text()), planned[0].program.missingSummary());
    EXPECT_EQ(text(badge->toolTip()), planned[0].program.missing.at(0).description());
    EXPECT_FALSE(rows[1]->findChild<QPushButton*>(QStringLiteral("badge"))->isVisible());
    const auto* broken = rows[2]->findChild<QPushButton*>(QStringLiteral("badge"));
    EXPECT_EQ(text(broken->toolTip()),
              planned[2].program.missing.at(0).description() + "\n" + planned[2].program.missing.at(1).description());
}

TEST(Window, opensAndClosesTheDetailsPanel) {
    ensureApplication();
    Kit kit;
    Screen s;
    s.open(kit.root);
    auto* panel = s.find<QWidget>("detailsPanel");
    EXPECT_FALSE(panel->isVisible());

    // A skipped row's Details button still works, and so does the badge of a row with missing samples.
    const QList<QWidget*> rows = s.rows();
    QTest::mouseClick(rows[2]->findChild<QPushButton*>(QStringLiteral("details")), Qt::LeftButton);
    ASSERT_TRUE(s.model.details().has_value());
    EXPECT_TRUE(panel->isVisible());
    EXPECT_EQ(text(s.find<QPlainTextEdit>("detailsText")->toPlainText()), *s.model.details());
    EXPECT_EQ(s.model.details()->substr(0, 7), "Broken\n");

    QTest::mouseClick(s.rows()[0]->findChild<QPushButton*>(QStringLiteral("badge")), Qt::LeftButton);
    EXPECT_EQ(s.model.details()->substr(0, 6), "Alpha\n");
    EXPECT_EQ(text(s.find<QPlainTextEdit>("detailsText")->toPlainText()), *s.model.details());

    const auto* close = s.find<QToolButton>("closeDetails");
    EXPECT_EQ(text(close->toolTip()), "Close details");
    QTest::mouseClick(s.find<QToolButton>("closeDetails"), Qt::LeftButton);
    EXPECT_FALSE(s.model.details().has_value());
    EXPECT_FALSE(panel->isVisible());
}

TEST(Window, writesTheSelectionFromCheckBoxesAndSelectAll) {
    ensureApplication();
    Kit kit;
    Screen s;
    s.open(kit.root);
    const std::string alpha = (fs::canonical(kit.root) / "Alpha.xpm").string();
    auto* check = s.rows()[0]->findChild<QCheckBox*>(QStringLiteral("convert"));
    EXPECT_EQ(text(check->accessibleName()), "Convert Alpha");
    EXPECT_TRUE(check->text().isEmpty());

    // Space toggles the focused check box, as the keyboard user expects.
    check->setFocus();
    QTest::keyClick(check, Qt::Key_Space);
    EXPECT_EQ(s.model.selected().count(alpha), 0u);
    EXPECT_EQ(s.model.selected().size(), 2u);
    EXPECT_FALSE(check->isChecked());
    QTest::mouseClick(check, Qt::LeftButton);
    EXPECT_EQ(s.model.selected().count(alpha), 1u);

    s.model.setSelected({});
    QTest::mouseClick(s.find<QPushButton>("selectAll"), Qt::LeftButton);
    EXPECT_EQ(s.model.selected().size(), 3u);  // every row without an error
    EXPECT_EQ(text(s.find<QLabel>("programCount")->text()), "3 programs to convert");
}

TEST(Window, changesOptionsOnlyWhenTheWholeValueChanges) {
    ensureApplication();
    Kit kit;
    Screen s;
    s.open(kit.root);
    // Picking the segment that is already on changes nothing, so nothing is planned again.
    clickSegment(s, "format", "FILES");
    EXPECT_EQ(s.platform.backgroundTasks(), 0u);
    EXPECT_EQ(s.model.status(), "3 of 4 programs available · 1 with missing samples.");

    QTest::mouseClick(s.find<QCheckBox>("mono"), Qt::LeftButton);
    EXPECT_TRUE(s.model.options().mono);
    EXPECT_TRUE(s.model.busy());  // planning again
    EXPECT_EQ(s.model.status(), "Calculating program sizes and disk parts…");
    s.platform.settle();
    QTest::mouseClick(s.find<QCheckBox>("octave"), Qt::LeftButton);
    EXPECT_TRUE(s.model.options().octaveCompression);
    s.platform.settle();
    // A screen reader reads the same sentence, without the markup that wraps the tooltip.
    EXPECT_EQ(s.find<QCheckBox>("octave")->accessibleDescription(),
              QTextDocumentFragment::fromHtml(s.find<QCheckBox>("octave")->toolTip()).toPlainText());
    EXPECT_EQ(text(QTextDocumentFragment::fromHtml(s.find<QCheckBox>("octave")->toolTip()).toPlainText()),
              "Save audio one octave higher; PGM TUNE −120 restores playback pitch. About 50% smaller for untuned "
              "pads. Lossy; source tuning is baked into audio.");
}

TEST(Window, returnPressesDoItWhileItIsEnabled) {
    ensureApplication();
    Kit kit;
    Screen s;
    // Shortcuts reach only the active window.
    s.view.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&s.view));
    QTest::keyClick(&s.view, Qt::Key_Return);
    EXPECT_TRUE(s.platform.requests.empty());

    s.open(kit.root);
    s.find<QCheckBox>("mono")->setFocus();
    QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : &s.view, Qt::Key_Enter);
    ASSERT_EQ(s.platform.requests.size(), 1u);
    EXPECT_EQ(s.platform.requests[0].purpose, FolderChoice::Purpose::output);
    EXPECT_TRUE(s.model.busy());
    // While busy, Return does nothing more.
    QTest::keyClick(&s.view, Qt::Key_Return);
    EXPECT_EQ(s.platform.requests.size(), 1u);
}

TEST(Window, offersTheExportedFolderUntilTheNextPlan) {
    ensureApplication();
    Kit kit;
    TempDir out;
    Screen s;
    s.open(kit.root);
    QTest::mouseClick(s.find<QPushButton>("doIt"), Qt::LeftButton);
    s.platform.answer(out.path());
    expectState(s, {{"progress", "indeterminate"}, {"status", "Preparing export…"}, {"cancel", "shown"}});
    // The first progress report above zero turns the bar determinate.
    s.platform.runBackground();
    while (s.model.progress() == 0 && s.platform.mainTasks() > 1) s.platform.runMain();
    ASSERT_GT(s.model.progress(), 0);
    ASSERT_TRUE(s.model.busy());
    expectState(s, {{"progress", "determinate"}, {"reveal", "hidden"}});
    s.platform.settle();
    ASSERT_TRUE(s.model.output().has_value()) << s.model.status();
    expectState(s, {{"progress", "hidden"},
                    {"status", "Created 3 programs in " + s.model.output()->filename().string() + "."},
                    {"cancel", "hidden"},
                    {"reveal", "shown"},
                    {"doIt", "enabled"}});

    QTest::mouseClick(s.find<QPushButton>("reveal"), Qt::LeftButton);
    EXPECT_EQ(s.platform.reveals, std::vector<fs::path>{*s.model.output()});
    // Any option change plans again and forgets the export.
    QTest::mouseClick(s.find<QCheckBox>("mono"), Qt::LeftButton);
    s.platform.settle();
    expectState(s, {{"reveal", "hidden"}});
}

TEST(Window, tabReachesEveryEnabledControl) {
    ensureApplication();
    Kit kit;
    Screen s;
    s.open(kit.root);
    clickSegment(s, "format", "HFE");
    clickSegment(s, "modded", "Yes");
    s.view.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&s.view));
    s.find<QPushButton>("choose")->setFocus();

    // One round of Tab: the name of each control that takes the focus, or its parent's for the
    // parts of a segmented control, in the order first reached.
    const auto round = [&] {
        s.find<QPushButton>("choose")->setFocus();
        std::vector<std::string> order;
        for (int i = 0; i < 80; ++i) {
            QWidget* focus = QApplication::focusWidget();
            EXPECT_NE(focus, nullptr);
            if (!focus) break;
            std::string name = text(focus->objectName());
            if (qobject_cast<Segmented*>(focus->parentWidget()))
                name = text(focus->parentWidget()->objectName()) + ":" + text(focus->accessibleName());
            if (std::find(order.begin(), order.end(), name) == order.end()) order.push_back(name);
            QTest::keyClick(focus, Qt::Key_Tab);
        }
        return order;
    };
    // The eye's order: the card, the options from left to right, the rows, the selection buttons,
    // the status line, DO IT. Without an address the mod-pack help is no stop.
    const std::vector<std::string> expected{"choose",     "target",    "format:HFE", "modded:Yes", "capacity:1.44 MB",
                                            "mono",       "octave",    "convert",    "badge",      "details",
                                            "selectNone", "selectAll", "status",     "doIt"};
    EXPECT_EQ(round(), expected);
    // A model change replaces the format segments; they keep their place before DO IT.
    chooseTarget(s, 2);
    chooseTarget(s, 0);
    QApplication::processEvents();  // new segments are shown on the next turn of the event loop
    EXPECT_EQ(round(), expected);
    // Tab stops on the checked segment; the arrow keys pick another one, as in a group of radio buttons.
    QPushButton* checked = segment(s, "capacity", "1.44 MB");
    checked->setFocus();
    QTest::keyClick(checked, Qt::Key_Right);
    s.platform.settle();
    EXPECT_EQ(s.model.options().capacity, "4.42 MB");
    EXPECT_TRUE(segment(s, "capacity", "4.42 MB")->hasFocus());
    // The pane is disabled while the change is planned; the focus comes back where it was.
    auto* mono = s.find<QCheckBox>("mono");
    mono->setFocus();
    QTest::keyClick(mono, Qt::Key_Space);
    EXPECT_FALSE(mono->isEnabled());
    s.platform.settle();
    EXPECT_TRUE(s.model.options().mono);
    EXPECT_TRUE(mono->hasFocus());
    // A scan disables the focused button: the focus waits on Cancel rather than in the status line,
    // where it would look like a text field, and returns to the first control when the scan ends.
    auto* choose = s.find<QPushButton>("choose");
    choose->setFocus();
    s.model.scan(kit.root);
    const auto focused = [] {
        return QApplication::focusWidget() ? text(QApplication::focusWidget()->objectName()) : "none";
    };
    EXPECT_EQ(focused(), "cancel");
    s.platform.settle();
    EXPECT_EQ(focused(), "choose");
}

// The names of the controls a screen reader reaches in the view's accessibility tree that it would
// announce without a name, as "role in object name".
std::vector<std::string> unnamedControls(QWidget* view) {
    const std::set<QAccessible::Role> controls{
        QAccessible::PushButton, QAccessible::CheckBox,    QAccessible::RadioButton,  QAccessible::ComboBox,
        QAccessible::ScrollBar,  QAccessible::ProgressBar, QAccessible::EditableText, QAccessible::List,
        QAccessible::ListItem,   QAccessible::Slider,      QAccessible::SpinBox,      QAccessible::Link};
    std::vector<std::string> unnamed;
    std::function<void(QAccessibleInterface*)> walk = [&](QAccessibleInterface* node) {
        if (!node || node->state().invisible) return;
        if (controls.contains(node->role()) && node->text(QAccessible::Name).trimmed().isEmpty()) {
            // Named after the nearest object with a name: an item's list, a scroll bar's view.
            const QObject* named = node->object() ? node->object() : node->parent()->object();
            while (named && (named->objectName().isEmpty() || named->objectName().startsWith(QStringLiteral("qt_"))))
                named = named->parent();
            unnamed.push_back(std::to_string(node->role()) + " in " + (named ? text(named->objectName()) : "?"));
        }
        for (int i = 0; i < node->childCount(); ++i) walk(node->child(i));
    };
    walk(QAccessible::queryAccessibleInterface(view));
    return unnamed;
}

TEST(Window, everyControlAScreenReaderReachesHasAName) {
    ensureApplication();
    Kit kit;
    Screen s;
    s.open(kit.root);
    // Details open, with its pads, its text and the list scrolled by a bar.
    QTest::mouseClick(s.rows().front()->findChild<QPushButton*>(QStringLiteral("details")), Qt::LeftButton);
    QApplication::processEvents();
    ASSERT_GT(s.find<QListWidget>("pads")->count(), 0);
    EXPECT_EQ(unnamedControls(&s.view), std::vector<std::string>{});
    // A scan under way shows its progress bar and Cancel.
    s.model.scan(kit.root);
    QApplication::processEvents();
    ASSERT_TRUE(s.find<QProgressBar>("progress")->isVisible());
    EXPECT_EQ(unnamedControls(&s.view), std::vector<std::string>{});
    s.platform.settle();
}

// The largest contrast between any pixel of the widget's drawing and the colour at `background`.
double drawnContrast(QWidget* widget, QPoint background = {1, 1}) {
    const QImage image = widget->grab().toImage();
    const QColor behind = image.pixelColor(background);
    double best = 1;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) best = std::max(best, style::contrast(image.pixelColor(x, y), behind));
    }
    return best;
}

QPalette darkPalette() {
    QPalette dark;
    const auto set = [&](QPalette::ColorRole role, QColor color) {
        for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive}) dark.setColor(group, role, color);
    };
    set(QPalette::Window, QColor(42, 42, 42));
    set(QPalette::WindowText, QColor(230, 230, 230));
    set(QPalette::Base, QColor(30, 30, 30));
    set(QPalette::Text, QColor(230, 230, 230));
    set(QPalette::Button, QColor(53, 53, 53));
    set(QPalette::ButtonText, QColor(230, 230, 230));
    set(QPalette::Highlight, QColor(42, 130, 218));
    set(QPalette::HighlightedText, QColor(255, 255, 255));
    set(QPalette::Link, QColor(42, 130, 218));
    for (QPalette::ColorRole role : {QPalette::Midlight, QPalette::Mid, QPalette::Dark})
        dark.setColor(QPalette::Disabled, role, QColor(39, 39, 39));
    dark.setColor(QPalette::Disabled, QPalette::ButtonText, QColor(39, 39, 39));
    return dark;
}

TEST(Window, textsAndDisabledControlsStayReadableInLightAndDarkThemes) {
    ensureApplication();
    Kit kit;
    const QPalette original = QApplication::palette();
    for (const bool dark : {false, true}) {
        SCOPED_TRACE(dark ? "dark" : "light");
        if (dark) QApplication::setPalette(darkPalette());
        {
            Screen s;
            s.open(kit.root);
            // Classic with plain files: the mod-pack and capacity controls are disabled.
            for (const char* control : {"modded", "capacity"}) {
                SCOPED_TRACE(control);
                EXPECT_GE(drawnContrast(s.find<Segmented>(control)->findChildren<QPushButton*>().back()), 3.0);
            }
            QWidget* view = &s.view;
            for (const QColor& color : {style::secondary(view), style::failure(view), style::link(view)}) {
                for (QPalette::ColorRole role : {QPalette::Window, QPalette::Base})
                    EXPECT_GE(style::contrast(color, view->palette().color(role)), 4.5) << text(color.name());
            }
            EXPECT_GE(style::contrast(style::warning(view), view->palette().color(QPalette::Base)), 4.5);
            // Nothing ticked: DO IT and Select None are disabled, their text and outline still visible.
            s.model.setSelected({});
            EXPECT_FALSE(s.find<QPushButton>("doIt")->isEnabled());
            EXPECT_GE(drawnContrast(s.find<QPushButton>("doIt")), 3.0);
            EXPECT_GE(drawnContrast(s.find<QPushButton>("selectNone")), 3.0);
        }
        QApplication::setPalette(original);
    }
}

TEST(Window, statusLineGrowsAndCanBeCopied) {
    ensureApplication();
    StatusText status(nullptr);
    status.setFont(style::font(12));
    status.resize(300, 10);
    const int twoLines = status.height();
    const QString path = QStringLiteral("/media/usb/") + QString(120, QLatin1Char('x'));
    status.show(QStringLiteral("Cannot create the export in “%1”: Read-only file system.").arg(path), Qt::red);
    // A path without spaces breaks anywhere rather than widening the window; every line is shown.
    EXPECT_LE(status.minimumSizeHint().width(), 300);
    EXPECT_GE(status.height(), twoLines + status.fontMetrics().lineSpacing());
    EXPECT_GE(status.height(), static_cast<int>(status.document()->size().height()));
    status.selectAll();
    status.copy();
    EXPECT_EQ(QApplication::clipboard()->text(), status.plainText());
    EXPECT_TRUE(status.textInteractionFlags() & Qt::TextSelectableByKeyboard);
}

TEST(Window, createdStatusLinksTheFolderAndEscapeClosesThenCancels) {
    ensureApplication();
    Kit kit;
    TempDir out;
    Screen s;
    s.open(kit.root);
    s.model.create();
    s.platform.answer(out.path());
    s.platform.settle();
    ASSERT_TRUE(s.model.output().has_value());
    auto* status = s.find<StatusText>("status");
    EXPECT_EQ(text(status->toolTip()), s.model.output()->string());
    const std::string name = s.model.output()->filename().string();
    const QTextCursor link = status->document()->find(toQString(name));
    ASSERT_FALSE(link.isNull());
    EXPECT_EQ(link.charFormat().anchorHref(), QStringLiteral("reveal"));
    emit status->anchorClicked(QUrl(QStringLiteral("reveal")));
    EXPECT_EQ(s.platform.reveals, std::vector<fs::path>{*s.model.output()});
    // When no file manager shows it, the status says where the export is.
    s.platform.failReveal();
    EXPECT_NE(text(status->plainText()).find(s.model.output()->string()), std::string::npos);

    s.view.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&s.view));
    QTest::mouseClick(s.rows()[0]->findChild<QPushButton*>(QStringLiteral("details")), Qt::LeftButton);
    ASSERT_TRUE(s.model.details().has_value());
    QTest::keyClick(&s.view, Qt::Key_Escape);
    EXPECT_FALSE(s.model.details().has_value());
    s.model.scan(kit.root);
    QTest::keyClick(&s.view, Qt::Key_Escape);
    EXPECT_EQ(s.model.status(), "Cancelling…");
    s.platform.settle();
    EXPECT_EQ(s.model.status(), "Cancelled.");
}

TEST(Window, barsShowSampleMemoryAndEachFloppyPart) {
    ensureApplication();
    Kit kit;
    Screen s;
    s.open(kit.root);
    clickSegment(s, "format", "HFE");
    // Big: three mono samples of 300,000 frames, 600,000 bytes of audio each, on two 1.44 MB images.
    QWidget* big = s.rows()[1];
    const auto* memory = big->findChild<CapacityBar*>(QStringLiteral("memoryBar"));
    EXPECT_NEAR(memory->fill(), 3 * 600'000 / (32.0 * 1024 * 1024), 0.002);
    EXPECT_EQ(text(memory->toolTip()), "1.8 MB of 32 MB RAM");
    const QList<CapacityBar*> parts = big->findChildren<CapacityBar*>(QStringLiteral("partBar"));
    ASSERT_EQ(parts.size(), 2);
    const double disk = static_cast<double>(s.model.options().diskBytes());
    EXPECT_NEAR(parts[0]->fill() + parts[1]->fill(), 3 * 600'000 / disk, 0.02);
    for (const CapacityBar* part : parts) EXPECT_LE(part->fill(), 1.0);
    EXPECT_TRUE(text(parts[1]->toolTip()).starts_with("Part 2: "));

    // The bar is drawn to its share: count the columns of the fill colour along its middle.
    auto* wide = const_cast<CapacityBar*>(parts[0]);
    wide->setFixedWidth(200);
    const QImage image = wide->grab().toImage();
    int filled = 0;
    for (int x = 0; x < image.width(); ++x)
        filled += image.pixelColor(x, image.height() / 2) == style::focus(wide) ? 1 : 0;
    EXPECT_NEAR(filled / 200.0, parts[0]->fill(), 0.03);

    EXPECT_EQ(text(s.find<QLabel>("selectionTotal")->text()), selectionTotal(s.model.ready(), s.model.options()));
    EXPECT_TRUE(text(s.find<QLabel>("selectionTotal")->text()).ends_with(" · 4 floppies"));

    // The details panel shows the same bars with their texts.
    QTest::mouseClick(big->findChild<QPushButton*>(QStringLiteral("details")), Qt::LeftButton);
    const QList<CapacityBar*> shown = s.find<QWidget>("detailsBars")->findChildren<CapacityBar*>();
    ASSERT_EQ(shown.size(), 3);
    EXPECT_EQ(shown[0]->fill(), memory->fill());
    EXPECT_EQ(shown[2]->fill(), parts[1]->fill());
}

TEST(Window, rowsTickByNameAndTheListOffersSelectNone) {
    ensureApplication();
    Kit kit;
    Screen s;
    s.open(kit.root);
    QWidget* alpha = s.rows()[0];
    QTest::mouseClick(alpha->findChild<QLabel*>(QStringLiteral("name")), Qt::LeftButton);
    EXPECT_FALSE(alpha->findChild<QCheckBox*>(QStringLiteral("convert"))->isChecked());
    EXPECT_EQ(s.model.selected().size(), 2u);
    // A skipped row's name does not tick it.
    QTest::mouseClick(s.rows()[2]->findChild<QLabel*>(QStringLiteral("name")), Qt::LeftButton);
    EXPECT_EQ(s.model.selected().size(), 2u);
    QTest::mouseClick(s.find<QPushButton>("selectNone"), Qt::LeftButton);
    EXPECT_TRUE(s.model.selected().empty());
    EXPECT_FALSE(s.find<QPushButton>("selectNone")->isEnabled());

    // With nothing convertible, Select All is disabled.
    TempDir broken;
    test::writeFile(broken / "Kit/Broken.xpm", program("Broken", pad(1, "Lost")));
    s.open(broken / "Kit");
    ASSERT_EQ(s.rows().size(), 1);
    EXPECT_FALSE(s.find<QPushButton>("selectAll")->isEnabled());
}

TEST(Window, scanBarCountsProgramsAndALongTitleIsElided) {
    ensureApplication();
    TempDir temp;
    const std::string title(200, 'T');
    test::writeFile(temp / "Kit/Expansion.xml", "<expansion><title>" + title + "</title></expansion>");
    fixture::writeBytes(temp / "Kit/kick.wav", fixture::silentWav(441));
    for (const char* name : {"A", "B", "C", "D"})
        test::writeFile(temp / "Kit" / (std::string(name) + ".xpm"), program(name, pad(1, "kick")));
    Screen s;
    s.model.scan(temp / "Kit");
    s.platform.runBackground();
    s.platform.runMain();  // "Reading 1 of 4: A"
    const auto* progress = s.find<QProgressBar>("progress");
    ASSERT_EQ(s.model.status(), "Reading 1 of 4: A");
    EXPECT_EQ(progress->maximum(), 1000);
    EXPECT_EQ(progress->value(), 250);
    s.platform.settle();

    const auto* shown = s.find<QLabel>("expansionTitle");
    EXPECT_LT(shown->text().size(), 200);
    EXPECT_TRUE(shown->text().endsWith(QChar(0x2026)));
    EXPECT_EQ(text(shown->toolTip()), title);
}

// The delegate with the test platform: launch, menus and the guards against closing while busy.
struct App {
    App() {
        ensureApplication();
        QSettings().clear();
    }
    TestPlatform platform;
    AppDelegate delegate{platform};
};

TEST(Window, launchShowsTheWindowAndOpensTheChooser) {
    App app;
    app.delegate.launch();
    MainWindow* window = app.delegate.window();
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(text(window->windowTitle()), "Quorvane");
    EXPECT_TRUE(window->isVisible());
    // 820 × 700 and at least 780 × 660 of content, as far as the screen's available area allows.
    const QRect available = window->screen()->availableGeometry();
    const int menu = window->menuBar()->sizeHint().height();
    EXPECT_TRUE(available.contains(window->geometry()));
    EXPECT_EQ(window->centralWidget()->size(), QSize(820, 700).boundedTo(available.size() - QSize(8, 40 + menu)));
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
TEST(Window, pageFitsTheWindowsWidthAndScrollsOnlyWhenTooShort) {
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
        {"a short screen with a panel", {780, 500}, true},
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

TEST(Window, launchWithAFolderScansIt) {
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

TEST(Window, menusHoldTheirItemsAndKeys) {
    App app;
    app.delegate.launch();
    const QList<QAction*> menus = app.delegate.window()->menuBar()->actions();
    ASSERT_EQ(menus.size(), 3);
    const auto items = [](const QAction* menu) {
        std::vector<std::string> result;
        for (const QAction* item : menu->menu()->actions()) {
            result.push_back(item->isSeparator() ? "—"
                                                 : text(item->text()) + " [" + text(item->shortcut().toString()) + "]");
        }
        return result;
    };
    EXPECT_EQ(text(menus[1]->text()), "&File");
    EXPECT_EQ(text(menus[2]->text()), "&Edit");
    const auto key = [](QKeySequence::StandardKey standard) { return text(QKeySequence(standard).toString()); };
    EXPECT_EQ(items(menus[0]), (std::vector<std::string>{"About Quorvane []", "—", "Hide Quorvane [Ctrl+M]",
                                                         "Quit Quorvane [" + key(QKeySequence::Quit) + "]"}));
    EXPECT_EQ(items(menus[1]),
              (std::vector<std::string>{"Open Expansion… [" + key(QKeySequence::Open) + "]", "Open Recent []", "—",
                                        "Export… [Ctrl+E]", "—", "Reset Target to Defaults []"}));
    EXPECT_EQ(items(menus[2]), (std::vector<std::string>{"Copy [" + key(QKeySequence::Copy) + "]",
                                                         "Paste [" + key(QKeySequence::Paste) + "]",
                                                         "Select All [" + key(QKeySequence::SelectAll) + "]"}));

    // About shows the version and what the program does; Hide minimises the window.
    const QList<QAction*> application = menus[0]->menu()->actions();
    application[0]->trigger();
    auto* about = app.delegate.window()->findChild<QMessageBox*>();
    ASSERT_NE(about, nullptr);
    EXPECT_TRUE(about->isVisible());
    EXPECT_EQ(text(about->windowTitle()), "About Quorvane");
    EXPECT_EQ(text(about->text()), "Quorvane " + std::string(version));
    EXPECT_FALSE(about->informativeText().isEmpty());
    about->close();
    application[2]->trigger();
    EXPECT_TRUE(app.delegate.window()->isMinimized());
}

TEST(Window, remembersTheTargetAndTheRecentExpansions) {
    Kit kit;
    App first;
    first.delegate.launch(kit.root);
    QApplication::processEvents();
    first.platform.settle();
    Options options;
    options.model = "500";
    options.mono = true;
    options.setFormat("HFE");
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

TEST(Window, modPackHelpWithoutAnAddressIsOnlyATooltip) {
    ensureApplication();
    QSettings().remove(QStringLiteral("links/modPackHelp"));
    Screen s;
    const auto* icon = s.find<QLabel>("moddedHelpIcon");
    EXPECT_TRUE(icon->isVisible());
    EXPECT_EQ(icon->focusPolicy(), Qt::NoFocus);
    EXPECT_EQ(text(icon->toolTip()), "Learn about Selvorn MPC mods");
    EXPECT_FALSE(s.find<QToolButton>("moddedHelp")->isVisible());
}

TEST(Window, refusesToCloseOrQuitWhileBusy) {
    App app;
    Kit kit;
    app.delegate.launch();
    QApplication::processEvents();
    app.platform.answer(std::nullopt);
    MainWindow* window = app.delegate.window();
    AppModel& model = *app.delegate.model();

    model.scan(kit.root);
    ASSERT_TRUE(model.busy());
    EXPECT_FALSE(window->close());
    EXPECT_TRUE(window->isVisible());
    EXPECT_FALSE(app.delegate.applicationShouldTerminate());
    EXPECT_EQ(model.status(), "Reading expansion…");  // the scan goes on, nothing asked
    EXPECT_TRUE(app.platform.requests.size() == 1u);

    // The output chooser counts as busy as well.
    app.platform.settle();
    model.create();
    EXPECT_FALSE(window->close());
    EXPECT_FALSE(app.delegate.applicationShouldTerminate());
    app.platform.answer(std::nullopt);

    EXPECT_TRUE(app.delegate.applicationShouldTerminate());
    EXPECT_TRUE(window->close());
}

TEST(Window, scansAFolderDroppedOntoIt) {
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

// What a fake audio output was given: the source it pulls from while started, and the frames pulled.
struct OutputLog {
    static constexpr int rate = 48000;
    QIODevice* source = nullptr;
    int channels = 0;
    std::function<void()> drained;
    std::vector<std::int16_t> frames;

    // Pulls up to `count` frames as the device would; tells the player when the source ran dry.
    std::size_t pull(std::size_t count) {
        if (!source) return 0;
        std::vector<std::int16_t> buffer(count * static_cast<std::size_t>(channels));
        const qint64 bytes = source->read(reinterpret_cast<char*>(buffer.data()),
                                          static_cast<qint64>(buffer.size() * sizeof(std::int16_t)));
        const auto samples = static_cast<std::size_t>(std::max<qint64>(bytes, 0)) / sizeof(std::int16_t);
        frames.insert(frames.end(), buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(samples));
        if (samples == 0 && drained) drained();
        return samples / static_cast<std::size_t>(channels);
    }
};

class FakeOutput : public AudioOutput {
public:
    explicit FakeOutput(std::shared_ptr<OutputLog> log) : log_(std::move(log)) {}
    int rate() const override { return OutputLog::rate; }
    void start(QIODevice* source, int channels, std::function<void()> drained) override {
        log_->source = source;
        log_->channels = channels;
        log_->drained = std::move(drained);
        log_->frames.clear();
    }
    void stop() override { log_->source = nullptr; }

private:
    std::shared_ptr<OutputLog> log_;
};

// Installs an audio output for the windows made while it lives: the fake, or none at all.
struct InstalledOutput {
    explicit InstalledOutput(std::shared_ptr<OutputLog> log) {
        setAudioOutputFactory([log]() -> std::unique_ptr<AudioOutput> {
            if (!log) return nullptr;
            return std::make_unique<FakeOutput>(log);
        });
    }
    ~InstalledOutput() { setAudioOutputFactory({}); }
};

// The play buttons of the details panel, in list order.
std::vector<QToolButton*> playButtons(const Screen& s) {
    std::vector<QToolButton*> buttons;
    auto* pads = s.find<QListWidget>("pads");
    for (int i = 0; i < pads->count(); ++i)
        buttons.push_back(pads->itemWidget(pads->item(i))->findChild<QToolButton*>(QStringLiteral("play")));
    return buttons;
}

// Opens the details of a row in the active window, where shortcuts such as Escape work.
void openDetails(Screen& s, int row) {
    s.view.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&s.view));
    QTest::mouseClick(s.rows()[row]->findChild<QPushButton*>(QStringLiteral("details")), Qt::LeftButton);
}

TEST(Window, padsInDetailsAreDisabledWithoutAnAudioDevice) {
    ensureApplication();
    InstalledOutput none(nullptr);
    Kit kit;
    Screen s;
    s.open(kit.root);
    openDetails(s, 0);
    const std::vector<QToolButton*> buttons = playButtons(s);
    ASSERT_EQ(buttons.size(), 2u);  // kick and snare; the missing sample has nothing to play
    for (const QToolButton* button : buttons) {
        EXPECT_FALSE(button->isEnabled());
        EXPECT_EQ(text(button->toolTip()), "No audio output device.");
    }
    EXPECT_EQ(segments(s.find<Segmented>("auditionMode")), "Source|[As exported] disabled");
    EXPECT_EQ(text(s.find<Segmented>("auditionMode")->toolTip()), "No audio output device.");
    // Space on the list does nothing, and Escape still closes the panel.
    auto* pads = s.find<QListWidget>("pads");
    pads->setCurrentRow(0);
    QTest::keyClick(pads, Qt::Key_Space);
    QTest::keyClick(&s.view, Qt::Key_Escape);
    EXPECT_FALSE(s.model.details().has_value());
}

TEST(Window, playsAPadAsExportedOrItsSourceUntilStopped) {
    ensureApplication();
    auto log = std::make_shared<OutputLog>();
    InstalledOutput fake(log);
    Kit kit;
    // A stereo sine at 48 kHz: exporting mixes, resamples and dithers it, so the two modes differ.
    std::vector<std::int16_t> sine;
    for (int i = 0; i < 4800; ++i) {
        const auto value = static_cast<std::int16_t>(std::lround(12000 * std::sin(i * 0.05)));
        sine.insert(sine.end(), {value, static_cast<std::int16_t>(-value)});
    }
    fixture::writeBytes(kit.root / "Samples/snare.wav",
                        test::wavBytes({.channels = 2, .sampleRate = 48000, .data = test::pcm16(sine)}));
    Screen s;
    s.open(kit.root);
    QTest::mouseClick(s.find<QCheckBox>("mono"), Qt::LeftButton);
    s.platform.settle();
    openDetails(s, 0);
    const Planned& alpha = s.model.rows()[0];
    const auto snare = std::find_if(alpha.program.sounds.begin(), alpha.program.sounds.end(),
                                    [](const Sound& sound) { return sound.pad == 2; });
    ASSERT_NE(snare, alpha.program.sounds.end());
    // What the output must receive: the core's stream of the pad at the device's rate.
    const auto expected = [&](Audition::Playback playback, std::size_t frames) {
        Audition::Stream stream(std::make_shared<const Audition::Playback>(std::move(playback)), OutputLog::rate);
        std::vector<std::int16_t> samples(frames * static_cast<std::size_t>(stream.channels()));
        samples.resize(stream.read(samples) * static_cast<std::size_t>(stream.channels()));
        return samples;
    };
    const auto play = [&] {
        QTest::mouseClick(playButtons(s)[1], Qt::LeftButton);
        // The playback is computed on a worker thread, then handed to the output.
        QTRY_VERIFY_WITH_TIMEOUT(log->source != nullptr, 10000);
        EXPECT_EQ(text(playButtons(s)[1]->accessibleName()),
                  "Stop " + s.model.options().padMappingLabel(2) + "  snare");
    };

    play();
    EXPECT_EQ(log->channels, 1);
    while (log->pull(1000) > 0) {
    }
    EXPECT_EQ(log->frames, expected(Audition::exported(*snare, s.model.options()), 100000));
    // The one-shot ended: the button offers to play again.
    QTRY_VERIFY(text(playButtons(s)[1]->accessibleName()).rfind("Play ", 0) == 0);

    // A second click stops, and so does Escape, which leaves the panel open.
    play();
    QTest::mouseClick(playButtons(s)[1], Qt::LeftButton);
    EXPECT_EQ(log->source, nullptr);
    play();
    QTest::keyClick(&s.view, Qt::Key_Escape);
    EXPECT_EQ(log->source, nullptr);
    EXPECT_TRUE(s.model.details().has_value());

    // The source, chosen in the two-way control, played with Space on the selected pad.
    clickSegment(s, "auditionMode", "Source");
    auto* pads = s.find<QListWidget>("pads");
    pads->setCurrentRow(1);
    QTest::keyClick(pads, Qt::Key_Space);
    QTRY_VERIFY_WITH_TIMEOUT(log->source != nullptr, 10000);
    EXPECT_EQ(log->channels, 2);
    log->pull(3000);
    EXPECT_EQ(log->frames, expected(Audition::source(*snare), 3000));

    // Changing an option silences the pad.
    QTest::mouseClick(s.find<QCheckBox>("octave"), Qt::LeftButton);
    EXPECT_EQ(log->source, nullptr);
    s.platform.settle();

    // A sample gone since the scan says so beside the choice, and nothing plays.
    fs::remove(kit.root / "Samples/kick.wav");
    if (!s.model.details()) openDetails(s, 0);
    ASSERT_EQ(playButtons(s).size(), 2u);
    QTest::mouseClick(playButtons(s)[0], Qt::LeftButton);
    auto* failure = s.find<QLabel>("auditionFailure");
    QTRY_VERIFY_WITH_TIMEOUT(failure->isVisible(), 10000);
    EXPECT_EQ(text(failure->text()), "Source changed. Choose the expansion folder again.");
    EXPECT_EQ(log->source, nullptr);
    EXPECT_EQ(text(playButtons(s)[0]->accessibleName()).rfind("Play ", 0), 0u);
}

}  // namespace
}  // namespace quorvane
