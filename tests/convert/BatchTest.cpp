// Many expansions in one run: each exported into its own folder or failed on its own, a stop at
// any moment keeping exactly the expansions finished before it, and the summary beside them.

#include "convert/Batch.h"
#include "core/Failure.h"
#include "support/Kit.h"
#include "support/Support.h"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace quorvane {
namespace {

namespace fs = std::filesystem;
using test::TempDir;
namespace fixture = test::kit;

// A library of four expansion folders, in name order:
// - "A": "Alpha Kit", two programs that convert (one with a missing sample).
// - "B": "Empty Box", an Expansion.xml and no program, so reading it fails.
// - "C": "Nothing Here", whose one program names a sample that is missing: nothing to convert.
// - "D": "Delta Kit", like "A".
// and "Notes", a folder without Expansion.xml that is no expansion.
struct Library {
    TempDir temp;
    fs::path root = temp / "Library";
    fs::path out = temp / "Out";

    Library() {
        fixture::testKit(root / "A", "Alpha Kit");
        test::writeFile(root / "B/Expansion.xml", fixture::description("Empty Box"));
        test::writeFile(root / "C/Expansion.xml", fixture::description("Nothing Here"));
        test::writeFile(root / "C/Gone.xpm", fixture::program("Gone", fixture::pad(1, "nowhere")));
        fixture::testKit(root / "D", "Delta Kit");
        test::writeFile(root / "Notes/readme.txt", "not an expansion");
        fs::create_directories(out);
    }
    std::vector<fs::path> folders() const { return {root / "A", root / "B", root / "C", root / "D"}; }
};

const std::string noPrograms = "No XPM or XTD programs found. Choose the main expansion folder.";
const std::string nothingSelected = "No convertible programs selected.";

std::string readText(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

TEST(Batch, findsTheExpansionFoldersInsideAFolderInNameOrder) {
    Library library;
    EXPECT_EQ(Convert::expansionsIn(library.root), library.folders());
    EXPECT_FAILURE(Convert::expansionsIn(library.root / "Notes"), "No expansion folders inside this folder.");
    EXPECT_FAILURE(Convert::expansionsIn(library.temp / "Gone"),
                   "Cannot read \u201C" + (library.temp / "Gone").string() + "\u201D: No such file or directory.");
}

TEST(Batch, exportsEachExpansionOnItsOwnAndSummarisesThemAll) {
    Library library;
    std::vector<Convert::Progress> headings;
    const Convert::BatchResult result = Convert::convertAll(
        {.expansions = library.folders(), .options = {}, .parent = library.out}, {}, [&](const Convert::Progress& p) {
            ASSERT_EQ(p.expansions, 4u);
            if (p.text.starts_with("Expansion ")) headings.push_back(p);
        });

    using Outcome = Convert::ExpansionOutcome;
    const std::vector<Outcome> expected{
        {.source = library.root / "A", .expansion = "Alpha Kit", .folder = library.out / "Alpha-Kit", .converted = 2},
        {.source = library.root / "B", .expansion = "Empty Box", .error = noPrograms},
        {.source = library.root / "C", .expansion = "Nothing Here", .skipped = 1, .error = nothingSelected},
        {.source = library.root / "D", .expansion = "Delta Kit", .folder = library.out / "Delta-Kit", .converted = 2},
    };
    EXPECT_EQ(result.outcomes, expected);
    EXPECT_FALSE(result.cancelled);
    EXPECT_FALSE(result.succeeded());
    ASSERT_EQ(headings.size(), 4u);
    EXPECT_EQ(headings[1].text, "Expansion 2 of 4: Empty Box");
    EXPECT_EQ(headings[3].expansion, 4u);
    EXPECT_EQ(Convert::outcomeLine(result.outcomes[0]), "Created 2 programs in Alpha-Kit.");
    EXPECT_EQ(Convert::outcomeLine(result.outcomes[2]), "Nothing Here: " + nothingSelected);

    // Each export keeps its own reports; the summary sits beside the export folders.
    ASSERT_EQ(result.summary, library.out / "Conversion-Summary");
    EXPECT_EQ(test::entryNames(library.out), (std::set<std::string>{"Alpha-Kit", "Conversion-Summary", "Delta-Kit"}));
    EXPECT_TRUE(fs::exists(library.out / "Alpha-Kit/Alpha-Kit-Report.json"));
    EXPECT_EQ(test::entryNames(*result.summary),
              (std::set<std::string>{"Conversion-Summary.json", "Conversion-Summary.txt"}));
    const auto json = nlohmann::json::parse(readText(*result.summary / "Conversion-Summary.json"));
    EXPECT_EQ(json["exported"], 2);
    EXPECT_EQ(json["not_exported"], 2);
    EXPECT_EQ(json["model"], "MPC 2000 / MPC 2000XL");
    ASSERT_EQ(json["expansions"].size(), 4u);
    const auto& first = json["expansions"][0];
    EXPECT_EQ(first["expansion"], "Alpha Kit");
    EXPECT_EQ(first["folder"], "Alpha-Kit");
    EXPECT_EQ(first["programs_converted"], 2);
    EXPECT_EQ(first["programs_skipped"], 0);
    EXPECT_TRUE(first["error"].is_null());
    const auto& third = json["expansions"][2];
    EXPECT_TRUE(third["folder"].is_null());
    EXPECT_EQ(third["programs_skipped"], 1);
    EXPECT_EQ(third["error"], nothingSelected);
    EXPECT_EQ(third["source"], (library.root / "C").string());

    const std::string text = readText(*result.summary / "Conversion-Summary.txt");
    EXPECT_TRUE(
        text.starts_with("Conversion summary\nMPC 2000 / MPC 2000XL \u2014 FILES\n\n4 expansions: 2 exported, 2 not "
                         "exported.\n"))
        << text;
    EXPECT_NE(text.find("\n\nNothing Here\nSource: " + (library.root / "C").string() +
                        "\nNot exported: " + nothingSelected + "\nPrograms: 0 converted, 1 skipped"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("\n\nDelta Kit\nSource: " + (library.root / "D").string() +
                        "\nFolder: Delta-Kit\nPrograms: 2 converted, 0 skipped"),
              std::string::npos)
        << text;

    // A second run keeps everything there and takes suffixed names.
    const Convert::BatchResult again = Convert::convertAll(
        {.expansions = {library.root / "A", library.root / "D"}, .options = {}, .parent = library.out}, {}, {});
    EXPECT_TRUE(again.succeeded());
    ASSERT_TRUE(again.summary);
    EXPECT_TRUE(again.summary->filename().string().starts_with("Conversion-Summary-")) << *again.summary;
    EXPECT_EQ(test::entryNames(library.out).size(), 6u);
}

// A message of two lines, as reading an expansion whose description is not XML gives, keeps its
// lines in the text summary; what a name could hold stays escaped.
TEST(Batch, theTextSummaryKeepsEachLineOfAMessage) {
    TempDir temp;
    test::writeFile(temp / "Bad/Expansion.xml", "<expansion><title>Bad");
    const Convert::BatchResult result =
        Convert::convertAll({.expansions = {temp / "Bad"}, .options = {}, .parent = temp.path()}, {}, {});
    ASSERT_EQ(result.outcomes.size(), 1u);
    const std::string error = result.outcomes[0].error.value_or("");
    ASSERT_NE(error.find('\n'), std::string::npos) << error;
    const std::vector<Exporter::ExpansionOutcome> outcomes{
        result.outcomes[0], {.source = temp / "Odd", .expansion = "Odd\tName", .error = "One.\nTwo."}};
    const std::string text = Exporter::summaryText(outcomes, {});
    EXPECT_NE(text.find("\nNot exported: " + error + "\nPrograms: 0 converted"), std::string::npos) << text;
    EXPECT_NE(text.find("\n\nOdd\\tName\n"), std::string::npos) << text;
    EXPECT_NE(text.find("\nNot exported: One.\nTwo.\nPrograms: 0 converted"), std::string::npos) << text;
    EXPECT_EQ(text.find("\\n"), std::string::npos) << text;
}

TEST(Batch, readingAndPlanningOnlyWritesNothing) {
    Library library;
    std::vector<std::string> planned;
    const Convert::BatchResult result =
        Convert::convertAll({.expansions = library.folders(),
                             .options = {},
                             .planned =
                                 [&](std::size_t index, const Expansion& expansion, const std::vector<Planned>& rows) {
                                     planned.push_back(fmt::format("{} {} {}", index, expansion.title, rows.size()));
                                     return rows;
                                 }},
                            {}, {});
    EXPECT_EQ(planned, (std::vector<std::string>{"0 Alpha Kit 2", "2 Nothing Here 1", "3 Delta Kit 2"}));
    EXPECT_EQ(result.outcomes[1].error, noPrograms);
    EXPECT_FALSE(result.outcomes[2].error) << "planning alone needs nothing to convert";
    EXPECT_FALSE(result.summary);
    EXPECT_TRUE(fs::is_empty(library.out));
}

// A stop at every moment of the run: the expansions finished before it are kept whole, exactly as
// a run of their own writes them; the one running leaves nothing; those after it are not started.
TEST(Batch, aStopAtAnyMomentKeepsOnlyWholeExports) {
    Library library;
    const std::vector<fs::path> folders{library.root / "A", library.root / "D"};
    // What each export holds when nothing stops it, and how many times a whole run asks.
    std::map<std::string, std::map<std::string, std::string>> whole;
    // Asked from the rendering workers too, so counted atomically; how often varies a little from
    // run to run, which only moves the moments the loop below stops at.
    std::atomic<int> asked = 0;
    {
        TempDir reference;
        const auto result = Convert::convertAll({.expansions = folders, .options = {}, .parent = reference.path()},
                                                [&] { return ++asked < 0; }, {});
        ASSERT_TRUE(result.succeeded());
        for (const char* name : {"Alpha-Kit", "Delta-Kit"}) whole[name] = test::snapshot(reference / name);
    }
    const int questions = asked;
    std::set<std::size_t> kept;  // how many exports the runs kept
    ASSERT_GT(questions, 10);
    for (int stopAt = 1; stopAt <= questions; ++stopAt) {
        SCOPED_TRACE(fmt::format("stopped at question {} of {}", stopAt, questions));
        TempDir out;
        std::atomic<int> count = 0;
        const auto result = Convert::convertAll({.expansions = folders, .options = {}, .parent = out.path()},
                                                [&] { return ++count >= stopAt; }, {});
        EXPECT_TRUE(result.cancelled);
        EXPECT_FALSE(result.succeeded());
        ASSERT_EQ(result.outcomes.size(), 2u);
        std::set<std::string> expectedNames;
        for (const Convert::ExpansionOutcome& outcome : result.outcomes) {
            if (!outcome.folder) continue;
            const std::string name = outcome.folder->filename().string();
            expectedNames.insert(name);
            EXPECT_EQ(test::snapshot(*outcome.folder), whole[name]) << name;
        }
        kept.insert(expectedNames.size());
        if (result.summary) expectedNames.insert("Conversion-Summary");
        EXPECT_EQ(result.summary.has_value(), !expectedNames.empty());
        EXPECT_EQ(test::entryNames(out.path()), expectedNames) << "nothing half-exported, nothing hidden left";
        // The first stopped is not kept; the one after it is not started.
        if (!result.outcomes[0].folder) {
            EXPECT_TRUE(result.outcomes[0].error->starts_with("Cancelled.")) << *result.outcomes[0].error;
            EXPECT_EQ(result.outcomes[1].error, Convert::notStarted);
        }
    }
    EXPECT_EQ(kept, (std::set<std::size_t>{0, 1, 2})) << "stops before, between and after the two exports";
}

}  // namespace
}  // namespace quorvane
