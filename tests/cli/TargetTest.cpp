// The sampler as the person owns it, from the command line: its memory, what would make a program
// that does not fit whole, and the pad sheet written with an export or a plan.

#include "cli/Run.h"
#include "core/Files.h"
#include "disk/Tools.h"
#include "support/Kit.h"
#include "support/Support.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace quorvane {
namespace {

namespace fs = std::filesystem;
using test::Finished;
using test::runConvert;
using test::TempDir;

TEST(CommandLineTarget, memoryIsOneOfTheSizesTheModelHolds) {
    TempDir dir;
    test::kit::deepHouse(dir / "Kit");
    const std::string kit = (dir / "Kit").string();
    struct Case {
        std::vector<std::string> flags;
        std::string message;  // the usage error, or empty when the plan runs
    };
    const Case cases[] = {
        {{"--memory", "3"},
         "--memory: \"3\" is not a size this sampler holds. The MPC 2000 / MPC 2000XL holds 2, 4, 8, 16 or 32 MB "
         "of sample RAM."},
        {{"--model", "1000", "--memory", "8"},
         "--memory: \"8\" is not a size this sampler holds. The MPC 1000 / MPC 2500 holds 16, 32, 64 or 128 MB of "
         "sample RAM."},
        {{"--model", "5000", "--memory", "32"},
         "--memory: \"32\" is not a size this sampler holds. The MPC 5000 holds 64, 128 or 192 MB of sample RAM."},
        {{"--memory", "2MB"},
         "--memory: \"2MB\" is not a size this sampler holds. The MPC 2000 / MPC 2000XL holds 2, 4, 8, 16 or 32 MB "
         "of sample RAM."},
        {{"--memory", "-2"},
         "--memory: \"-2\" is not a size this sampler holds. The MPC 2000 / MPC 2000XL holds 2, 4, 8, 16 or 32 MB "
         "of sample RAM."},
        {{"--memory"}, "--memory: give a size in MB."},
        {{"--memory", "2", "--memory", "4"}, "--memory: give it once."},
        {{"--suggest-mod"}, "--suggest-mod: the mod pack only matters for floppy images; add --format hfe."},
        {{"--format", "hfe", "--modded", "--suggest-mod"},
         "--suggest-mod: with --modded the sampler has the mod pack already."},
        {{"--pad-sheet"}, "--pad-sheet: give a file name."},
        {{"--pad-sheet", ""}, "--pad-sheet is empty; give a file name."},
        {{"--model", "500", "--memory", "16"}, ""},
        {{"--memory", "32"}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(fmt::format("{}", fmt::join(c.flags, " ")));
        std::vector<std::string> arguments = {kit, "--plan"};
        arguments.insert(arguments.end(), c.flags.begin(), c.flags.end());
        const Finished run = runConvert(arguments);
        if (c.message.empty()) {
            EXPECT_EQ(run.exitCode, 0) << run.err;
            continue;
        }
        EXPECT_EQ(run.exitCode, 2);
        EXPECT_EQ(run.err, "quorvane-convert: " + c.message + "\nRun with --help for more information.\n");
        EXPECT_EQ(run.out, "");
    }
    // Listening to a pad writes one WAV file: a sheet has no place there.
    const Finished audition =
        runConvert({kit, "--audition", "Funk Kit", "A01", "--pad-sheet", (dir / "x.pdf").string()});
    EXPECT_EQ(audition.exitCode, 2);
    EXPECT_EQ(audition.err,
              "quorvane-convert: --pad-sheet: not with --audition; it comes with an export or --plan.\n"
              "Run with --help for more information.\n");
    EXPECT_FALSE(fs::exists(dir / "x.pdf"));
}

// The lines of the program table that belong to the program `name`: its row and the indented
// lines under it.
std::string rowOf(const std::string& table, const std::string& name) {
    const std::size_t start = table.find("\n" + name + " ");
    if (start == std::string::npos) return "";
    std::size_t end = table.find('\n', start + 1);
    while (end != std::string::npos && table.compare(end + 1, 2, "  ") == 0) end = table.find('\n', end + 1);
    return table.substr(start + 1, end - start);
}

TEST(CommandLineTarget, theChosenMemoryIsTheBudgetOfThePlanAndOfItsSuggestions) {
    TempDir dir;
    test::kit::stockSixty(dir / "Kit");
    const std::string kit = (dir / "Kit").string();
    const Finished largest = runConvert({kit, "--plan"});
    ASSERT_EQ(largest.exitCode, 0) << largest.err;
    EXPECT_EQ(rowOf(largest.out, "Long 01"), "Long 01       2.82 MB  PGM + SND\n  4 pads \u00B7 LONG0015.PGM\n");
    const Finished stock = runConvert({kit, "--plan", "--memory", "2"});
    ASSERT_EQ(stock.exitCode, 0) << stock.err;
    EXPECT_EQ(rowOf(stock.out, "Long 01"),
              "Long 01       1.41 MB  PGM + SND\n  2 pads \u00B7 LONG0015.PGM\n  2 omitted for RAM\n"
              "  Fits whole with octave compression: 1.42 MB \u00B7 67% of 2 MB RAM.\n");
    // Mono or octave compression alone leaves it over 2 MB: the smallest memory that holds it.
    EXPECT_EQ(rowOf(stock.out, "Huge 01"),
              "Huge 01       1.41 MB  PGM + SND\n  1 pad \u00B7 HUGE000B.PGM\n  3 omitted for RAM\n"
              "  Fits whole with 8 MB RAM: 5.64 MB \u00B7 67% of 8 MB RAM.\n");
    // With octave compression on, it is not suggested again.
    const Finished octave = runConvert({kit, "--plan", "--memory", "2", "--octave"});
    ASSERT_EQ(octave.exitCode, 0) << octave.err;
    EXPECT_EQ(rowOf(octave.out, "Huge 01"),
              "Huge 01       1.42 MB  PGM + SND\n  2 pads \u00B7 HUGE000B.PGM\n  2 omitted for RAM\n"
              "  Fits whole with mono: 1.42 MB \u00B7 67% of 2 MB RAM.\n"
              "  A03 \u00B7 Wide8: padded with 33 ms of silence so the sampler plays it to the end.\n"
              "  A04 \u00B7 Wide8: padded with 33 ms of silence so the sampler plays it to the end.\n");
}

// Sixty programs planned for an MPC 2000XL as delivered: every program that cannot be kept whole
// is named, with the change that keeps it whole where one does.
TEST(CommandLineTarget, aStockSamplerIsToldWhatMakesEachProgramFit) {
    TempDir dir;
    test::kit::stockSixty(dir / "Kit");
    const Finished run = runConvert({(dir / "Kit").string(), "--plan", "--memory", "2", "--format", "hfe"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_NE(run.err.find("40 of 60 programs available \u00B7 30 with missing samples.\n"), std::string::npos)
        << run.err;
    const struct {
        const char* kind;
        std::string lost;  // the reason on stderr; empty: the program is whole
        std::string fit;   // the line under it in the table and on stderr
    } kinds[] = {
        {"Small", "", ""},
        {"Wide", "No convertible samples remain. See missing samples in Details.", "Fits whole with mono: 1 floppy."},
        {"Long", "2 omitted for RAM", "Fits whole with octave compression: 1 floppy."},
        {"Huge", "3 omitted for RAM", "Fits whole with mono and octave compression: 1 floppy."},
        {"Three", "2 omitted for RAM", "Fits whole with 8 MB RAM: 3 floppies."},
        {"Endless", "No convertible samples remain. See missing samples in Details.",
         "Does not fit whole even with octave compression."},
    };
    for (int n = 1; n <= 10; ++n) {
        for (const auto& kind : kinds) {
            const std::string name = fmt::format("{} {:02}", kind.kind, n);
            SCOPED_TRACE(name);
            const std::string row = rowOf(run.out, name);
            ASSERT_FALSE(row.empty()) << run.out;
            if (kind.fit.empty()) {
                EXPECT_EQ(row.find("Fits whole"), std::string::npos) << row;
                EXPECT_EQ(run.err.find(name + ":"), std::string::npos) << run.err;
                continue;
            }
            EXPECT_TRUE(row.ends_with("\n  " + kind.fit + "\n")) << row;
            EXPECT_NE(run.err.find(name + ": " + kind.lost + "\n  " + kind.fit + "\n"), std::string::npos) << run.err;
        }
    }
    // Told the person would fit the mod pack, a 4.42 MB floppy holds what no 1.44 MB one does; the
    // others keep what is preferred to buying it.
    const Finished mod =
        runConvert({(dir / "Kit").string(), "--plan", "--memory", "2", "--format", "hfe", "--suggest-mod"});
    ASSERT_EQ(mod.exitCode, 0) << mod.err;
    EXPECT_TRUE(rowOf(mod.out, "Endless 01")
                    .ends_with("  Fits whole with octave compression and 4.42 MB floppies with the Selvorn mod pack: "
                               "1 floppy.\n"))
        << mod.out;
    EXPECT_TRUE(rowOf(mod.out, "Wide 01").ends_with("  Fits whole with mono: 1 floppy.\n")) << mod.out;
}

// The pad sheet read back with poppler: the programs of the export or of the plan, a three-floppy
// program's images in the order the drive shows them, every pad with its name.
TEST(CommandLineTarget, writesThePadSheetWithAnExportOrAPlanAndNeverOverAFile) {
    if (!test::findTool("pdftotext")) GTEST_SKIP() << "pdftotext not installed (scripts/setup installs poppler-utils)";
    TempDir dir;
    test::kit::stockSixty(dir / "Kit");
    fs::create_directories(dir / "Out");
    const std::string kit = (dir / "Kit").string();
    const auto text = [&](const fs::path& pdf) {
        const fs::path txt = pdf.string() + ".txt";
        EXPECT_EQ(std::system(("pdftotext -layout '" + pdf.string() + "' '" + txt.string() + "'").c_str()), 0);
        const Bytes bytes = readFile(txt);
        return std::string(bytes.begin(), bytes.end());
    };

    // Three 01 in stereo at full memory takes three floppies.
    const fs::path planned = dir / "planned.pdf";
    const Finished plan = runConvert({kit, "--plan", "--format", "hfe", "--program", "Small 02", "--program",
                                      "Three 01", "--pad-sheet", planned.string()});
    ASSERT_EQ(plan.exitCode, 0) << plan.err;
    EXPECT_NE(plan.err.find("Saved the pad sheet \u201Cplanned.pdf\u201D.\n"), std::string::npos) << plan.err;
    EXPECT_NE(rowOf(plan.out, "Three 01").find("Part 1 \u00B7 Part 2 \u00B7 Part 3"), std::string::npos) << plan.out;
    const std::string sheet = text(planned);
    const std::string three = rowOf(plan.out, "Three 01").substr(rowOf(plan.out, "Three 01").find("THRE"), 8);
    const std::vector<std::string> order = {three + "_Part_1_of_3.hfe", three + "_Part_2_of_3.hfe",
                                            three + "_Part_3_of_3.hfe"};
    std::size_t at = 0;
    for (std::size_t i = 0; i < order.size(); ++i) {
        SCOPED_TRACE(order[i]);
        const std::size_t found = sheet.find(order[i], at);
        ASSERT_NE(found, std::string::npos) << sheet;
        EXPECT_NE(sheet.rfind(fmt::format("{:03}", i), found), std::string::npos);
        at = found;
    }
    EXPECT_NE(sheet.find("_Part_1_of_1.hfe"), std::string::npos) << sheet;
    for (const std::string& shown : {std::string("Three 01"), three + ".PGM", std::string("Small 02"),
                                     std::string("Wide8"), std::string("Short")}) {
        EXPECT_NE(sheet.find(shown), std::string::npos) << shown << "\n" << sheet;
    }
    EXPECT_EQ(sheet.find("Small 01"), std::string::npos);

    // With an export: the programs exported, and the created folder still alone on stdout.
    const fs::path exported = dir / "exported.pdf";
    const Finished run = runConvert(
        {kit, (dir / "Out").string(), "--program", "Long 03", "--memory", "2", "--pad-sheet", exported.string()});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.out, (dir / "Out/Stock-Sixty").string() + "\n");
    const std::string exportSheet = text(exported);
    EXPECT_NE(exportSheet.find("Long 03"), std::string::npos) << exportSheet;
    EXPECT_NE(exportSheet.find("memory full"), std::string::npos) << exportSheet;

    // An existing file is refused before anything is read, and left as it was.
    test::writeFile(dir / "taken.pdf", "mine");
    fs::create_directories(dir / "Out2");
    const Finished taken = runConvert({kit, (dir / "Out2").string(), "--pad-sheet", (dir / "taken.pdf").string()});
    EXPECT_EQ(taken.exitCode, 1);
    EXPECT_EQ(Finished::lastLine(taken.err),
              (dir / "taken.pdf").string() + " already exists; choose another file with --pad-sheet.");
    EXPECT_TRUE(fs::is_empty(dir / "Out2"));
    const Bytes mine = readFile(dir / "taken.pdf");
    EXPECT_EQ(std::string(mine.begin(), mine.end()), "mine");
    const Finished nowhere = runConvert({kit, "--plan", "--pad-sheet", (dir / "missing/sheet.pdf").string()});
    EXPECT_EQ(nowhere.exitCode, 1);
    EXPECT_EQ(Finished::lastLine(nowhere.err), "Cannot write \u201C" + (dir / "missing/sheet.pdf").string() +
                                                   "\u201D: there is no folder \u201C" + (dir / "missing").string() +
                                                   "\u201D.");
}

}  // namespace
}  // namespace quorvane
