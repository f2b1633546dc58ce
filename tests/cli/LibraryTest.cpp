// quorvane-convert over several expansions, run as a user's shell would: one folder each, one line
// per expansion at the end, the exit status, and a stop that keeps only what was finished.

#include "cli/Run.h"
#include "support/Kit.h"
#include "support/Support.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

namespace quorvane {
namespace {

namespace fs = std::filesystem;
using test::Finished;
using test::runConvert;
using test::TempDir;
namespace fixture = test::kit;

// The lines of a text, without their line feeds.
std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    for (std::size_t at = 0, end; at < text.size(); at = end + 1) {
        end = text.find('\n', at);
        if (end == std::string::npos) end = text.size();
        out.push_back(text.substr(at, end - at));
    }
    return out;
}

// The last `count` lines of a text.
std::vector<std::string> lastLines(const std::string& text, std::size_t count) {
    const std::vector<std::string> all = lines(text);
    return {all.end() - static_cast<long>(std::min(count, all.size())), all.end()};
}

// "Alpha Kit" in A, "Empty Box", which fails to read, in B, "Nothing Here" with nothing to convert in C,
// "Big" (enough work for a signal to land in the middle) in D, and a folder that is no expansion.
struct Library {
    TempDir temp;
    fs::path root = temp / "Library";
    fs::path out = temp / "Out";
    Library() {
        fixture::testKit(root / "A", "Alpha Kit");
        test::writeFile(root / "B/Expansion.xml", fixture::description("Empty Box"));
        test::writeFile(root / "C/Expansion.xml", fixture::description("Nothing Here"));
        test::writeFile(root / "C/Gone.xpm", fixture::program("Gone", fixture::pad(1, "nowhere")));
        fixture::big(root / "D");
        test::writeFile(root / "Notes/readme.txt", "no expansion");
        fs::create_directories(out);
    }
    std::string at(const char* name) const { return (root / name).string(); }
};

TEST(CommandLineLibrary, eachExpansionEndsOnItsOwnLineAndOneFailureMakesStatusOne) {
    Library library;
    const Finished run = runConvert({"--each", library.root.string(), library.out.string()});
    EXPECT_EQ(run.exitCode, 1) << run.err;
    EXPECT_EQ(run.out, (library.out / "Alpha-Kit").string() + "\n" + (library.out / "Big").string() + "\n");
    EXPECT_EQ(lastLines(run.err, 5),
              (std::vector<std::string>{"Created 2 programs in Alpha-Kit.",
                                        "Empty Box: No XPM or XTD programs found. Choose the main expansion folder.",
                                        "Nothing Here: No convertible programs selected.", "Created 4 programs in Big.",
                                        "The summary of all expansions is in \u201CConversion-Summary\u201D."}));
    // Progress names which expansion of how many before its own steps.
    EXPECT_NE(run.err.find("Expansion 1 of 4: Alpha Kit\nReading expansion\u2026\nReading 1 of 2: "), std::string::npos)
        << run.err;
    EXPECT_NE(run.err.find("Expansion 4 of 4: Big\n"), std::string::npos);
    EXPECT_EQ(test::entryNames(library.out), (std::set<std::string>{"Alpha-Kit", "Big", "Conversion-Summary"}));
    EXPECT_TRUE(fs::exists(library.out / "Big/Big-Report.txt"));

    // Every expansion exported: status 0, the folders in the order given.
    TempDir other;
    const Finished good = runConvert({library.at("D"), library.at("A"), other.path().string(), "--quiet"});
    EXPECT_EQ(good.exitCode, 0) << good.err;
    EXPECT_EQ(good.err, "");
    EXPECT_EQ(good.out, (other / "Big").string() + "\n" + (other / "Alpha-Kit").string() + "\n");
    EXPECT_TRUE(fs::exists(other / "Conversion-Summary/Conversion-Summary.json"));
}

TEST(CommandLineLibrary, planPrintsOneTableForEachExpansionAndWritesNothing) {
    Library library;
    const Finished run =
        runConvert({library.at("A"), library.at("B"), library.at("C"), library.out.string(), "--plan"});
    EXPECT_EQ(run.exitCode, 1) << "B could not be read";
    EXPECT_TRUE(run.out.starts_with("Alpha Kit\n\n")) << run.out;
    EXPECT_NE(run.out.find("\n\nNothing Here\n\n"), std::string::npos) << run.out;
    EXPECT_EQ(run.out.find("Empty Box"), std::string::npos) << "no table for what could not be read";
    EXPECT_EQ(Finished::lastLine(run.err),
              "Empty Box: No XPM or XTD programs found. Choose the main expansion folder.");
    EXPECT_TRUE(fs::is_empty(library.out));

    // A folder holding no expansion folder names itself on the next line.
    const Finished none = runConvert({"--each", library.at("Notes"), library.out.string()});
    EXPECT_EQ(none.exitCode, 1);
    EXPECT_EQ(none.err, "No expansion folders inside this folder.\n\u201C" + library.at("Notes") + "\u201D\n");
    EXPECT_TRUE(fs::is_empty(library.out));
}

// Ctrl-C in the middle: the expansions created before are kept whole, the running one leaves
// nothing, the rest are not started, and the last lines say which is which.
TEST(CommandLineLibrary, stopSignalKeepsTheExpansionsAlreadyCreated) {
    Library library;
    TempDir reference;
    ASSERT_EQ(runConvert({library.at("A"), reference.path().string()}).exitCode, 0);
    for (const std::string when :
         {"Expansion 2 of 3", "Reading 2 of 4: Big B", "Big A \u00B7 A01", "Big D \u00B7 A1"}) {
        SCOPED_TRACE(when);
        TempDir out;
        const Finished run = runConvert({library.at("A"), library.at("D"), library.at("C"), out.path().string()},
                                        test::StopAt{SIGINT, when});
        EXPECT_TRUE(run.signalled) << run.err;
        EXPECT_EQ(run.exitCode, 1) << run.err;
        EXPECT_EQ(run.out, (out / "Alpha-Kit").string() + "\n");
        const std::vector<std::string> last = lastLines(run.err, 4);
        ASSERT_EQ(last.size(), 4u);
        EXPECT_EQ(last[0], "Created 2 programs in Alpha-Kit.");
        EXPECT_TRUE(last[1] == "Big: Cancelled. No incomplete export was kept." || last[1] == "Big: Cancelled.")
            << run.err;
        EXPECT_EQ(last[2], "Nothing Here: Not started: the run was cancelled.");
        EXPECT_EQ(last[3], "The summary of all expansions is in \u201CConversion-Summary\u201D.");
        EXPECT_EQ(test::entryNames(out.path()), (std::set<std::string>{"Alpha-Kit", "Conversion-Summary"}));
        EXPECT_EQ(test::snapshot(out / "Alpha-Kit"), test::snapshot(reference / "Alpha-Kit"));
    }
}

}  // namespace
}  // namespace quorvane
