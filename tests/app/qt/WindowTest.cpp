// The window on the offscreen platform, bound to the real application model over the step-by-step
// test platform, with real expansions built in a temporary folder. What each control shows, whether
// it is enabled and visible, is read back from the widgets for every model state that draws a line.

#include "app/Capacity.h"
#include "app/qt/Application.h"
#include "app/qt/CapacityBar.h"
#include "app/qt/QtText.h"
#include "app/qt/Screen.h"
#include "app/qt/Segmented.h"
#include "app/qt/StatusText.h"
#include "app/qt/Style.h"
#include "core/Labels.h"
#include "support/Kit.h"
#include "support/Support.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QLabel>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QSettings>
#include <QTest>
#include <QTextCursor>
#include <QTextDocumentFragment>
#include <QToolButton>
#include <QUrl>

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace quorvane {
namespace {

namespace fs = std::filesystem;
using test::chooseTarget;
using test::clickSegment;
using test::enabled;
using test::ensureApplication;
using test::Kit;
using test::Screen;
using test::segment;
using test::segments;
using test::shown;
using test::TempDir;
using test::text;
namespace fixture = test::kit;
using test::kit::pad;
using test::kit::program;

// Everything the window shows that its rules decide, one entry per control.
std::map<std::string, std::string> snapshot(const Screen& s) {
    // The object names below must match those the window gives its widgets. Screen::find() reports
    // a missing one as a test failure. Texts are read even from controls that are not visible,
    // except where a line below tests visibility first.
    std::map<std::string, std::string> state;
    const auto* choose = s.find<QPushButton>("choose");
    state["choose"] = text(choose->text()) + " " + enabled(choose);
    state["title"] = text(s.find<QLabel>("expansionTitle")->text());
    state["options"] = enabled(s.find<QWidget>("options"));
    const auto* empty = s.find<QLabel>("emptyList");
    // The placeholder label and the rows share one entry: a visible label gives its text,
    // otherwise the row count is given, such as "4 rows".
    state["list"] = empty->isVisible() ? text(empty->text()) : std::to_string(s.rows().size()) + " rows";
    const auto* progress = s.find<QProgressBar>("progress");
    // Qt draws a bar whose minimum and maximum are both 0 as a busy indicator, so a maximum of 0
    // stands for "indeterminate".
    state["progress"] = !progress->isVisible() ? "hidden" : progress->maximum() == 0 ? "indeterminate" : "determinate";
    const auto* status = s.find<StatusText>("status");
    // The failure colour is looked up for this view, so the comparison uses the same colour source
    // as the window rather than a fixed value.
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
    // The first label in the column is the memory line. For the MPC 1000 the entry reads "128 MB
    // RAM / Native mute groups · PGM + WAV".
    state["wav"] = wav->isVisible() ? text(wav->findChildren<QLabel*>().front()->text()) + " / " +
                                          text(s.find<QLabel>("wavCaption")->text())
                                    : "hidden";
    // segments() checks visibility itself, so these entries become "hidden" on a target without
    // the control and need no test here.
    state["modded"] = segments(s.find<Segmented>("modded"));
    state["capacity"] = segments(s.find<Segmented>("capacity"));
    state["formatCaption"] = text(s.find<QLabel>("formatCaption")->text());
    state["octave"] = shown(s.find<QCheckBox>("octave"));
    state["audio"] = text(s.find<QLabel>("audioCaption")->text());
    state["columns"] =
        text(s.find<QLabel>("sizeHeading")->text()) + " / " + text(s.find<QLabel>("outputHeading")->text());

    // Each of these strings gathers one column over all rows, from top to bottom, so a single
    // entry checks both the values and their order.
    std::string outputs, sizes, checks, infos;
    for (const QWidget* row : s.rows()) {
        // Puts the separator before every entry but the first. It looks at whether the string is
        // still empty, so it has to run before the row's text is added.
        const auto sep = [](std::string& to) { to += to.empty() ? "" : " / "; };
        sep(outputs), outputs += text(row->findChild<QLabel*>(QStringLiteral("output"))->text());
        sep(sizes), sizes += text(row->findChild<QLabel*>(QStringLiteral("size"))->text());
        const auto* check = row->findChild<QCheckBox*>(QStringLiteral("convert"));
        // Ticked and enabled are recorded separately: a row that cannot be converted reads "off
        // disabled", while one the user has unticked reads "off".
        sep(checks), checks += std::string(check->isChecked() ? "on" : "off") + (check->isEnabled() ? "" : " disabled");
        sep(infos), infos += text(row->findChild<QLabel*>(QStringLiteral("info"))->text());
    }
    state["outputs"] = outputs;
    state["sizes"] = sizes;
    state["checks"] = checks;
    state["infos"] = infos;
    return state;
}

// Compares only the entries named in `expected`, so a case lists just the controls it is about and
// the others may hold anything.
void expectState(const Screen& s, const std::map<std::string, std::string>& expected) {
    const std::map<std::string, std::string> actual = snapshot(s);
    for (const auto& [key, value] : expected) {
        // A key that snapshot() does not produce fails here with its name. Without this check a
        // misspelt key would make at() throw below.
        ASSERT_TRUE(actual.count(key)) << key;
        EXPECT_EQ(actual.at(key), value) << "control: " << key;
    }
}

// Each case brings a new Screen to one state of the model and compares what the controls then
// show. States in the middle of an operation are held by leaving the platform's queued tasks
// unrun, so no timing is involved.
TEST(Window, showsEachModelStateThroughItsControls) {
    ensureApplication();
    Kit kit;
    const std::string initial = "Choose the main folder of an unpacked expansion.";
    struct Case {
        const char* name;
        std::function<void(Screen&)> reach;
        std::map<std::string, std::string> expected;
    };
    // The callbacks capture `kit` by reference. The cases share the one folder on disk, which they
    // read but do not change.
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
          {"title", "Window Kit"},  // the folder's name, until its title is read
          {"options", "disabled"},
          {"list", "Reading expansion…"},
          {"progress", "indeterminate"},
          {"status", "Reading expansion…"},
          {"cancel", "shown"},
          {"doIt", "disabled"}}},
        {"while the programs are planned",
         [&](Screen& s) {
             // Stops between reading and planning. The background step reads the folder and the
             // main steps hand the result to the model, which moves on to planning. That work
             // stays queued, so the planning status can be read at leisure.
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
             // Opening the folder ticks the three convertible programs, so the selection has to be
             // emptied after it. Broken keeps its disabled box: its state comes from its error,
             // not from the selection.
             s.open(kit.root);
             s.model.setSelected({});
         },
         {{"count", "0 programs to convert"}, {"checks", "off / off / off disabled / off"}, {"doIt", "disabled"}}},
        {"the output folder chooser is open",
         [&](Screen& s) {
             // The chooser request is left unanswered, which keeps the model waiting for a folder.
             // The rows and their ticks stay in view but cannot be changed meanwhile.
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
             // The cancel arrives before any of the scan's tasks has run. settle() then works off
             // the queue, and the window must end with no rows and no bar rather than with a
             // half-read expansion.
             s.model.scan(kit.root);
             s.model.cancel();
             s.platform.settle();
         },
         {{"status", "Cancelled."}, {"list", "Your expansion programs will appear here."}, {"progress", "hidden"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new Screen keeps one case's state out of the next. Some cases leave tasks queued when
        // they end. Screen declares the platform, the model and the view in that order, so they
        // are destroyed in reverse and the platform goes last.
        Screen s;
        c.reach(s);
        expectState(s, c.expected);
    }
}

// Each case starts from the opened kit with its default target and changes the options through the
// controls themselves, so the test also covers which choices a click can reach.
TEST(Window, showsTheOptionsAndColumnsOfEachTarget) {
    ensureApplication();
    Kit kit;
    struct Case {
        const char* name;
        std::function<void(Screen&)> reach;
        std::map<std::string, std::string> expected;
    };
    const std::string classicFiles = "All PGM + SND files together in one folder · 32 MB RAM target.";
    // The target indexes follow the menu: 0 is the MPC 2000 / 2000XL, 1 the MPC 1000 / 2500, 2 the
    // MPC 500 and 3 the MPC 5000. HFE counts add up the disk parts of the rows: Alpha 1, Big 2 and
    // High 1 make 4 files. With 4.42 MB images Big needs one, which makes 3.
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
             // HFE has to come first. With plain files the modded control is disabled, and a click
             // on a disabled button does nothing.
             clickSegment(s, "format", "HFE");
             clickSegment(s, "modded", "Yes");
         },
         {{"modded", "No|[Yes]"},
          {"capacity", "[1.44 MB]|4.42 MB"},
          {"formatCaption",
           "MUTE 1–4 enabled. 4.42 MB requires Extended HFE support. Up to three disks per program."}}},
        {"classic, HFE, modded, 4.42 MB: the big program fits one image",
         [](Screen& s) {
             // Each click enables the next control: HFE enables the modded choice, and "Yes" there
             // enables the 4.42 MB segment.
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
             // Twelve pads in four banks are 48 pads, so pads 49 and 50 of High have no place on
             // the MPC 500. Its row turns to "Skipped" and loses its tick, which leaves two
             // programs to convert.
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
             // The MPC 500 offers no HFE, yet the choice must outlast the visit. The same goes for
             // High's tick, which was taken away by the target and not by the user.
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
        // The options are disabled until a folder has been read and planned, so opening comes
        // before the case's own clicks.
        s.open(kit.root);
        c.reach(s);
        expectState(s, c.expected);
    }
}

// The MPC 500 puts both kinds of failure in one list: Broken cannot be read at all, while High
// reads well but does not suit the target.
TEST(Window, showsSizesAndTheMissingSamplesBadge) {
    ensureApplication();
    Kit kit;
    Screen s;
    s.open(kit.root);
    chooseTarget(s, 2);
    // The rows are fetched after the change of target, so these pointers belong to the plan being
    // checked.
    const QList<QWidget*> rows = s.rows();
    // Indexes 0 to 3 are used below, so a wrong count has to end the test here. The order is
    // Alpha, Big, Broken, High.
    ASSERT_EQ(rows.size(), 4);
    // A program that fails to read has no size; one the target cannot take keeps its size.
    const std::vector<Planned>& planned = s.model.rows();
    EXPECT_EQ(text(rows[2]->findChild<QLabel*>(QStringLiteral("size"))->text()), "—");
    EXPECT_EQ(text(rows[3]->findChild<QLabel*>(QStringLiteral("size"))->text()), sizeLabel(planned[3].bytes));
    EXPECT_EQ(text(rows[0]->findChild<QLabel*>(QStringLiteral("size"))->text()), sizeLabel(planned[0].bytes));
    EXPECT_EQ(text(rows[2]->findChild<QLabel*>(QStringLiteral("info"))->text()), fixture::noSounds);
    // A usable row shows its pad count and file name. Alpha counts 2 pads although it has three,
    // because the sample of the third does not exist.
    EXPECT_EQ(text(rows[0]->findChild<QLabel*>(QStringLiteral("info"))->text()),
              "2 pads · " + planned[0].program.code + ".PGM");
    // For a row in error the same label carries the reason instead. Dereferencing the optional
    // relies on High having an error, which the MPC 500 chosen above gives it.
    EXPECT_EQ(text(rows[3]->findChild<QLabel*>(QStringLiteral("info"))->text()), *planned[3].error);

    const auto* badge = rows[0]->findChild<QPushButton*>(QStringLiteral("badge"));
    ASSERT_TRUE(badge->isVisible());
    EXPECT_EQ(text(badge->text()), planned[0].program.missingSummary());
    EXPECT_EQ(text(badge->toolTip()), planned[0].program.missing.at(0).description());
    // Big has all its samples. Its badge widget still exists and is merely hidden, so the lookup
    // returns a real pointer.
    EXPECT_FALSE(rows[1]->findChild<QPushButton*>(QStringLiteral("badge"))->isVisible());
    // Broken lacks two samples, so the tooltip has two lines, in the order of the program's own
    // list of missing samples.
    const auto* broken = rows[2]->findChild<QPushButton*>(QStringLiteral("badge"));
    EXPECT_EQ(text(broken->toolTip()),
              planned[2].program.missing.at(0).description() + "\n" + planned[2].program.missing.at(1).description());
}

TEST(Window, writesTheSelectionFromCheckBoxesAndSelectAll) {
    ensureApplication();
    Kit kit;
    Screen s;
    s.open(kit.root);
    // The selection holds programs by path. The canonical form is needed because a temporary
    // folder may be reached through a symbolic link, and the two spellings would not compare
    // equal.
    const std::string alpha = (fs::canonical(kit.root) / "Alpha.xpm").string();
    auto* check = s.rows()[0]->findChild<QCheckBox*>(QStringLiteral("convert"));
    EXPECT_EQ(text(check->accessibleName()), "Convert Alpha");
    // The box itself shows no text, since the name stands in a label beside it; a screen reader
    // therefore depends on the accessible name checked above.
    EXPECT_TRUE(check->text().isEmpty());

    // Space toggles the focused check box, as the keyboard user expects.
    check->setFocus();
    QTest::keyClick(check, Qt::Key_Space);
    // Three programs start out selected, as Broken never is. Taking Alpha away leaves 2, which
    // also shows that the others were not touched.
    EXPECT_EQ(s.model.selected().count(alpha), 0u);
    EXPECT_EQ(s.model.selected().size(), 2u);
    EXPECT_FALSE(check->isChecked());
    QTest::mouseClick(check, Qt::LeftButton);
    EXPECT_EQ(s.model.selected().count(alpha), 1u);

    // The selection is emptied first, so the 3 counted below can come from the button alone.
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

    // The click is sent directly instead of through a helper that settles the platform, so the
    // planning it starts is still queued and can be observed.
    QTest::mouseClick(s.find<QCheckBox>("mono"), Qt::LeftButton);
    EXPECT_TRUE(s.model.options().mono);
    EXPECT_TRUE(s.model.busy());  // planning again
    EXPECT_EQ(s.model.status(), "Calculating program sizes and disk parts…");
    // The options are disabled while a plan is under way. Without this the click on the octave box
    // would have no effect.
    s.platform.settle();
    QTest::mouseClick(s.find<QCheckBox>("octave"), Qt::LeftButton);
    EXPECT_TRUE(s.model.options().octaveCompression);
    s.platform.settle();
    // A screen reader reads the same sentence, without the markup that wraps the tooltip.
    EXPECT_EQ(s.find<QCheckBox>("octave")->accessibleDescription(),
              QTextDocumentFragment::fromHtml(s.find<QCheckBox>("octave")->toolTip()).toPlainText());
    // The tooltip is HTML. Passing it through a document fragment drops the tags and decodes
    // entities, leaving the sentence itself to compare.
    EXPECT_EQ(text(QTextDocumentFragment::fromHtml(s.find<QCheckBox>("octave")->toolTip()).toPlainText()),
              "Save audio one octave higher; PGM TUNE −120 restores playback pitch. About 50% smaller for untuned "
              "pads. Lossy; source tuning is baked into audio.");
}

TEST(Window, returnPressesTheFocusedButtonElseDoIt) {
    ensureApplication();
    Kit kit;
    Screen s;
    // Shortcuts reach only the active window.
    s.view.activateWindow();
    // Waits in the event loop until the window is active or the wait times out. The key presses
    // below would prove nothing in an inactive window.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&s.view));
    // Before a folder is chosen DO IT is disabled: Return elsewhere does nothing.
    s.find<QWidget>("status")->setFocus();
    QTest::keyClick(&s.view, Qt::Key_Return);
    EXPECT_TRUE(s.platform.requests.empty());

    s.open(kit.root);
    // Remembers the full selection, 3 programs for this kit, so each case can check that it hands
    // the next one the same starting point.
    const std::size_t all = s.model.selected().size();
    struct Case {
        const char* focus;
        Qt::Key key;
        // What the key did: "export chooser", "expansion chooser", "details", "none ticked" or "nothing".
        const char* outcome;
    };
    // The table separates push buttons from choices. A focused button is pressed by Return as well
    // as by Space, whereas a check box or a segment leaves Return to DO IT.
    const Case cases[] = {
        {"selectNone", Qt::Key_Return, "none ticked"},
        {"selectNone", Qt::Key_Space, "none ticked"},
        {"details", Qt::Key_Return, "details"},
        {"choose", Qt::Key_Return, "expansion chooser"},
        {"doIt", Qt::Key_Space, "export chooser"},
        // A choice has no action of its own: Return goes on to DO IT.
        {"mono", Qt::Key_Enter, "export chooser"},
        {"format", Qt::Key_Return, "export chooser"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.focus) + (c.key == Qt::Key_Space ? " Space" : " Return"));
        // Clears the traces of the case before. The outcome is read from the first request and
        // from the open details, so leftovers of either would be taken for this case's result.
        s.platform.requests.clear();
        s.model.setDetails(std::nullopt);
        // Two names need their own lookup: "details" exists once in each row, and "format" is a
        // container whose segments take the focus. The name is wrapped in std::string so that ==
        // compares characters and not pointers.
        QWidget* focus = c.focus == std::string("details") ? s.rows()[0]->findChild<QWidget*>(QStringLiteral("details"))
                         : c.focus == std::string("format") ? segment(s, "format", "FILES")
                                                            : s.find<QWidget>(c.focus);
        focus->setFocus();
        QTest::keyClick(focus, c.key);
        // The outcome is worked out from what changed in the model or the platform: a folder
        // request, then open details, then an empty selection. "nothing" is left when none of
        // these happened, and a mismatch prints both words.
        std::string outcome = "nothing";
        if (!s.platform.requests.empty()) {
            outcome = s.platform.requests[0].purpose == FolderChoice::Purpose::output ? "export chooser"
                                                                                      : "expansion chooser";
            // Dismisses the chooser. An open one keeps the model busy, and the next case's key
            // would then find disabled controls.
            s.platform.answer(std::nullopt);
        } else if (s.model.details()) {
            outcome = "details";
        } else if (s.model.selected().empty()) {
            outcome = "none ticked";
        }
        EXPECT_EQ(outcome, c.outcome);
        s.platform.settle();
        // Restores the full selection. "selectNone" is disabled when nothing is ticked and DO IT
        // needs at least one program, so either case would fail after an emptied selection.
        s.model.setSelected({});
        QTest::mouseClick(s.find<QPushButton>("selectAll"), Qt::LeftButton);
        ASSERT_EQ(s.model.selected().size(), all);
    }

    // While busy, Return does nothing more.
    s.platform.requests.clear();
    // The open chooser is enough to make the model busy, with no task running. It is the one
    // request counted below; a second would mean that Return had started another export.
    s.model.create();
    ASSERT_TRUE(s.model.busy());
    s.find<QCheckBox>("mono")->setFocus();
    QTest::keyClick(&s.view, Qt::Key_Return);
    EXPECT_EQ(s.platform.requests.size(), 1u);
    s.platform.answer(std::nullopt);
}

// Every option control changes the options however it is changed: here as a screen reader does,
// through each control's toggle action, and the export then writes what the controls show.
TEST(Window, optionControlsToggledByAScreenReaderChangeTheOptionsAndTheExport) {
    ensureApplication();
    Kit kit;
    TempDir out;
    Screen s;
    s.open(kit.root);
    // Works a control through its accessibility interface, with no mouse or key event. The
    // assertions return from the lambda only. settle() is needed after each toggle because the
    // change starts a plan, during which the options are disabled.
    const auto toggle = [&](QWidget* control) {
        QAccessibleInterface* node = QAccessible::queryAccessibleInterface(control);
        ASSERT_TRUE(node && node->actionInterface());
        ASSERT_TRUE(node->actionInterface()->actionNames().contains(QAccessibleActionInterface::toggleAction()));
        node->actionInterface()->doAction(QAccessibleActionInterface::toggleAction());
        s.platform.settle();
    };
    struct Case {
        const char* name;
        // A function rather than a pointer: segments can be replaced when the options change, so
        // the widget is looked up each time it is needed.
        std::function<QWidget*()> control;
        std::function<bool(const Options&)> holds;
    };
    // The order matters. "modded" becomes available with HFE, and 4.42 MB becomes available with
    // "modded", so each case builds on the ones before it.
    const Case cases[] = {
        {"mono", [&] { return s.find<QWidget>("mono"); }, [](const Options& o) { return o.mono; }},
        {"octave", [&] { return s.find<QWidget>("octave"); }, [](const Options& o) { return o.octaveCompression; }},
        {"HFE", [&] { return segment(s, "format", "HFE"); }, [](const Options& o) { return o.hfe(); }},
        {"modded", [&] { return segment(s, "modded", "Yes"); }, [](const Options& o) { return o.modded; }},
        {"4.42 MB", [&] { return segment(s, "capacity", "4.42 MB"); },
         [](const Options& o) { return o.capacity == "4.42 MB"; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Checking that the option is off beforehand shows that the toggle below is what turned it
        // on.
        EXPECT_FALSE(c.holds(s.model.options()));
        toggle(c.control());
        EXPECT_TRUE(c.holds(s.model.options()));
        // QAbstractButton is the common base of check boxes and push buttons, so one check serves
        // both. The control is looked up again because the plan has run in between.
        EXPECT_TRUE(qobject_cast<QAbstractButton*>(c.control())->isChecked());
    }
    // Nothing toggled back on its own when the window showed the new options.
    for (const Case& c : cases) EXPECT_TRUE(c.holds(s.model.options())) << c.name;
    // A second toggle has to turn the option off again; an action that can merely switch on would
    // pass everything above.
    toggle(s.find<QWidget>("mono"));
    EXPECT_FALSE(s.model.options().mono);

    // The export writes floppy images, as the checked segment says.
    s.model.create();
    // Answering the chooser names the destination, and settle() then runs the export to its end.
    s.platform.answer(out.path());
    s.platform.settle();
    ASSERT_TRUE(s.model.output().has_value()) << s.model.status();
    std::set<std::string> kinds;
    // Collects the distinct extensions of the export folder's direct entries. Case counts in the
    // comparison: ".hfe" is lower case, ".PGM" and ".SND" are upper case.
    for (const auto& entry : fs::directory_iterator(*s.model.output())) kinds.insert(entry.path().extension().string());
    EXPECT_TRUE(kinds.contains(".hfe"));
    EXPECT_FALSE(kinds.contains(".PGM") || kinds.contains(".SND"));
}

TEST(Window, offersTheExportedFolderUntilTheNextPlan) {
    ensureApplication();
    Kit kit;
    TempDir out;
    Screen s;
    s.open(kit.root);
    // The click opens the folder chooser and the answer starts the export. None of its work has
    // run at the next check, so progress is still 0 and the bar is indeterminate.
    QTest::mouseClick(s.find<QPushButton>("doIt"), Qt::LeftButton);
    s.platform.answer(out.path());
    expectState(s, {{"progress", "indeterminate"}, {"status", "Preparing export…"}, {"cancel", "shown"}});
    // The first progress report above zero turns the bar determinate.
    s.platform.runBackground();
    while (s.model.progress() == 0 && s.platform.mainTasks() > 1) s.platform.runMain();
    // The loop runs one main task at a time and stops at the first progress above 0. It also
    // leaves at least one task queued, so the report that ends the export is not delivered and the
    // model is still busy here.
    ASSERT_GT(s.model.progress(), 0);
    ASSERT_TRUE(s.model.busy());
    expectState(s, {{"progress", "determinate"}, {"reveal", "hidden"}});
    s.platform.settle();
    ASSERT_TRUE(s.model.output().has_value()) << s.model.status();
    // Three programs are written: Alpha, Big and High. The status names the export folder without
    // its path, so the expected text is built from the last part of the output path.
    expectState(s, {{"progress", "hidden"},
                    {"status", "Created 3 programs in " + s.model.output()->filename().string() + "."},
                    {"cancel", "hidden"},
                    {"reveal", "shown"},
                    {"doIt", "enabled"}});

    QTest::mouseClick(s.find<QPushButton>("reveal"), Qt::LeftButton);
    // Comparing the whole list shows that the folder was revealed exactly once as well as that it
    // was the right one.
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
    // HFE and "Yes" enable all three segmented controls, so each of them should be a Tab stop in
    // the round below.
    clickSegment(s, "format", "HFE");
    clickSegment(s, "modded", "Yes");
    s.view.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&s.view));
    s.find<QPushButton>("choose")->setFocus();

    // One round of Tab: the name of each control that takes the focus, or its parent's for the
    // parts of a segmented control, in the order first reached.
    const auto round = [&] {
        // Every round starts from the same control, which makes the orders of two rounds
        // comparable.
        s.find<QPushButton>("choose")->setFocus();
        std::vector<std::string> order;
        // Eighty steps are more than one full round of this window needs. Going round again is
        // harmless, because names already seen are not added.
        for (int i = 0; i < 80; ++i) {
            QWidget* focus = QApplication::focusWidget();
            EXPECT_NE(focus, nullptr);
            if (!focus) break;
            std::string name = text(focus->objectName());
            // A segment is reported through its group, as in "format:HFE". That shows which
            // segment of the group Tab stops on as well as the group itself.
            if (qobject_cast<Segmented*>(focus->parentWidget()))
                name = text(focus->parentWidget()->objectName()) + ":" + text(focus->accessibleName());
            // Keeps the first arrival only. The rows share their object names, so "convert" and
            // "details" appear once however many rows are visited, and "badge" stands where the
            // first row with one puts it.
            if (std::find(order.begin(), order.end(), name) == order.end()) order.push_back(name);
            QTest::keyClick(focus, Qt::Key_Tab);
        }
        return order;
    };
    // The eye's order: the card, the options from left to right, the selection buttons over the
    // list, the rows, the status line, DO IT. Without an address the mod-pack help is no stop.
    const std::vector<std::string> expected{"choose",           "target", "memory",  "format:HFE", "modded:Yes",
                                            "capacity:1.44 MB", "mono",   "octave",  "selectNone", "selectAll",
                                            "convert",          "badge",  "details", "status",     "doIt"};
    EXPECT_EQ(round(), expected);
    // A model change replaces the format segments; they keep their place before DO IT.
    chooseTarget(s, 2);
    // Going to the MPC 500 and back replaces the segments twice. HFE and "modded" are kept through
    // the change, so the same order is expected again.
    chooseTarget(s, 0);
    QApplication::processEvents();  // new segments are shown on the next turn of the event loop
    EXPECT_EQ(round(), expected);
    // Tab stops on the checked segment; the arrow keys pick another one, as in a group of radio buttons.
    QPushButton* checked = segment(s, "capacity", "1.44 MB");
    checked->setFocus();
    QTest::keyClick(checked, Qt::Key_Right);
    s.platform.settle();
    EXPECT_EQ(s.model.options().capacity, "4.42 MB");
    // The segment is looked up anew, because the focus has to be on the one that is now checked
    // and not on the widget the key was sent to.
    EXPECT_TRUE(segment(s, "capacity", "4.42 MB")->hasFocus());
    // The pane is disabled while the change is planned; the focus comes back where it was.
    auto* mono = s.find<QCheckBox>("mono");
    mono->setFocus();
    QTest::keyClick(mono, Qt::Key_Space);
    // The plan is still queued here, so this catches the moment at which the box cannot hold the
    // focus. The checks after settle() then show that it got the focus back.
    EXPECT_FALSE(mono->isEnabled());
    s.platform.settle();
    EXPECT_TRUE(s.model.options().mono);
    EXPECT_TRUE(mono->hasFocus());
    // A scan disables the focused button: the focus waits on Cancel rather than in the status line,
    // where it would look like a text field, and returns to the first control when the scan ends.
    auto* choose = s.find<QPushButton>("choose");
    choose->setFocus();
    s.model.scan(kit.root);
    // focusWidget() is null when nothing has the focus. "none" keeps the comparison readable in
    // that case.
    const auto focused = [] {
        return QApplication::focusWidget() ? text(QApplication::focusWidget()->objectName()) : "none";
    };
    EXPECT_EQ(focused(), "cancel");
    s.platform.settle();
    EXPECT_EQ(focused(), "choose");
    // An export started from DO IT gives the focus back to DO IT when it ends.
    TempDir out;
    auto* doIt = s.find<QPushButton>("doIt");
    doIt->setFocus();
    // Space opens the chooser, and the export follows the answer. DO IT is disabled through both,
    // so the focus has to be given back after two busy stages.
    QTest::keyClick(doIt, Qt::Key_Space);
    s.platform.answer(out.path());
    s.platform.settle();
    ASSERT_TRUE(s.model.output().has_value()) << s.model.status();
    EXPECT_EQ(focused(), "doIt");
}

// The names of the controls a screen reader reaches in the view's accessibility tree that it would
// announce without a name, as "role in object name".
std::vector<std::string> unnamedControls(QWidget* view) {
    // The roles a user can operate or read a value from. Plain text and containers are left out,
    // since an unnamed layout widget is no obstacle.
    const std::set<QAccessible::Role> controls{
        QAccessible::PushButton, QAccessible::CheckBox,    QAccessible::RadioButton,  QAccessible::ComboBox,
        QAccessible::ScrollBar,  QAccessible::ProgressBar, QAccessible::EditableText, QAccessible::List,
        QAccessible::ListItem,   QAccessible::Slider,      QAccessible::SpinBox,      QAccessible::Link};
    std::vector<std::string> unnamed;
    // A std::function, because the lambda has to call itself for the children.
    std::function<void(QAccessibleInterface*)> walk = [&](QAccessibleInterface* node) {
        // Leaving at an invisible node skips everything below it too, so a hidden panel is not
        // reported until a test opens it.
        if (!node || node->state().invisible) return;
        // A name made of spaces counts as missing, as there would be nothing to read out.
        if (controls.contains(node->role()) && node->text(QAccessible::Name).trimmed().isEmpty()) {
            // Named after the nearest object with a name: an item's list, a scroll bar's view.
            const QObject* named = node->object() ? node->object() : node->parent()->object();
            // Objects whose names start with "qt_" are Qt's own inner parts, such as a scroll
            // area's viewport. Climbing past them and past unnamed objects reaches a name that can
            // be found in the window's code.
            while (named && (named->objectName().isEmpty() || named->objectName().startsWith(QStringLiteral("qt_"))))
                named = named->parent();
            // The role is printed as its number in Qt's enumeration: an unnamed item of the pad
            // list would read "34 in pads".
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
    // Lets the newly opened panel be laid out, so that its contents and scroll bars are in their
    // final state when the tree is walked.
    QApplication::processEvents();
    // Without pads the walk would meet no list items, and an empty result would say nothing about
    // them.
    ASSERT_GT(s.find<QListWidget>("pads")->count(), 0);
    // Comparing with an empty vector makes a failure print the offending entries, which a plain
    // empty() check would not.
    EXPECT_EQ(unnamedControls(&s.view), std::vector<std::string>{});
    // A scan under way shows its progress bar and Cancel.
    s.model.scan(kit.root);
    QApplication::processEvents();
    // The walk passes over invisible nodes, so the bar has to be on screen for its name to be
    // checked at all.
    ASSERT_TRUE(s.find<QProgressBar>("progress")->isVisible());
    EXPECT_EQ(unnamedControls(&s.view), std::vector<std::string>{});
    s.platform.settle();
}

TEST(Window, statusLineGrowsAndCanBeCopied) {
    ensureApplication();
    // The widget stands alone, without a window or a model, so nothing else influences its size.
    StatusText status(nullptr);
    status.setFont(style::font(12));
    status.resize(300, 10);
    // The height of the empty line at a width of 300 is the base that the longer message is
    // measured against.
    const int twoLines = status.height();
    // The path has 131 characters and no space, so breaking at words alone could not fit it into
    // 300 pixels.
    const QString path = QStringLiteral("/media/usb/") + QString(120, QLatin1Char('x'));
    status.show(QStringLiteral("Cannot create the export in “%1”: Read-only file system.").arg(path), Qt::red);
    // A path without spaces breaks anywhere rather than widening the window; every line is shown.
    EXPECT_LE(status.minimumSizeHint().width(), 300);
    EXPECT_GE(status.height(), twoLines + status.fontMetrics().lineSpacing());
    // The document's height covers all of its wrapped lines. A widget at least that tall cuts none
    // of them off.
    EXPECT_GE(status.height(), static_cast<int>(status.document()->size().height()));
    status.selectAll();
    status.copy();
    // The copied text has to equal the message itself: breaks made for display must not turn up in
    // a path that someone pastes elsewhere.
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
    // The status text names the folder alone, so the tooltip is where the full path can be read.
    EXPECT_EQ(text(status->toolTip()), s.model.output()->string());
    const std::string name = s.model.output()->filename().string();
    // find() gives a null cursor when the name is absent, hence the assertion. On success the
    // cursor stands at the end of the match, so charFormat() describes the last character of the
    // folder's name.
    const QTextCursor link = status->document()->find(toQString(name));
    ASSERT_FALSE(link.isNull());
    EXPECT_EQ(link.charFormat().anchorHref(), QStringLiteral("reveal"));
    // Emitting the signal stands in for a click, whose position would depend on fonts and
    // wrapping. The link's target is the word "reveal", not the folder's address.
    emit status->anchorClicked(QUrl(QStringLiteral("reveal")));
    EXPECT_EQ(s.platform.reveals, std::vector<fs::path>{*s.model.output()});
    // When no file manager shows it, the status says where the export is.
    s.platform.failReveal();
    // The full path must now be part of the text itself.
    EXPECT_NE(text(status->plainText()).find(s.model.output()->string()), std::string::npos);

    s.view.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&s.view));
    QTest::mouseClick(s.rows()[0]->findChild<QPushButton*>(QStringLiteral("details")), Qt::LeftButton);
    ASSERT_TRUE(s.model.details().has_value());
    // The model is idle here, so Escape has the open details to close. The scan below is started
    // afterwards, so the second Escape meets a busy model with no details open.
    QTest::keyClick(&s.view, Qt::Key_Escape);
    EXPECT_FALSE(s.model.details().has_value());
    s.model.scan(kit.root);
    QTest::keyClick(&s.view, Qt::Key_Escape);
    // Cancelling is a request at first: the tasks are still queued, so the intermediate status can
    // be seen. It becomes "Cancelled." once they have run.
    EXPECT_EQ(s.model.status(), "Cancelling…");
    s.platform.settle();
    EXPECT_EQ(s.model.status(), "Cancelled.");
}

TEST(Window, rowsTickByNameAndTheListOffersSelectNone) {
    ensureApplication();
    Kit kit;
    Screen s;
    s.open(kit.root);
    QWidget* alpha = s.rows()[0];
    // The click goes to the label, not to the box, so the row itself has to pass it on. One of the
    // three selected programs drops out.
    QTest::mouseClick(alpha->findChild<QLabel*>(QStringLiteral("name")), Qt::LeftButton);
    EXPECT_FALSE(alpha->findChild<QCheckBox*>(QStringLiteral("convert"))->isChecked());
    EXPECT_EQ(s.model.selected().size(), 2u);
    // A skipped row's name does not tick it.
    QTest::mouseClick(s.rows()[2]->findChild<QLabel*>(QStringLiteral("name")), Qt::LeftButton);
    EXPECT_EQ(s.model.selected().size(), 2u);
    // One program, one pad: singular.
    s.model.setSelected({s.model.rows()[3].id()});
    EXPECT_EQ(text(s.find<QLabel>("programCount")->text()), "1 program to convert");
    QTest::mouseClick(s.find<QPushButton>("selectNone"), Qt::LeftButton);
    EXPECT_TRUE(s.model.selected().empty());
    // With nothing ticked there is nothing left to clear, so the button disables itself.
    EXPECT_FALSE(s.find<QPushButton>("selectNone")->isEnabled());

    // With nothing convertible, Select All is disabled.
    TempDir broken;
    // This kit has no Expansion.xml and a single program whose sample is missing, so its row
    // cannot be ticked.
    test::writeFile(broken / "Kit/Broken.xpm", program("Broken", pad(1, "Lost")));
    // A second folder is opened in the same window; the single row asserted next shows that the
    // old list of four was replaced.
    s.open(broken / "Kit");
    ASSERT_EQ(s.rows().size(), 1);
    EXPECT_FALSE(s.find<QPushButton>("selectAll")->isEnabled());
}

TEST(Window, scanBarCountsProgramsAndALongTitleIsElided) {
    ensureApplication();
    TempDir temp;
    const std::string title(200, 'T');
    test::writeFile(temp / "Kit/Expansion.xml", "<expansion><title>" + title + "</title></expansion>");
    // A hundredth of a second at 44.1 kHz: the sample has to exist, but its length plays no part
    // here.
    fixture::writeBytes(temp / "Kit/kick.wav", fixture::silentWav(441));
    for (const char* name : {"A", "B", "C", "D"})
        test::writeFile(temp / "Kit" / (std::string(name) + ".xpm"), program(name, pad(1, "kick")));
    Screen s;
    s.model.scan(temp / "Kit");
    // The background work queues its reports for the main thread. Running one main task delivers
    // just the first of them and holds the bar there.
    s.platform.runBackground();
    s.platform.runMain();  // "Reading 1 of 4: A"
    const auto* progress = s.find<QProgressBar>("progress");
    ASSERT_EQ(s.model.status(), "Reading 1 of 4: A");
    EXPECT_EQ(progress->maximum(), 1000);
    // One program of four is 1/4 of the maximum of 1000, which gives 250.
    EXPECT_EQ(progress->value(), 250);
    s.platform.settle();

    const auto* shown = s.find<QLabel>("expansionTitle");
    // The label keeps a shortened text ending in an ellipsis, U+2026, while the tooltip still has
    // all 200 letters.
    EXPECT_LT(shown->text().size(), 200);
    EXPECT_TRUE(shown->text().endsWith(QChar(0x2026)));
    EXPECT_EQ(text(shown->toolTip()), title);
}

TEST(Window, modPackHelpWithoutAnAddressIsOnlyATooltip) {
    ensureApplication();
    // The setting is removed before the Screen is built, so the window starts without an address
    // even if an earlier test stored one.
    QSettings().remove(QStringLiteral("links/modPackHelp"));
    Screen s;
    const auto* icon = s.find<QLabel>("moddedHelpIcon");
    EXPECT_TRUE(icon->isVisible());
    EXPECT_EQ(icon->focusPolicy(), Qt::NoFocus);
    // It explains, rather than inviting a click that leads nowhere.
    EXPECT_EQ(text(icon->toolTip()),
              "The Selvorn mod pack gives the MPC 2000 / MPC 2000XL mute targets 1–4 and 4.42 MB floppy images.");
    // An arrow instead of a pointing hand, in keeping with the missing focus stop: neither mouse
    // nor keyboard suggests an action.
    EXPECT_EQ(icon->cursor().shape(), Qt::ArrowCursor);
    // The button and the icon are alternatives, and without an address the icon is the one on
    // show.
    EXPECT_FALSE(s.find<QToolButton>("moddedHelp")->isVisible());
}

// A long name is elided in the middle, whole in its tooltip and for a screen reader; the size and
// output columns keep their places.
TEST(Window, longNamesAreElidedAndTheColumnsKeepTheirWidths) {
    ensureApplication();
    TempDir temp;
    // The name has 128 characters, with different letters at its two ends, so the shortened text
    // reveals which parts were kept.
    const std::string name = std::string(60, 'L') + " middle " + std::string(60, 'R');
    fixture::writeBytes(temp / "Kit/kick.wav", fixture::silentWav(441));
    test::writeFile(temp / "Kit/Long.xpm", program(name, pad(1, "kick")));
    test::writeFile(temp / "Kit/Short.xpm", program("Short", pad(1, "kick")));
    // Smaller than the default of 820 by 700, which leaves less room for the name column.
    Screen s({780, 660});
    s.open(temp / "Kit");
    // Elision and column positions depend on the final layout, so pending layout events have to be
    // handled before anything is measured.
    QApplication::processEvents();
    ASSERT_EQ(s.rows().size(), 2);
    const auto* label = s.rows()[0]->findChild<QLabel*>(QStringLiteral("name"));
    EXPECT_TRUE(label->text().contains(QChar(0x2026)));
    // Both ends survive, which rules out shortening at the end as the title does.
    EXPECT_TRUE(label->text().startsWith(QLatin1Char('L')) && label->text().endsWith(QLatin1Char('R')));
    EXPECT_EQ(text(label->toolTip()), name);
    EXPECT_EQ(text(label->accessibleName()), name);
    // Both rows put their size and Details at the same place, inside the list.
    const auto place = [&](int row, const char* child) {
        const QWidget* widget = s.rows()[row]->findChild<QWidget*>(QString::fromLatin1(child));
        // Takes the right edge of the widget and maps it to the window's coordinates. Positions
        // inside different rows could not be compared without that.
        return widget->mapTo(&s.view, QPoint(widget->width(), 0)).x();
    };
    for (const char* child : {"size", "details"}) {
        SCOPED_TRACE(child);
        EXPECT_EQ(place(0, child), place(1, child));
        // The right edge must not pass that of the viewport, which is its left side plus its
        // width. A column pushed further right would be out of sight.
        EXPECT_LE(place(0, child), s.find<QScrollArea>("programs")->viewport()->mapTo(&s.view, QPoint(0, 0)).x() +
                                       s.find<QScrollArea>("programs")->viewport()->width());
    }
    // The short row is checked as well: its neighbour's long name must not cost it any of its own
    // text.
    EXPECT_EQ(text(s.rows()[1]->findChild<QLabel*>(QStringLiteral("output"))->text()), "PGM + SND");
    EXPECT_EQ(text(s.rows()[1]->findChild<QLabel*>(QStringLiteral("info"))->text()),
              "1 pad · " + s.model.rows()[1].program.code + ".PGM");
}

}  // namespace
}  // namespace quorvane
