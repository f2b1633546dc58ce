// Several expansions in the application model: a folder holding them or folders dropped together
// are listed, one opens, or all are converted into one chosen folder with progress, a stop and a
// summary of how each ended.

#include "app/AppModel.h"
#include "app/TestPlatform.h"
#include "support/Kit.h"
#include "support/Support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

namespace quorvane {
namespace {

namespace fs = std::filesystem;
using test::TempDir;
using test::TestPlatform;
namespace fixture = test::kit;

// Runs AppModel on a TestPlatform, whose queues let a test look at the model between two steps of
// its work. Library lays the expansions out on disk; scan() or openSeveral() starts the reading,
// and settle() has to run before list() holds the result. convertAll() opens a chooser, answer()
// hands it the output folder, runBackground() does the export while its reports queue up, and
// runMain() shows them one at a time. The export tests then compare status, progress and outcomes
// with the folders found in the output.
const std::string pngSignature = "\x89PNG\r\n\x1a\n";

// A folder of three expansions: "Alpha Kit" (a cover, two programs), "Broken" (no programs, so it
// cannot be read) and "Delta Kit" (two programs).
struct Library {
    // Must stay the first member: root and out are initialised from it, in order of declaration.
    TempDir temp;
    fs::path root = temp / "Library";
    fs::path out = temp / "Out";
    Library() {
        fixture::testKit(root / "A", "Alpha Kit");
        test::writeFile(root / "A/Expansion.xml", fixture::description("Alpha Kit", "cover.png"));
        // TestPlatform::loadImage compares just the first eight bytes, so the signature makes this
        // a cover whatever follows it.
        test::writeFile(root / "A/cover.png", pngSignature + "image");
        test::writeFile(root / "B/Expansion.xml", fixture::description("Broken"));
        fixture::testKit(root / "D", "Delta Kit");
        // Beside root rather than in it, so a scan of root does not meet it, and empty at first,
        // so what is found there later came from the export.
        fs::create_directories(out);
    }
};

// Reads list() unchecked, so a test asserts that there is a list before calling this.
std::vector<std::string> titles(const AppModel& model) {
    std::vector<std::string> out;
    for (const Convert::Listed& entry : model.list()->entries) out.push_back(entry.title);
    return out;
}

TEST(ExpansionList, aFolderOfSeveralListsThemInsteadOfFailing) {
    Library library;
    TestPlatform platform;
    AppModel model(platform);
    model.scan(library.root);
    platform.settle();
    ASSERT_TRUE(model.list());
    EXPECT_EQ(titles(model), (std::vector<std::string>{"Alpha Kit", "Broken", "Delta Kit"}));
    EXPECT_EQ(model.list()->entries[0].programs, 2u);
    EXPECT_EQ(model.list()->entries[1].programs, 0u);
    // Covers go by the same index as entries: 0 is Alpha Kit with its image, 2 is Delta Kit, which
    // has none and gets a null pointer.
    ASSERT_EQ(model.list()->covers.size(), 3u);
    EXPECT_NE(model.list()->covers[0], nullptr);
    EXPECT_EQ(model.list()->covers[2], nullptr);
    // The unreadable folder counts as an expansion but adds no programs: 2 + 0 + 2 = 4. It does
    // not make the scan a failed one either.
    EXPECT_EQ(model.status(), "3 expansions \u00B7 4 programs");
    EXPECT_FALSE(model.failed());
    EXPECT_FALSE(model.busy());
    EXPECT_FALSE(model.expansion());
    EXPECT_EQ(model.scanFolder(), std::nullopt) << "the card names the folder of the list, not a scan";

    // Opening one reads it as if it had been chosen, and the list goes.
    model.openListed(2);
    platform.settle();
    EXPECT_FALSE(model.list());
    ASSERT_TRUE(model.expansion());
    EXPECT_EQ(model.expansion()->title, "Delta Kit");
}

TEST(ExpansionList, foldersDroppedTogetherAreListedAndOneIsRead) {
    Library library;
    TestPlatform platform;
    AppModel model(platform);
    // The list keeps the order given, D before A, and a folder that does not exist becomes an
    // entry with an error instead of ending the reading of the others.
    model.openSeveral({library.root / "D", library.root / "A", library.temp / "Gone"});
    EXPECT_TRUE(model.busy());
    platform.settle();
    ASSERT_TRUE(model.list());
    EXPECT_EQ(titles(model), (std::vector<std::string>{"Delta Kit", "Alpha Kit", "Gone"}));
    EXPECT_EQ(model.list()->entries[2].error,
              "Cannot read \u201C" + (library.temp / "Gone").string() + "\u201D: No such file or directory.");

    // A single folder is read directly, without a list, and replaces the one shown before.
    model.openSeveral({library.root / "A"});
    platform.settle();
    EXPECT_FALSE(model.list());
    EXPECT_EQ(model.expansion()->title, "Alpha Kit");
}

TEST(ExpansionList, convertAllExportsEachWithProgressAcrossThemAndASummary) {
    Library library;
    TestPlatform platform;
    AppModel model(platform);
    model.scan(library.root);
    platform.settle();

    model.convertAll();
    ASSERT_EQ(platform.requests.size(), 1u);
    EXPECT_EQ(platform.requests[0].title, "Choose Output Folder");
    EXPECT_EQ(platform.requests[0].confirmLabel, "Export Here");
    EXPECT_TRUE(model.busy());
    EXPECT_FALSE(model.cancellable()) << "nothing runs while the chooser is open";
    platform.answer(library.out);
    EXPECT_EQ(model.status(), "Preparing export\u2026");
    EXPECT_TRUE(model.exporting()) << "closing the window asks before cancelling it";
    // The worker runs to its end here, yet the model still shows the state before it, since the
    // reports wait in the main queue.
    platform.runBackground();
    // The first expansion's heading, then its steps under it; the bar runs across all three.
    platform.runMain();
    EXPECT_EQ(model.status(), "Expansion 1 of 3: Alpha Kit");
    EXPECT_EQ(model.progress(), 0.0);
    std::vector<double> shares;
    std::set<std::string> statuses;
    // Stops with one task left, because the last one ends the export and is checked on its own
    // below.
    while (platform.mainTasks() > 1) {
        platform.runMain();
        shares.push_back(model.progress());
        statuses.insert(model.status());
    }
    // Equal neighbours are allowed: the bar may stand still but must not go back, not even when
    // the next expansion begins.
    EXPECT_TRUE(std::is_sorted(shares.begin(), shares.end()));
    EXPECT_TRUE(statuses.contains("Expansion 1 of 3: Alpha Kit \u00B7 Reading 1 of 2: Kit One")) << *statuses.begin();
    EXPECT_TRUE(statuses.contains("Expansion 3 of 3: Delta Kit"));
    platform.runMain();
    EXPECT_FALSE(model.exporting());

    ASSERT_TRUE(model.list()->result);
    const auto& outcomes = model.list()->result->outcomes;
    ASSERT_EQ(outcomes.size(), 3u);
    EXPECT_EQ(outcomes[0].folder, library.out / "Alpha-Kit");
    EXPECT_EQ(outcomes[1].error, "No XPM or XTD programs found. Choose the main expansion folder.");
    EXPECT_EQ(outcomes[2].folder, library.out / "Delta-Kit");
    // Broken fails with its own error and the run goes on to the third. As two were exported, the
    // whole does not count as failed and the bar ends at 1.0.
    EXPECT_EQ(model.status(), "Exported 2 of 3 expansions; the summary is in Conversion-Summary.");
    EXPECT_FALSE(model.failed());
    EXPECT_EQ(model.progress(), 1.0);
    EXPECT_EQ(model.output(), library.out / "Conversion-Summary");
    EXPECT_EQ(test::entryNames(library.out), (std::set<std::string>{"Alpha-Kit", "Conversion-Summary", "Delta-Kit"}));

    // revealFolder() shows the folder it is given, reveal() the model's output, here the summary.
    model.revealFolder(*outcomes[2].folder);
    model.reveal();
    EXPECT_EQ(platform.reveals, (std::vector<fs::path>{library.out / "Delta-Kit", library.out / "Conversion-Summary"}));
}

// A stop while the third expansion is read keeps the first whole; one while the first is written
// keeps nothing at all, not even a summary.
TEST(ExpansionList, cancelDuringConvertAllKeepsOnlyWhatWasCreated) {
    struct Case {
        const char* name;
        std::string when;  // the status the stop follows
        std::set<std::string> kept;
        std::string status;
        std::vector<bool> created;
    };
    // In the first case created is false twice for different reasons: Broken has no programs,
    // Delta Kit was stopped. In the second the stop comes while Alpha Kit's files are written, so
    // its unfinished folder has to go as well.
    const Case cases[] = {
        {"reading the third",
         "Expansion 3 of 3: Delta Kit",
         {"Alpha-Kit", "Conversion-Summary"},
         "Cancelled. Exported 1 of 3 expansions; the summary is in Conversion-Summary.",
         {true, false, false}},
        {"writing the first",
         "Expansion 1 of 3: Alpha Kit \u00B7 Kit One \u00B7 A0",
         {},
         "Cancelled. Exported 0 of 3 expansions.",
         {false, false, false}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new library for each case, so that folders kept by one cannot show up in the next.
        Library library;
        TestPlatform platform;
        AppModel model(platform);
        model.scan(library.root);
        platform.settle();
        model.convertAll();
        platform.answer(library.out);
        // What the worker posts is shown at once, so the stop comes in the middle of its work.
        bool stopped = false;
        platform.onPost = [&] {
            platform.drainMain();
            // Later steps of an expansion begin with its heading too, so stopped limits the cancel
            // to the first match.
            if (!stopped && model.status().starts_with(c.when)) {
                stopped = true;
                model.cancel();
                EXPECT_EQ(model.status(), "Cancelling\u2026");
            }
        };
        platform.runBackground();
        // The hook refers to locals of this round and its work is done, so the remaining posts run
        // without it.
        platform.onPost = nullptr;
        platform.drainMain();
        // Without this, a status text that never appeared would leave the export uncancelled and
        // the checks below would fail for a misleading reason.
        ASSERT_TRUE(stopped);
        ASSERT_TRUE(model.list()->result);
        const Convert::BatchResult& result = *model.list()->result;
        EXPECT_TRUE(result.cancelled);
        std::vector<bool> created;
        for (const auto& outcome : result.outcomes) created.push_back(outcome.folder.has_value());
        EXPECT_EQ(created, c.created);
        // The third expansion was either cut off itself or never begun, as when the stop hits the
        // first; both texts are accepted.
        const std::string last = result.outcomes.back().error.value_or("");
        EXPECT_TRUE(last.starts_with("Cancelled.") || last == Convert::notStarted) << last;
        EXPECT_EQ(model.status(), c.status);
        // A cancelled run counts as failed only when it kept nothing.
        EXPECT_EQ(model.failed(), c.kept.empty());
        EXPECT_EQ(test::entryNames(library.out), c.kept) << "nothing half-exported, nothing hidden left";
    }
}

}  // namespace
}  // namespace quorvane
