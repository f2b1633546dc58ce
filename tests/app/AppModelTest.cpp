// The application model over the step-by-step test platform, with real expansions built in a
// temporary folder and real exports into another: every state between the posted tasks is checked.

#include "app/AppModel.h"
#include "app/TestPlatform.h"
#include "convert/Run.h"
#include "convert/Steps.h"
#include "core/Failure.h"
#include "core/Options.h"
#include "export/Exporter.h"
#include "support/Kit.h"
#include "support/Support.h"

#include <sys/stat.h>

#include <fmt/format.h>
#include <fmt/ranges.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <memory>
#include <new>
#include <optional>
#include <set>
#include <string>
#include <system_error>
#include <vector>

namespace quorvane {
namespace {

namespace fs = std::filesystem;
using test::TempDir;
using test::TestPlatform;
namespace fixture = test::kit;
using test::kit::program;

// The model's status before the first scan. A dismissed chooser must leave it as it is, so the
// first test compares against it twice.
const std::string initialStatus = "Choose the main folder of an unpacked expansion.";
// The status while a plan waits or runs. A scan that succeeds goes straight on to a plan, so this
// text also appears in the middle of the scan tests.
const std::string planning = "Calculating program sizes and disk parts…";
// The hex escape ends at the P, which is no hex digit, so the first byte stands alone. The bytes
// written after this prefix in the kit's cover are no real picture data; the cover still counts as
// an image on the test platform.
const std::string pngSignature = "\x89PNG\r\n\x1a\n";

// An XPM pad with a mute group; group 0 writes none.
std::string pad(int number, const std::string& sample, int group = 0) {
    // Group 0 leaves the MuteGroup element out altogether rather than writing a zero, so the
    // reader meets a pad without a group.
    return fixture::pad(number, sample, "", group != 0 ? fixture::el("MuteGroup", std::to_string(group)) : "");
}

// An expansion "Test Kit" with a cover and five programs, read in this order:
// - Alpha: kick on A01, hat on A02 (group 7), snare on B01 (group 2), written out of pad order;
//   Far (pad 60), Gone and Lost (both pad 5) name samples that do not exist.
// - Beta: kick and tom on A01 and A02, nothing missing.
// - Broken: not a drum program, so its reader fails.
// - High: only pads 49 and 50, which the MPC 500 does not have.
// - Mutes: five pads in five mute groups, more than the modded classic keeps.
struct Kit {
    // Declared before root, whose initializer reads it: members are initialized in declaration
    // order.
    TempDir temp;
    fs::path root = temp / "Kit";

    Kit() {
        // The title also names the export folder: "Test Kit" comes out as "Test-Kit" in the export
        // tests.
        test::writeFile(root / "Expansion.xml", "<expansion><title>Test Kit</title><img>cover.png</img></expansion>");
        test::writeFile(root / "cover.png", pngSignature + "rest of the image");
        for (const char* name : {"kick", "snare", "tom"})
            fixture::writeBytes(root / "Samples" / (std::string(name) + ".wav"), fixture::silentWav(441));
        fixture::writeBytes(root / "Samples" / "hat.wav", fixture::silentWav(300, 44100, 2));
        // Pad numbers count from 1 through banks of 16, so pad 17 is B01 and pad 60 is D12 (59 = 3
        // × 16 + 11, the twelfth pad of the fourth bank). The mixed order here lets the details
        // test show that its list is sorted by pad.
        test::writeFile(root / "Alpha.xpm", program("Alpha", pad(17, "snare", 2) + pad(60, "Far") + pad(1, "kick") +
                                                                 pad(5, "Gone") + pad(2, "hat", 7) + pad(5, "Lost")));
        test::writeFile(root / "Beta.xpm", program("Beta", pad(1, "kick") + pad(2, "tom")));
        // The type attribute is what makes this one fail: its row stays in the list with "Requires
        // a drum XPM program." and can't be converted.
        test::writeFile(root / "Broken.xpm", fixture::xpm(pad(1, "kick"), "", "type=\"Keygroup\""));
        // With 16 pads a bank, 49 and 50 are D01 and D02. The MPC 500 ends at pad 48, so there
        // this program keeps no sample and is skipped, while other models take it.
        test::writeFile(root / "High.xpm", program("High", pad(49, "kick") + pad(50, "snare")));
        // Five different groups are one more than the four that the modded format can hold, so
        // this row is convertible or not depending on the options alone.
        test::writeFile(root / "Mutes.xpm", program("Mutes", pad(1, "kick", 1) + pad(2, "snare", 2) + pad(3, "tom", 3) +
                                                                 pad(4, "hat", 4) + pad(5, "kick", 5)));
    }
    // The program file's full path as text, the same key the model uses in its selection, so sets
    // built from it can be compared with selected() directly.
    std::string id(const std::string& stem) const { return (root / (stem + ".xpm")).string(); }
};

// One line per notification, with the value the observer reads at that moment.
std::string state(const AppModel& model, Property property) {
    // Without a default label a compiler can warn when a new Property has no case here; the return
    // after the switch covers a value outside the list.
    switch (property) {
        case Property::expansion:
            return "expansion=" + (model.expansion() ? model.expansion()->title : "none");
        case Property::rows:
            return fmt::format("rows={}", model.rows().size());
        case Property::selected:
            return fmt::format("selected={}", model.selected().size());
        case Property::options:
            return "options=" + model.options().model + " " + model.options().format();
        case Property::busy:
            return fmt::format("busy={}", model.busy());
        case Property::progress:
            // fmt writes the double 0.0 as "0" and 1.0 as "1", which is the form the expected
            // lines use.
            return fmt::format("progress={}", model.progress());
        case Property::status:
            return "status=" + model.status();
        case Property::failed:
            return fmt::format("failed={}", model.failed());
        case Property::output:
            return "output=" + (model.output() ? model.output()->filename().string() : "none");
        case Property::artwork:
            return std::string("artwork=") + (model.artwork() ? "image" : "none");
        case Property::details:
            return std::string("details=") + (model.details() ? "text" : "none");
        case Property::list:
            // No list and an empty list both read as 0 here, so a trace can't tell them apart.
            return fmt::format("list={}", model.list() ? model.list()->entries.size() : 0);
    }
    return "?";
}

// Records every notification of a model.
struct Trace {
    // What has been recorded since the last take(). Since the callback holds the address of this
    // object and a reference to the model, a Trace must stay where it was built and neither may go
    // away while notifications can still come. Another observer may be registered on the same
    // model beside it.
    std::vector<std::string> lines;
    explicit Trace(AppModel& model) {
        model.observe([this, &model](Property property) { lines.push_back(state(model, property)); });
    }
    // Leaves the record empty, so that an assertion sees just the notifications since the one
    // before it. Tests also call it for its side effect, to throw away lines they don't care
    // about.
    std::vector<std::string> take() { return std::exchange(lines, {}); }
};

using Lines = std::vector<std::string>;
// The five notifications, in this order, with which a scan, a plan and an export start. The old
// output and failure are cleared before the new status is shown, so an observer never sees the new
// text beside the old result.
Lines beginLines(const std::string& status) {
    return {"busy=true", "progress=0", "failed=false", "output=none", "status=" + status};
}
// Takes the left side by value and appends to that copy, so a chain such as beginLines(…) +
// Lines{…} leaves its operands untouched.
Lines operator+(Lines a, const Lines& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Turns file stems into the set of ids a selection consists of; the order of the stems doesn't
// matter.
std::set<std::string> ids(const Kit& k, const std::vector<std::string>& stems) {
    std::set<std::string> out;
    for (const std::string& stem : stems) out.insert(k.id(stem));
    return out;
}

// Finds a row by its program name. An unknown name throws, which fails the test at once instead of
// handing back a bad reference. The result points into the model's own rows, so use it before the
// next scan or plan replaces them.
const Planned& row(const AppModel& model, const std::string& name) {
    const auto found = std::find_if(model.rows().begin(), model.rows().end(),
                                    [&](const Planned& r) { return r.program.name == name; });
    if (found == model.rows().end()) throw std::runtime_error("no row " + name);
    return *found;
}

// A model with the kit scanned and planned for `options`.
struct Scanned {
    // The order of the members matters: the model holds on to the platform, so it is built after
    // it and destroyed before it, and the folder on disk outlasts both.
    Kit kit;
    TestPlatform platform;
    AppModel model{platform};

    explicit Scanned(const Options& options = {}) {
        // Set before the scan, because the plan that follows the scan uses the options the model
        // has by then.
        model.setOptions(options);
        model.scan(kit.root);
        platform.settle();
    }
    // Changes the options the way the window does, then lets the plan finish.
    void replan(const Options& options) {
        // Changing the options doesn't plan again on its own here; recalculate() queues the plan,
        // and settle() runs it and delivers its result.
        model.setOptions(options);
        model.recalculate(false);
        platform.settle();
    }
};

// The default model with floppy images as its output. With modded set, mute groups are mapped to
// the sampler's own numbers and a program with more than four of them is skipped; without it the
// details say "MUTE stock".
Options classicHfe(bool modded) {
    Options options;
    options.setFormat("HFE");
    options.modded = modded;
    return options;
}

// Only the model differs from the defaults. The tests use "500", which has 48 pads in banks of 12,
// and "1000", whose details show MUTE OFF for a pad without a group.
Options target(const std::string& name) {
    Options options;
    options.model = name;
    return options;
}

// Steps through the chooser by hand: the test platform keeps each request until answer() is
// called, and background work until the test runs it, so the states in between can be checked.
TEST(AppModel, choosesAnExpansionFolderAndScansIt) {
    Kit k;
    TestPlatform platform;
    AppModel model(platform);
    EXPECT_EQ(model.status(), initialStatus);

    model.choose();
    ASSERT_EQ(platform.requests.size(), 1u);
    EXPECT_EQ(platform.requests[0],
              (FolderChoice{.purpose = FolderChoice::Purpose::expansion,
                            .title = "Choose Expansion Folder",
                            .message = "Select the main expansion folder containing Expansion.xml and its programs."}));
    EXPECT_FALSE(model.busy()) << "the expansion chooser does not hold the model busy";

    Trace trace(model);
    // An empty answer stands for a chooser closed without a choice.
    platform.answer(std::nullopt);
    EXPECT_TRUE(trace.take().empty()) << "a dismissed chooser changes nothing";
    EXPECT_EQ(platform.backgroundTasks(), 0u);
    EXPECT_EQ(model.status(), initialStatus);

    model.choose();
    platform.answer(k.root);
    // The model is busy as soon as the folder is answered, though the reading itself still waits
    // in the background queue.
    EXPECT_TRUE(model.busy());
    EXPECT_EQ(model.status(), "Reading expansion…");
    EXPECT_EQ(platform.backgroundTasks(), 1u);

    model.choose();
    // The requests are counted over the whole test, so 2 means that the third call to choose()
    // added none.
    EXPECT_EQ(platform.requests.size(), 2u) << "no chooser opens while busy";
    platform.settle();
    EXPECT_EQ(model.expansion()->title, "Test Kit");
}

// Runs the background queue and the main queue in turn, taking the trace after each, so it pins
// not just the order of the notifications but also which of the two steps brings them.
TEST(AppModel, scanAndPlanNotifyEveryAssignmentInOrder) {
    Kit k;
    TestPlatform platform;
    AppModel model(platform);
    Trace trace(model);

    model.scan(k.root);
    // The five lines after the opening ones clear the result of an earlier scan. They come even
    // here, where there was none: an assignment is notified whether or not the value changes.
    EXPECT_EQ(trace.take(), (beginLines("Reading expansion…") +
                             Lines{"expansion=none", "rows=0", "selected=0", "artwork=none", "details=none"}));
    platform.runBackground();
    EXPECT_TRUE(trace.take().empty()) << "the worker touches the model only through posts";
    // Five "Reading n of 5" posts, one for each program file, and one that carries the finished
    // scan.
    EXPECT_EQ(platform.mainTasks(), 6u);

    platform.drainMain();
    // The last post ends the scan and starts the plan in one go, so busy drops to false and rises
    // again within a single drain. The cover is loaded in that step too, between the title and the
    // end of the scan.
    EXPECT_EQ(trace.take(),
              (Lines{"status=Reading 1 of 5: Alpha", "status=Reading 2 of 5: Beta", "status=Reading 3 of 5: Broken",
                     "status=Reading 4 of 5: High", "status=Reading 5 of 5: Mutes", "expansion=Test Kit",
                     "artwork=image", "busy=false"} +
               beginLines(planning) + Lines{"details=none"}));
    // The rows come with the plan. Five programs are too few for a batch by count, and the
    // platform's clock hasn't moved, so no batch by time was due either.
    EXPECT_TRUE(model.rows().empty());
    EXPECT_EQ(platform.loaded, (std::vector<fs::path>{k.root / "cover.png"}));

    platform.runBackground();
    platform.drainMain();
    // Broken is the one row of five that isn't selected. Alpha counts as available although three
    // of its samples are missing, and it is the "1 with missing samples".
    EXPECT_EQ(trace.take(), (Lines{"rows=5", "selected=4", "busy=false",
                                   "status=4 of 5 programs available · 1 with missing samples."}));
    EXPECT_EQ(model.selected(), ids(k, {"Alpha", "Beta", "High", "Mutes"}));
    EXPECT_EQ(model.progress(), 0.0) << "scanning and planning leave the progress alone";
    EXPECT_FALSE(model.failed());
    // The model knows its artwork through a general image type; the cast gets at the test
    // platform's own class, which remembers the file it was loaded from.
    const auto* image = dynamic_cast<const test::TestImage*>(model.artwork().get());
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->file, k.root / "cover.png");
}

// The scan bar's share comes with each status the scan shows, from the counts the scanner gave.
TEST(AppModel, scanSharesTheProgramsReadWithItsStatus) {
    Kit k;
    TestPlatform platform;
    AppModel model(platform);
    std::vector<std::optional<double>> shares;
    model.observe([&](Property property) {
        // Reads the share at the moment the status is notified. The two must therefore already
        // agree by then: a share set after the status would show up here one step late.
        if (property == Property::status) shares.push_back(model.readingShare());
    });
    model.scan(k.root);
    platform.runBackground();
    platform.drainMain();
    platform.runBackground();
    platform.drainMain();
    // Eight statuses: "Reading expansion…" before any count is known, the five programs as 1/5 to
    // 5/5, then the planning text and the final summary, which have no share.
    EXPECT_EQ(shares,
              (std::vector<std::optional<double>>{std::nullopt, 0.2, 0.4, 0.6, 0.8, 1.0, std::nullopt, std::nullopt}));
    EXPECT_EQ(model.readingShare(), std::nullopt);
}

// An expansion "Many" of `count` programs, P001 onwards; every seventh is no drum program, so its
// reader fails and its row is not convertible. Enough programs for the scan to show some before
// it ends.
struct ManyKit {
    // As in Kit, the folder comes first because root is built from it.
    TempDir temp;
    fs::path root = temp / "Many";

    explicit ManyKit(int count) {
        test::writeFile(root / "Expansion.xml", "<expansion><title>Many</title></expansion>");
        fixture::writeBytes(root / "Samples" / "kick.wav", fixture::silentWav(441));
        fixture::writeBytes(root / "Samples" / "hat.wav", fixture::silentWav(300, 44100, 2));
        for (int i = 1; i <= count; ++i) {
            // Three digits keep the order by name equal to the order by number, up to 999
            // programs. The tests rely on it when they expect P020 to be the twentieth program
            // read.
            const std::string name = fmt::format("P{:03}", i);
            // Varies the programs so that a row out of place would be noticed. Program 7 is one
            // that fails; 8 has a kick on pad 2 in group 2; 9 has a hat there and no group, as 9 %
            // 3 is 0. Of 100 programs, 14 fail.
            test::writeFile(root / (name + ".xpm"),
                            i % 7 == 0 ? fixture::xpm(pad(1, "kick"), "", "type=\"Keygroup\"")
                                       : program(name, pad(1, "kick") + pad(2, i % 2 ? "hat" : "kick", i % 3)));
        }
    }
};

// The rows of every program as the whole expansion's plan makes them, for comparison.
std::vector<Planned> plannedAtOnce(const fs::path& folder, const Options& options) {
    // Reads and plans in one go without the model, so no batch can have influenced the rows that
    // the tests compare against.
    return Convert::planAll(Convert::read(folder, {}, {}).programs, options);
}

// While the scan goes on, the programs read so far arrive as rows, a batch at a time (once so many
// have arrived, or once some time has passed), planned as the whole expansion's plan will plan them;
// the expansion, the rows, the selection and the status at the end are what they are without them.
TEST(AppModel, scanShowsItsFirstRowsWhileItGoesOn) {
    struct Case {
        const char* name;
        std::chrono::milliseconds perPost;  // how far the clock moves with each post of the worker
    };
    // With the clock standing still, only the number of programs can release a batch. At 60 ms a
    // post, two posts make 120 ms and pass the 100 ms interval long before forty programs are
    // read.
    const Case cases[] = {{"batches by count", std::chrono::milliseconds(0)},
                          {"batches by time", std::chrono::milliseconds(60)}};
    constexpr int count = 100;
    ManyKit k(count);
    Options options;
    options.setFormat("HFE");
    const std::vector<Planned> expected = plannedAtOnce(k.root, options);
    ASSERT_EQ(expected.size(), static_cast<std::size_t>(count));
    const std::set<std::string> convertible = Convert::convertible(expected);
    // Makes sure that the kit holds rows that can't be converted; otherwise the selection check at
    // the end couldn't tell "all rows" from "the convertible ones".
    ASSERT_LT(convertible.size(), expected.size());

    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestPlatform platform;
        AppModel model(platform);
        // Must come before the scan and match the options behind the expected rows, since the
        // batches are planned while the scan is still going on.
        model.setOptions(options);
        // The rows shown, and the program being read then, at each batch that came while reading.
        std::vector<std::pair<std::size_t, std::string>> batches;
        model.observe([&](Property property) {
            // Lets through just the batches shown while reading: clearing the rows at the start
            // leaves them empty, and the rows of the final plan arrive after the expansion has
            // been set.
            if (property != Property::rows || !model.busy() || model.rows().empty() || model.expansion()) return;
            batches.emplace_back(model.rows().size(), model.status());
            EXPECT_EQ(model.fits().size(), model.rows().size()) << "each row's fit comes with it";
            // This form of std::equal takes its length from the first range, so it compares the
            // rows shown so far with the same number of expected ones. It needs the model to have
            // no more rows than expected has.
            EXPECT_TRUE(std::equal(model.rows().begin(), model.rows().end(), expected.begin()))
                << "the first rows are those of the plan at the end";
            EXPECT_TRUE(model.selected().empty()) << "nothing is ticked before the scan ends";
        });
        Trace trace(model);
        model.scan(k.root);
        // Called for each post the worker makes, so the clock moves while the scan runs. It is
        // taken away again after the run, and later posts leave the time alone.
        platform.onPost = [&] { platform.clock += c.perPost; };
        // The worker reads all the programs before the main queue is drained once. Draining then
        // replays its posts in order, which is why a batch can still be matched with the status of
        // the program being read.
        platform.runBackground();
        platform.onPost = nullptr;
        platform.drainMain();

        ASSERT_FALSE(batches.empty()) << "no rows before the scan ended";
        std::size_t before = 0;
        for (const auto& [rows, status] : batches) {
            EXPECT_TRUE(status.starts_with("Reading ")) << status;
            // Rows are only added: a second showing with the same number, or fewer, would be a
            // notification without anything new.
            EXPECT_GT(rows, before);
            // Never a notification per program: by count, each batch holds at least 40.
            if (c.perPost.count() == 0) {
                // Out of 100 programs, steps of at least 40 leave room for no more than two
                // batches.
                EXPECT_GE(rows - before, 40u);
            }
            before = rows;
        }
        EXPECT_LT(batches.front().first, static_cast<std::size_t>(count));
        if (c.perPost.count() > 0) {
            EXPECT_LT(batches.front().first, 40u) << "a batch is due after 100 ms, however few it holds";
        }

        // From the last program read on, the notifications are those of a scan without batches.
        Lines lines = trace.take();
        // Reads "Reading 100 of 100: P100". Everything up to and including it is dropped, because
        // the number of batches, and where they fall among the statuses, isn't fixed.
        const auto last =
            std::find(lines.begin(), lines.end(), fmt::format("status=Reading {0} of {0}: P{0:03}", count));
        ASSERT_NE(last, lines.end());
        lines.erase(lines.begin(), last + 1);
        // A batch may still arrive between the last program and the end of the scan, so row lines
        // are taken out before the rest is compared exactly.
        std::erase_if(lines, [](const std::string& line) { return line.starts_with("rows="); });
        EXPECT_EQ(lines, (Lines{"expansion=Many", "busy=false"} + beginLines(planning) + Lines{"details=none"}));
        platform.runBackground();
        platform.drainMain();
        // The plan notifies its full set of rows even where batches have shown part of them, and
        // the first selection comes with it.
        EXPECT_EQ(trace.take(), (Lines{fmt::format("rows={}", count), fmt::format("selected={}", convertible.size()),
                                       "busy=false", "status=" + Convert::availability(expected)}));
        EXPECT_EQ(model.rows(), expected);
        EXPECT_EQ(model.fits().size(), expected.size());
        EXPECT_EQ(model.selected(), convertible);
        EXPECT_FALSE(model.busy());
        EXPECT_EQ(platform.backgroundTasks(), 0u);
    }
}

// A scan held on one program (a slow drive, a huge file) after a quick run of others still shows the
// rows read before it, in one batch, once a batch interval has passed since the last showing (the
// start of the scan, or the last batch by count), without another program arriving. Details wait
// for the end of the scan, which closes them anyway.
TEST(AppModel, scanHeldOnOneProgramShowsTheRowsReadBeforeIt) {
    struct Case {
        const char* name;
        int held;                           // the program the scan is held on
        std::chrono::milliseconds perPost;  // how far the clock moves with each post before the hold
        std::size_t shownAtHold;            // rows listed when the hold begins
    };
    // In the first case neither limit is reached by program 20: no time has passed and fewer than
    // 40 are read. In the second, the fortieth program releases a batch after roughly 40 ms, well
    // within the 100 ms interval, so 40 rows are listed when program 50 holds the scan.
    const Case cases[] = {{"after fewer than forty", 20, std::chrono::milliseconds(0), 0},
                          {"after a batch by count", 50, std::chrono::milliseconds(1), 40}};
    constexpr int count = 100;
    ManyKit k(count);
    const std::vector<Planned> expected = plannedAtOnce(k.root, Options{});

    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestPlatform platform;
        AppModel model(platform);
        const auto start = platform.clock;
        // When the rows last changed during the scan, and how often.
        auto shownAt = start;
        int showings = 0;
        model.observe([&](Property property) {
            // Skips the clearing at the start and the final plan, so that the count below covers
            // the showings during the scan alone.
            if (property != Property::rows || model.rows().empty() || model.expansion()) return;
            shownAt = platform.clock;
            ++showings;
        });
        model.scan(k.root);
        const std::string heldStatus = fmt::format("Reading {} of {}: P{:03}", c.held, count, c.held);
        bool held = false;
        // Stands for a main thread working beside the scan: each post is delivered at once, inside
        // the worker's own call. As long as this function doesn't return, the worker can't go on,
        // and that is what holds the scan.
        platform.onPost = [&] {
            platform.clock += c.perPost;
            platform.drainMain();
            // Waits for the one status the case names and then runs the checks a single time.
            // Posts made while the flag is already set fall through here.
            if (held || model.status() != heldStatus) return;
            held = true;
            // The scan is held here until this returns: nothing more arrives meanwhile.
            EXPECT_EQ(model.rows().size(), c.shownAtHold);
            EXPECT_EQ(model.scanFolder(), k.root);
            const auto last = shownAt;
            const int before = showings;
            // Moves the clock to 98 ms after the last showing, whatever time has passed since.
            // With nothing shown yet that is 98 ms from the start; if ten posts of 1 ms have
            // followed a batch, it is 88 ms more.
            platform.advance(last + std::chrono::milliseconds(98) - platform.clock);
            platform.drainMain();
            EXPECT_EQ(showings, before) << "not on the heels of the last showing";
            // The 98 ms and these 2 make exactly one interval of 100 ms, so the showing must be
            // due at the limit itself, not some time after it.
            platform.advance(std::chrono::milliseconds(2));
            platform.drainMain();
            EXPECT_EQ(showings, before + 1) << "one batch, within one interval";
            EXPECT_GT(model.rows().size(), c.shownAtHold);
            // The program that holds the scan is named in the status but has not been read, so at
            // most 19 rows can be listed when it is the twentieth.
            EXPECT_LT(model.rows().size(), static_cast<std::size_t>(c.held));
            EXPECT_TRUE(std::equal(model.rows().begin(), model.rows().end(), expected.begin()));
            EXPECT_EQ(model.fits().size(), model.rows().size());
            EXPECT_EQ(model.status(), heldStatus) << "still held";
            EXPECT_TRUE(model.selected().empty());
            model.show(model.rows().front());
            EXPECT_FALSE(model.details()) << "no details of a row while the scan runs";
            // Held longer: nothing more to show, and no timer left turning.
            platform.advance(std::chrono::seconds(1));
            // A timer that set itself again would leave a task waiting here or cause another
            // showing; with no new program there must be neither.
            platform.drainMain();
            EXPECT_EQ(showings, before + 1);
            EXPECT_EQ(platform.laterTasks(), 0u);
        };
        platform.runBackground();
        platform.onPost = nullptr;
        // The checks above sit in a callback. If the awaited status never came they would not run
        // at all, and the test would pass without having tested anything.
        EXPECT_TRUE(held);
        // Gives a showing that might still be waiting the time to come due before the remaining
        // work is settled. The final rows must be the plan's all the same.
        platform.advance(std::chrono::seconds(1));
        platform.settle();
        EXPECT_EQ(model.rows(), expected);
        EXPECT_EQ(model.selected(), Convert::convertible(expected));
        EXPECT_EQ(model.scanFolder(), std::nullopt);
        EXPECT_FALSE(model.busy());
        // The same call that did nothing during the hold now opens the details.
        model.show(model.rows().front());
        EXPECT_TRUE(model.details()) << "details once the scan has ended";
    }
}

// A scan cancelled after it showed its first rows takes them away again: nothing of it is shown.
TEST(AppModel, scanCancelledAfterItsFirstRowsShowsNone) {
    ManyKit k(100);
    TestPlatform platform;
    AppModel model(platform);
    Trace trace(model);
    model.scan(k.root);
    std::size_t posts = 0, shownWhenCancelled = 0;
    platform.onPost = [&] {
        // Well after the first batch: the main thread shows what came so far, then the person cancels.
        if (++posts != 70) return;
        platform.drainMain();
        shownWhenCancelled = model.rows().size();
        // Called from within the worker's post, so the scan is still under way and has to notice
        // the cancel itself at a later check.
        model.cancel();
    };
    platform.runBackground();
    platform.onPost = nullptr;
    platform.drainMain();

    EXPECT_GE(shownWhenCancelled, 40u);
    // A showing set for later finds the scan over.
    platform.advance(std::chrono::seconds(1));
    platform.drainMain();
    const Lines lines = trace.take();
    // The rows go first, while the model is still busy; only then does it report the failure and
    // the reason. An observer therefore never sees an idle model that still lists rows of the
    // cancelled scan.
    EXPECT_EQ(Lines(lines.end() - 4, lines.end()), (Lines{"rows=0", "busy=false", "failed=true", "status=Cancelled."}));
    // One clearing when the scan starts and one when it is cancelled. A third would mean that the
    // rows had been emptied and filled again between two batches.
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(), [](const std::string& line) { return line == "rows=0"; }), 2)
        << "rows only grow until the cancel takes them away";
    EXPECT_TRUE(model.rows().empty());
    EXPECT_TRUE(model.fits().empty());
    EXPECT_TRUE(model.selected().empty());
    EXPECT_FALSE(model.expansion());
    EXPECT_FALSE(model.busy());
    EXPECT_EQ(model.scanFolder(), std::nullopt);
    EXPECT_EQ(platform.backgroundTasks(), 0u) << "a cancelled scan plans nothing";
}

TEST(AppModel, coverThatIsNoImageLeavesArtworkNone) {
    Kit k;
    // Overwrites the kit's cover before the scan; the expansion still names the file, so it is
    // loaded once, and it is the loading that comes back without an image.
    test::writeFile(k.root / "cover.png", "not an image");
    TestPlatform platform;
    AppModel model(platform);
    model.scan(k.root);
    platform.settle();
    EXPECT_EQ(platform.loaded.size(), 1u);
    EXPECT_EQ(model.artwork(), nullptr);
    EXPECT_FALSE(model.failed());
    EXPECT_EQ(model.status(), "4 of 5 programs available · 1 with missing samples.");
}

// Starts from a model that already shows a scanned kit with its details open. That way the checks
// at the end prove that the failed scan removed the old results, and not merely that none were
// ever there.
TEST(AppModel, failedScanLeavesNoExpansion) {
    struct Case {
        const char* name;
        std::string folder;  // below the temporary folder
        bool cancel;
        std::string message;  // "{folder}" stands for the chosen folder's path
    };
    const Case cases[] = {
        {"no programs", "Empty", false, "No XPM or XTD programs found. Choose the main expansion folder."},
        {"cancelled", "Kit", true, "Cancelled."},
        // The platform's description in plain words, naming the folder that was chosen.
        {"folder gone", "Gone", false, "Cannot read \u201C{folder}\u201D: No such file or directory."},
        {"a file, not a folder", "Note.txt", false, "Cannot read \u201C{folder}\u201D: Not a directory."},
        {"a FIFO for the description", "Fifo", false,
         "Cannot read \u201CExpansion.xml\u201D in \u201C{folder}\u201D: Not a regular file."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Scanned s;
        fs::create_directories(s.kit.temp / "Empty");
        test::writeFile(s.kit.temp / "Note.txt", "not an expansion");
        test::writeFile(s.kit.temp / "Fifo" / "Kit.xpm", program("Kit", pad(1, "kick")));
        // Opening a FIFO for reading normally blocks until something writes to it, so a reader
        // that just opened the file would hang here. The expected message shows that the scan
        // turns it down because it is no regular file.
        ASSERT_EQ(::mkfifo((s.kit.temp / "Fifo" / "Expansion.xml").c_str(), 0644), 0);
        s.model.show(s.model.rows().front());
        ASSERT_TRUE(s.model.details());

        const fs::path folder = s.kit.temp / c.folder;
        s.model.scan(folder);
        // The scan is still queued at this point. The model shows "Cancelling…" at once, and the
        // final "Cancelled." comes when the worker has run and its result has been delivered.
        if (c.cancel) {
            s.model.cancel();
            EXPECT_EQ(s.model.status(), "Cancelling…");
        }
        s.platform.settle();

        std::string expected = c.message;
        if (const auto at = expected.find("{folder}"); at != std::string::npos) {
            // 8 is the length of "{folder}". The path is only known at run time, as the temporary
            // folder is new for each case.
            expected = expected.substr(0, at) + folder.string() + expected.substr(at + 8);
        }
        EXPECT_EQ(s.model.status(), expected);
        EXPECT_TRUE(s.model.failed());
        EXPECT_FALSE(s.model.busy());
        EXPECT_FALSE(s.model.expansion());
        EXPECT_TRUE(s.model.rows().empty());
        EXPECT_TRUE(s.model.selected().empty());
        EXPECT_EQ(s.model.artwork(), nullptr);
        EXPECT_FALSE(s.model.details());
        EXPECT_EQ(s.platform.backgroundTasks(), 0u) << "a failed scan plans nothing";
    }
}

// Errors the model's tests cannot provoke, read as the status line words them.
TEST(AppModel, readingErrorsAreWordedForThePerson) {
    // The line break in the name is deliberate: the expected text shows it as a backslash and an
    // n, so that a strange folder name can't break the status line in two.
    const fs::path chosen = "/media/Kits/Two\nLines";
    const std::string named = "Cannot read \u201C/media/Kits/Two\\nLines\u201D: ";
    const std::error_code denied = std::make_error_code(std::errc::permission_denied);
    // The error names a hidden entry, which the message leaves out in favour of the folder the
    // person chose.
    EXPECT_EQ(Convert::readingMessage(
                  fs::filesystem_error("directory iterator cannot open directory", chosen / ".hidden", denied), chosen),
              named + "Permission denied.");
    // This error carries no path at all, so the chosen folder is the one thing left to name.
    EXPECT_EQ(Convert::readingMessage(std::system_error(std::make_error_code(std::errc::io_error)), chosen),
              named + "Input/output error.");
    // A file below the chosen folder is named too, as long as no hidden entry is on its way.
    EXPECT_EQ(
        Convert::readingMessage(fs::filesystem_error("Cannot open file", chosen / "Kit" / "Beats.xpm", denied), chosen),
        "Cannot read \u201CKit/Beats.xpm\u201D in \u201C/media/Kits/Two\\nLines\u201D: Permission denied.");
    // A path outside the chosen folder can't be given relative to it, so the message falls back to
    // the folder alone.
    EXPECT_EQ(
        Convert::readingMessage(fs::filesystem_error("Cannot open file", "/media/Other/Beats.xpm", denied), chosen),
        named + "Permission denied.");
    EXPECT_EQ(Convert::readingMessage(std::bad_alloc(), chosen), "Not enough memory to read the expansion.");
    // The text of a Failure is already meant for people and is kept word for word; a second line
    // adds which file it was about.
    EXPECT_EQ(Convert::readingMessage(Failure("Cannot read XML."), chosen),
              "Cannot read XML.\nThe file that could not be read is the expansion\u2019s Expansion.xml.");
    // A thread that cannot be started is the machine's state, not the expansion's.
    EXPECT_EQ(Convert::readingMessage(
                  std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again)), chosen),
              "Not enough memory to read the expansion.");
}

TEST(AppModel, expansionWhoseProgramsAllFailSelectsNothing) {
    TempDir temp;
    test::writeFile(temp / "Kit" / "One.xpm", fixture::xpm(pad(1, "kick"), "", "type=\"Keygroup\""));
    test::writeFile(temp / "Kit" / "Two.xpm", program("Two", pad(1, "Nowhere")));
    TestPlatform platform;
    AppModel model(platform);
    model.scan(temp / "Kit");
    platform.settle();
    EXPECT_EQ(model.rows().size(), 2u);
    // Two is skipped because its one sample is missing, yet the summary says "0 with missing
    // samples": that count covers available programs, as Alpha's case in the larger kit shows.
    EXPECT_FALSE(model.rows()[1].program.missing.empty()) << "a failed program's missing samples are not counted";
    EXPECT_TRUE(model.selected().empty());
    EXPECT_EQ(model.status(), "0 of 2 programs available · 0 with missing samples.");
    EXPECT_FALSE(model.failed());
    EXPECT_TRUE(model.ready().empty());
}

// The steps run one after another on the same model, so each starts from the selection the step
// before it left. The point is to tell a row the person unticked from one that the options took
// away.
TEST(AppModel, selectionFollowsWhatTheOptionsMakeConvertible) {
    Scanned s;
    const std::set<std::string> all = ids(s.kit, {"Alpha", "Beta", "High", "Mutes"});
    EXPECT_EQ(s.model.selected(), all);

    struct Step {
        const char* name;
        Options options;
        std::vector<std::string> selected;
        std::string status;
    };
    // Alpha is deselected by the user first; it stays convertible throughout.
    const Step steps[] = {
        {"modded HFE drops Mutes",
         classicHfe(true),
         {"Beta", "High"},
         "3 of 5 programs available · 1 with missing samples."},
        {"stock HFE: Mutes convertible again and selected, Alpha stays deselected",
         classicHfe(false),
         {"Beta", "High", "Mutes"},
         "4 of 5 programs available · 1 with missing samples."},
        {"MPC 500 drops High", target("500"), {"Beta", "Mutes"}, "3 of 5 programs available · 1 with missing samples."},
        {"back to classic selects High again",
         Options{},
         {"Beta", "High", "Mutes"},
         "4 of 5 programs available · 1 with missing samples."},
    };
    // Alpha is the row the person unticked. It can be converted under all the options below, so
    // nothing may tick it again until a new scan does.
    std::set<std::string> chosen = all;
    chosen.erase(s.kit.id("Alpha"));
    s.model.setSelected(chosen);
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        // In the first step the five groups of Mutes don't fit the modded format, so three
        // programs remain available; Beta and High are selected, since Alpha was unticked. The
        // status counts what is available, not what is selected.
        s.replan(step.options);
        EXPECT_EQ(s.model.selected(), ids(s.kit, step.selected));
        EXPECT_EQ(s.model.status(), step.status);
        EXPECT_FALSE(s.model.busy());
    }

    // A fresh scan selects everything convertible again.
    s.model.scan(s.kit.root);
    s.platform.settle();
    EXPECT_EQ(s.model.selected(), all);
}

TEST(AppModel, readyAndDisksCountSelectedConvertibleRows) {
    Scanned s(classicHfe(false));
    // Broken is in the selection on purpose: a selected row that can't be converted must not be
    // counted as ready. The ids go in out of row order, to check the order in which ready()
    // returns them.
    s.model.setSelected(ids(s.kit, {"Broken", "Beta", "Mutes"}));
    const std::vector<Planned> ready = s.model.ready();
    ASSERT_EQ(ready.size(), 2u);
    EXPECT_EQ(ready[0].program.name, "Beta") << "row order, whatever the selection's order";
    EXPECT_EQ(ready[1].program.name, "Mutes");
    // Two ready programs, each on a single floppy.
    EXPECT_EQ(s.model.disks(), 2);
}

TEST(AppModel, operationsWaitWhileBusyAndCancelLeavesAPlanAlone) {
    Scanned s;
    const std::vector<Planned> rows = s.model.rows();
    s.model.setSelected(ids(s.kit, {"Beta"}));
    // The plan is queued but not run, which keeps the model busy while the calls below are tried.
    s.model.recalculate(false);
    ASSERT_TRUE(s.model.busy());
    EXPECT_EQ(s.model.status(), planning);
    EXPECT_EQ(s.platform.backgroundTasks(), 1u);

    // Four ways to start something, and all four must be ignored without a trace: no request, no
    // second task.
    s.model.choose();
    s.model.create();
    s.model.recalculate(true);
    s.model.scan(s.kit.root);
    EXPECT_TRUE(s.platform.requests.empty()) << "no chooser while busy";
    EXPECT_EQ(s.platform.backgroundTasks(), 1u) << "no second operation while busy";

    Trace trace(s.model);
    s.model.cancel();
    // The cancel changes the status and nothing else. The plan goes on to its end, and its summary
    // then replaces the text.
    EXPECT_EQ(trace.take(), Lines{"status=Cancelling…"});
    s.platform.settle();
    EXPECT_EQ(s.model.rows(), rows) << "planning does not stop for a cancel";
    EXPECT_EQ(s.model.selected(), ids(s.kit, {"Beta"}));
    EXPECT_FALSE(s.model.failed());
    EXPECT_EQ(s.model.status(), "4 of 5 programs available · 1 with missing samples.");
}

TEST(AppModel, expansionChosenWhileAnotherOperationRunsIsNotRead) {
    Scanned s;
    // An open expansion chooser doesn't make the model busy, so the call after it can open a
    // second chooser.
    s.model.choose();
    s.model.create();  // the output chooser holds the model busy
    ASSERT_EQ(s.platform.openChoosers(), 2u);
    Trace trace(s.model);
    // Answers go to the choosers in the order they were opened, so this one reaches the first
    // although the second is the one that blocks the model.
    s.platform.answer(s.kit.root);  // the expansion chooser, opened first
    EXPECT_TRUE(trace.take().empty());
    EXPECT_EQ(s.platform.backgroundTasks(), 0u);
    EXPECT_TRUE(s.model.expansion());
    // Still busy because the output chooser is waiting for its answer; the ignored folder must not
    // have released it.
    EXPECT_TRUE(s.model.busy());
}

TEST(AppModel, detailsListAProgramAsPlanned) {
    struct Case {
        const char* name;
        Options options;
        std::string program;
        Lines lines;  // everything before "Sound differences" and the row's warnings
    };
    // Listed by pad, and in file order where two share one: Gone stands before Lost on A05, and
    // Far comes last although the file has it before both. The positions are those of the source,
    // with 16 pads a bank.
    const Lines alphaMissing{"OMITTED SAMPLES (3) — source pad positions",
                             "A05 · Gone: Missing WAV: Gone",
                             "A05 · Lost: Missing WAV: Lost",
                             "D12 · Far: Missing WAV: Far",
                             "",
                             "INCLUDED SAMPLES"};
    // The five groups don't fit, so no pad is given a number and each one reads OFF; the sounds
    // are listed even though the program is skipped.
    const Lines mutesOff{"A01  kick  ·  MUTE OFF", "A02  snare  ·  MUTE OFF", "A03  tom  ·  MUTE OFF",
                         "A04  hat  ·  MUTE OFF", "A05  kick  ·  MUTE OFF"};
    // Two of the expected values are worked out like this. On the MPC 500 a bank has 12 pads, so
    // source pad 17 moves from B01 to B05 (17 − 12 = 5). With the native mute of the modded
    // format, Alpha's groups 7 and 2 become 1 and 2, following the order of their pads, while the
    // 500 keeps the original numbers.
    const Case cases[] = {
        {"classic stock: missing samples, sounds by pad, MUTE stock", Options{}, "Alpha",
         Lines{"Alpha", "Output: ALPH0001.PGM", ""} + alphaMissing +
             Lines{"A01  kick  ·  MUTE stock", "A02  hat  ·  MUTE stock", "B01  snare  ·  MUTE stock"}},
        {"nothing missing",
         Options{},
         "Beta",
         {"Beta", "Output: BETA0002.PGM", "", "A01  kick  ·  MUTE stock", "A02  tom  ·  MUTE stock"}},
        {"native mute: mapped numbers, OFF without a group", classicHfe(true), "Alpha",
         Lines{"Alpha", "Output: ALPH0001.PGM", ""} + alphaMissing +
             Lines{"A01  kick  ·  MUTE OFF", "A02  hat  ·  MUTE 1", "B01  snare  ·  MUTE 2"}},
        {"MPC 500: destination pads, groups kept",
         target("500"),
         "Alpha",
         {"Alpha", "Output: ALPH0001.PGM", "", "OMITTED SAMPLES (3) — source pad positions",
          "A05 · Gone: Missing WAV: Gone", "A05 · Lost: Missing WAV: Lost",
          "D12 · Far: Missing WAV: Far Also outside MPC 500's 48 destination pads.", "", "INCLUDED SAMPLES",
          "A01 → A01  kick  ·  MUTE OFF", "A02 → A02  hat  ·  MUTE 7", "B01 → B05  snare  ·  MUTE 2"}},
        {"WAV model, no group: OFF",
         target("1000"),
         "Beta",
         {"Beta", "Output: BETA0002.PGM", "", "A01  kick  ·  MUTE OFF", "A02  tom  ·  MUTE OFF"}},
        {"skipped by its reader",
         Options{},
         "Broken",
         {"Broken", "Output: BROK0003.PGM", "", "Skipped: Requires a drum XPM program.", ""}},
        {"skipped by the plan, sounds still listed", classicHfe(true), "Mutes",
         Lines{"Mutes", "Output: MUTE0005.PGM", "",
               "Skipped: More than four mute groups; cannot preserve all groups with this mod.", ""} +
             mutesOff},
        {"skipped with omitted samples",
         target("500"),
         "High",
         {"High", "Output: HIGH0004.PGM", "", "Skipped: No convertible samples remain. See missing samples in Details.",
          "", "OMITTED SAMPLES (2) — source pad positions",
          "D01 · kick: MPC 500 has 48 pads (4 banks × 12). Source position 49 has no destination pad and is omitted.",
          "D02 · snare: MPC 500 has 48 pads (4 banks × 12). Source position 50 has no destination pad and is omitted.",
          "", "INCLUDED SAMPLES"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Scanned s(c.options);
        const Planned& planned = row(s.model, c.program);
        // Without warnings the end of the text would be just its heading, and the comparison would
        // no longer show that they are listed.
        ASSERT_FALSE(planned.warnings.empty());
        // The warnings are taken from the planned row itself, so this test checks that they are
        // listed in full and in order without fixing how they are worded.
        Lines lines = c.lines + Lines{"", "Sound differences"} + planned.warnings;
        std::string expected = fmt::format("{}", fmt::join(lines, "\n"));

        Trace trace(s.model);
        s.model.show(planned);
        EXPECT_EQ(trace.take(), Lines{"details=text"});
        EXPECT_EQ(s.model.details(), expected);
    }
}

TEST(AppModel, detailsCloseWhenThePlanChanges) {
    Scanned s;
    s.model.show(s.model.rows().front());
    s.model.setDetails(std::nullopt);
    EXPECT_FALSE(s.model.details());
    s.model.show(s.model.rows().front());
    // The plan is only queued here, so the details close when it starts, not when its result
    // arrives.
    s.model.recalculate(false);
    EXPECT_FALSE(s.model.details());
}

TEST(AppModel, exportWritesTheProgramsReadyWhenAskedAndReportsProgress) {
    Scanned s;
    TempDir out;
    s.model.setSelected(ids(s.kit, {"Alpha", "Beta", "Broken"}));
    Trace trace(s.model);
    s.model.create();
    // The chooser alone makes the model busy. The other opening lines, which clear the last output
    // and set a new status, wait until a folder is confirmed.
    EXPECT_EQ(trace.take(), Lines{"busy=true"});
    ASSERT_EQ(s.platform.requests.size(), 1u);
    EXPECT_EQ(
        s.platform.requests[0],
        (FolderChoice{.purpose = FolderChoice::Purpose::output,
                      .title = "Choose Output Folder",
                      .message =
                          "One folder named after the expansion will be created here, containing all programs, samples "
                          "or HFE images without subfolders.",
                      .canCreateFolders = true,
                      .confirmLabel = "Export Here"}));

    // What is ready when the export is asked for is written, whatever changes while choosing.
    s.model.setSelected({});
    // The "1000" model writes WAV files, so the file endings checked at the end tell which options
    // the export really used.
    s.model.setOptions(target("1000"));
    // Drops the notifications of the two changes above, so that the next check sees just what the
    // answer causes.
    trace.take();
    s.platform.answer(out.path());
    EXPECT_EQ(trace.take(), beginLines("Preparing export…"));
    ASSERT_EQ(s.platform.backgroundTasks(), 1u);
    s.platform.runBackground();
    EXPECT_TRUE(trace.take().empty());
    s.platform.drainMain();

    const Lines lines = trace.take();
    // Four lines for the result and at least two for the driver's progress, which the code below
    // takes apart by position.
    ASSERT_GE(lines.size(), 6u);
    // The driver's progress, each as the fraction then the text, then the result.
    Lines progress(lines.begin(), lines.end() - 4);
    EXPECT_EQ(progress.front(), "progress=0");
    // Alpha's file begins with pad 17, so the first sound reported is B01 and not A01.
    EXPECT_EQ(progress[1], "status=Alpha · B01");
    EXPECT_EQ(progress[progress.size() - 2], "progress=1");
    EXPECT_EQ(progress.back(), "status=Created 2 programs.");
    // The driver's own last text names no folder; the model then replaces it with one that does.
    // The output is set before busy ends, so an observer that reacts to the idle model can already
    // read it.
    EXPECT_EQ(Lines(lines.end() - 4, lines.end()),
              (Lines{"output=Test-Kit", "busy=false", "progress=1", "status=Created 2 programs in Test-Kit."}));
    EXPECT_EQ(s.model.output(), out.path() / "Test-Kit");
    EXPECT_FALSE(s.model.failed());

    const std::set<std::string> written = test::entryNames(out.path() / "Test-Kit");
    EXPECT_TRUE(written.contains("ALPH0001.PGM"));
    EXPECT_TRUE(written.contains("BETA0002.PGM"));
    EXPECT_TRUE(std::any_of(written.begin(), written.end(), [](const std::string& n) { return n.ends_with(".SND"); }))
        << "the options of the moment of asking: classic samples";
    // Broken was selected too, but a program that can't be converted never gets as far as the
    // driver.
    EXPECT_FALSE(written.contains("BROK0003.PGM"));
}

TEST(AppModel, exportOfOneProgramSaysPrograms) {
    Scanned s;
    TempDir out;
    s.model.setSelected(ids(s.kit, {"Beta"}));
    s.model.create();
    s.platform.answer(out.path());
    s.platform.settle();
    EXPECT_EQ(s.model.status(), "Created 1 programs in Test-Kit.");
    EXPECT_EQ(s.model.progress(), 1.0);
}

TEST(AppModel, dismissedOutputChooserLeavesTheLastResult) {
    Scanned s;
    TempDir out;
    s.model.create();
    s.platform.answer(out.path());
    s.platform.settle();
    ASSERT_TRUE(s.model.output());

    s.model.create();
    EXPECT_TRUE(s.model.busy());
    // The chooser opened just before still waits, so this call must not open another.
    s.model.create();
    EXPECT_EQ(s.platform.requests.size(), 2u) << "one chooser at a time";
    Trace trace(s.model);
    s.platform.answer(std::nullopt);
    // Progress, status and output aren't touched until a folder is confirmed, so closing the
    // chooser just has to end the busy state.
    EXPECT_EQ(trace.take(), Lines{"busy=false"});
    EXPECT_EQ(s.model.output(), out.path() / "Test-Kit");
    EXPECT_EQ(s.model.status(), "Created 4 programs in Test-Kit.");
    EXPECT_EQ(s.model.progress(), 1.0);
    EXPECT_FALSE(s.model.failed());
    EXPECT_EQ(s.platform.backgroundTasks(), 0u);
}

TEST(AppModel, cancelWithNothingRunningChangesNothing) {
    Scanned s;
    const std::string ready = s.model.status();
    Trace trace(s.model);
    // Idle: no operation to stop.
    s.model.cancel();
    EXPECT_EQ(trace.take(), Lines{});
    // The output chooser is open: busy, but nothing runs; once it is dismissed the status is the one before.
    s.model.create();
    EXPECT_TRUE(s.model.busy());
    // Being busy and being cancellable are different things: an open chooser blocks other
    // operations, but there is no work that a cancel could stop.
    EXPECT_FALSE(s.model.cancellable());
    trace.take();
    s.model.cancel();
    EXPECT_EQ(trace.take(), Lines{});
    s.platform.answer(std::nullopt);
    EXPECT_EQ(s.model.status(), ready);
    EXPECT_FALSE(s.model.busy());
    // A confirmed folder starts the export, which can be cancelled.
    TempDir out;
    s.model.create();
    s.platform.answer(out.path());
    // True from the moment the folder is confirmed, although the worker hasn't started yet.
    EXPECT_TRUE(s.model.cancellable());
    s.model.cancel();
    EXPECT_EQ(s.model.status(), "Cancelling…");
    s.platform.settle();
    EXPECT_TRUE(s.model.failed());
}

TEST(AppModel, createWithoutReadyProgramsOpensNoChooser) {
    struct Case {
        const char* name;
        bool scanned;
        std::vector<std::string> selected;
    };
    const Case cases[] = {
        {"no expansion", false, {}},
        {"nothing selected", true, {}},
        {"only a skipped program selected", true, {"Broken"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Built by hand instead of with Scanned, because one case needs a model that has never
        // scanned anything.
        Kit k;
        TestPlatform platform;
        AppModel model(platform);
        if (c.scanned) {
            model.scan(k.root);
            platform.settle();
            model.setSelected(ids(k, c.selected));
        }
        const std::string status = model.status();
        model.create();
        EXPECT_TRUE(platform.requests.empty());
        EXPECT_FALSE(model.busy());
        EXPECT_EQ(model.status(), status);
    }
}

TEST(AppModel, failedExportShowsTheMessage) {
    struct Case {
        const char* name;
        std::string parent;     // "root": the expansion folder; otherwise below a temporary folder
        std::string message;    // empty: the platform's own description
        std::string fifo = {};  // a sample replaced by a FIFO after the scan
    };
    const Case cases[] = {
        {"inside the expansion", "root", "Choose an output folder outside the source expansion."},
        {"parent gone", "gone", ""},
        // The platform's refusal in plain words, naming the file: no library decoration.
        {"sample swapped for a FIFO", "out", "Cannot read \u201Ctom.wav\u201D: Not a regular file.", "tom.wav"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Scanned s;
        TempDir out;
        if (!c.fifo.empty()) {
            const fs::path sample = s.kit.root / "Samples" / c.fifo;
            // Swapped after the scan, so the plan still counts the sample as present and it is the
            // export that runs into it. The output folder is created in this case alone; "gone"
            // has to stay missing.
            fs::remove(sample);
            ASSERT_EQ(::mkfifo(sample.c_str(), 0644), 0);
            fs::create_directories(out / c.parent);
        }
        const fs::path parent = c.parent == "root" ? s.kit.root : out / c.parent;
        // A snapshot of the expansion folder just before the export. The same names afterwards
        // show that a refused or failed export left nothing behind in the source.
        const std::set<std::string> before = test::entryNames(s.kit.root);
        s.model.create();
        s.platform.answer(parent);
        s.platform.settle();

        std::string expected = c.message;
        if (expected.empty()) {
            try {
                // Where the text comes from the platform, the driver is run directly with the same
                // programs and folder, and what it throws is the expected status. The first
                // callback says that nobody has cancelled, the second ignores the progress.
                Exporter::exportPrograms(
                    s.model.ready(), *s.model.expansion(), s.model.options(), parent, [] { return false; },
                    [](double, const std::string&) {});
                FAIL() << "the export should fail";
            } catch (const std::exception& error) {
                expected = error.what();
            }
        }
        EXPECT_EQ(s.model.status(), expected);
        EXPECT_TRUE(s.model.failed());
        EXPECT_FALSE(s.model.busy());
        EXPECT_FALSE(s.model.output());
        EXPECT_EQ(test::entryNames(s.kit.root), before);
        // With no output there is nothing to show, so the call must not reach the platform.
        s.model.reveal();
        EXPECT_TRUE(s.platform.reveals.empty());
    }
}

TEST(AppModel, cancelledExportKeepsNothing) {
    struct Case {
        const char* name;
        bool whileRunning;  // cancel at the driver's first progress, else before the worker starts
    };
    const Case cases[] = {{"before the driver starts", false}, {"while the driver renders", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Scanned s;
        TempDir out;
        // A file of the person's own in the output folder. It has to be the one entry left at the
        // end: the unfinished export is removed and nothing else.
        test::writeFile(out / "keep.txt", "already there");
        s.model.create();
        s.platform.answer(out.path());

        std::vector<std::string> statuses;
        if (c.whileRunning) {
            s.platform.onPost = [&] {
                // The driver may post more progress before it notices the cancel. This check
                // limits the test to one cancel, so exactly one status is collected.
                if (s.model.status() == "Cancelling…") return;
                s.model.cancel();
                statuses.push_back(s.model.status());
            };
        } else {
            s.model.cancel();
            statuses.push_back(s.model.status());
        }
        s.platform.runBackground();
        s.platform.onPost = nullptr;
        EXPECT_EQ(statuses, Lines{"Cancelling…"}) << "shown at once";
        // The worker is done, but its result is still waiting in the main queue; until it is
        // delivered the model stays busy.
        EXPECT_TRUE(s.model.busy());
        s.platform.drainMain();

        EXPECT_TRUE(s.model.failed());
        EXPECT_FALSE(s.model.busy());
        EXPECT_FALSE(s.model.output());
        // The driver words its own message; a sample writer that notices first says "Cancelled.".
        if (c.whileRunning) {
            EXPECT_TRUE(s.model.status() == "Cancelled. No incomplete export was kept." ||
                        s.model.status() == "Cancelled.")
                << s.model.status();
        } else {
            EXPECT_EQ(s.model.status(), "Cancelled. No incomplete export was kept.");
        }
        EXPECT_EQ(test::entryNames(out.path()), std::set<std::string>{"keep.txt"});
    }
}

TEST(AppModel, revealShowsTheLastExportUntilThePlanChanges) {
    Scanned s;
    TempDir out;
    s.model.reveal();
    EXPECT_TRUE(s.platform.reveals.empty());
    s.model.create();
    s.platform.answer(out.path());
    s.platform.settle();
    s.model.reveal();
    EXPECT_EQ(s.platform.reveals, std::vector<fs::path>{out.path() / "Test-Kit"});
    // With no file manager to show it, the status line says where the export is.
    s.platform.failReveal();
    EXPECT_EQ(s.model.status(),
              "No file manager could show the export. It is in “" + (out.path() / "Test-Kit").string() + "”.");

    Options mono;
    mono.mono = true;
    // The last export no longer matches the new plan, so the model forgets it and a further call
    // to reveal() asks the platform for nothing.
    s.replan(mono);
    EXPECT_FALSE(s.model.output());
    s.model.reveal();
    EXPECT_EQ(s.platform.reveals.size(), 1u);
}

TEST(AppModel, answersArrivingAfterTheModelIsGoneDoNothing) {
    Kit k;
    TempDir out;
    TestPlatform platform;
    {
        // The block ends the model's life while its chooser is still open; the platform outlives
        // it and delivers the answer afterwards.
        AppModel model(platform);
        model.choose();
    }
    platform.answer(k.root);
    EXPECT_EQ(platform.backgroundTasks(), 0u);

    {
        AppModel model(platform);
        model.scan(k.root);
    }
    platform.settle();  // the reader stops at its first check; its result is posted to nobody
    EXPECT_TRUE(platform.loaded.empty());

    {
        // Held by a pointer so that the model can be destroyed between two exact steps: after the
        // export is queued and before the worker runs. The platform, the kit and the output folder
        // stay alive for the work that follows.
        auto model = std::make_unique<AppModel>(platform);
        model->scan(k.root);
        platform.settle();
        model->create();
        platform.answer(out.path());
        model.reset();
    }
    platform.settle();
    EXPECT_TRUE(test::entryNames(out.path()).empty()) << "the export of a model that is gone stops and keeps nothing";
}

}  // namespace
}  // namespace quorvane
