// quorvane-convert run as a user runs it: its exit status, what it prints where, and that a run
// that fails or is refused leaves the output parent exactly as it was.

#include "cli/Run.h"
#include "cli/TextWidth.h"
#include "core/Files.h"
#include "core/Version.h"
#include "support/Kit.h"
#include "support/Support.h"

#include <sys/stat.h>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace quorvane {
namespace {

namespace fs = std::filesystem;
using test::Finished;
using test::runConvert;
using test::TempDir;

// Both flags work without an expansion folder, answer on stdout and leave stderr empty, so the
// text can be piped onwards and the status stays 0.
TEST(CommandLine, helpListsEveryFlagAndVersionNamesTheBuild) {
    const Finished help = runConvert({"--help"});
    EXPECT_EQ(help.exitCode, 0);
    EXPECT_EQ(help.err, "");
    EXPECT_TRUE(help.out.find("Usage: quorvane-convert [OPTIONS] [EXPANSION...] [OUTPUT_PARENT]") != std::string::npos)
        << help.out;
    // Each entry holds the flag as the help prints it, up to its value names. The trailing space
    // on a switch such as "--mono " keeps it from matching the start of a longer flag.
    for (const char* flag : {"--model classic|1000|500|5000", "--format files|hfe", "--modded ", "--capacity 1.44|4.42",
                             "--memory MB", "--mono ", "--octave ", "--program NAME", "--suggest-mod ",
                             "--pad-sheet FILE.pdf", "--plan ", "--each FOLDER", "--audition PROGRAM PAD", "--out FILE",
                             "--source ", "--quiet ", "--version ", "-h,--help "}) {
        // Every flag comes with its meaning on the same line or the next.
        const auto at = help.out.find(std::string("  ") + flag);
        // This has to stop the test: npos + 2 wraps round to 1, and the next line would then
        // examine unrelated text near the start of the help.
        ASSERT_NE(at, std::string::npos) << flag << "\n" << help.out;
        // at + 2 steps over the two leading spaces, and the flag's own length over value names
        // such as FILE.pdf, so their lowercase letters cannot pass for a meaning. The window of 40
        // characters reaches into the next line when the description begins there.
        const std::string rest = help.out.substr(at + 2 + std::string(flag).size(), 40);
        EXPECT_NE(rest.find_first_of("abcdefghijklmnopqrstuvwxyz"), std::string::npos) << flag;
    }

    const Finished version = runConvert({"--version"});
    EXPECT_EQ(version.exitCode, 0);
    // Comparing the whole output proves that nothing but this one line is printed. The number
    // comes from the program's own constant, so a new version needs no change here.
    EXPECT_EQ(version.out, "quorvane-convert " + std::string(quorvane::version) + "\n");
    EXPECT_EQ(version.err, "");
}

// Status 2 stands for a command line that is refused, as opposed to the status 1 that the tests
// below expect when reading or converting fails. All cases share one valid kit and one empty
// output folder, so the arguments are the only thing that differs.
TEST(CommandLine, refusesBadUsageWithStatusTwoNamingTheFlag) {
    TempDir dir;
    test::kit::deepHouse(dir / "Kit");
    fs::create_directories(dir / "Out");
    const std::string kit = (dir / "Kit").string(), out = (dir / "Out").string();
    struct Case {
        std::vector<std::string> arguments;
        std::string message;  // the first line on stderr
    };
    // The messages show how positionals are divided: with {kit, kit, out} the last is the output
    // parent and two expansions remain, while {kit, kit} with --audition is one expansion and an
    // unwanted OUTPUT_PARENT. Flags that would have no effect are refused too, even --capacity
    // 1.44 without --modded, which names the very size such a sampler reads.
    const Case cases[] = {
        // Every refusal is a sentence of ours, the flag first: never the argument parser's wording.
        {{}, "quorvane-convert: EXPANSION is required; give the expansion's folder."},
        {{kit}, "quorvane-convert: OUTPUT_PARENT is required; give the folder to export into, or use --plan."},
        {{"", out}, "quorvane-convert: EXPANSION is empty; give the expansion's folder."},
        {{kit, ""}, "quorvane-convert: OUTPUT_PARENT is empty; give a folder."},
        {{"", "--plan"}, "quorvane-convert: EXPANSION is empty; give the expansion's folder."},
        // What was typed is quoted with its control characters made visible.
        {{kit, out, "--model", "x\n\x1b[2J"},
         "quorvane-convert: --model: \"x\\n\\x1b[2J\" is not one of classic, 1000, 500, 5000."},
        // Names of programs and pads belong to one expansion.
        {{kit, kit, out, "--program", "Funk Kit"},
         "quorvane-convert: --program: only with one EXPANSION, whose programs it names."},
        {{kit, kit, "--audition", "Funk Kit", "A01"},
         "quorvane-convert: --audition writes one WAV file: name it with --out, not OUTPUT_PARENT."},
        {{"--each", dir.path().string(), "--audition", "Funk Kit", "A01"},
         "quorvane-convert: --audition: only with one EXPANSION, whose pad it writes."},
        {{"--each", "", out}, "quorvane-convert: --each: give a folder that holds expansion folders."},
        {{kit, out, "--bogus"}, "quorvane-convert: --bogus: no such flag (--help lists them)."},
        {{kit, out, "--mono=maybe"}, "quorvane-convert: --mono: a switch takes no value."},
        {{kit, out, "--model", "3000"}, "quorvane-convert: --model: \"3000\" is not one of classic, 1000, 500, 5000."},
        {{kit, out, "--model"}, "quorvane-convert: --model: give one of classic, 1000, 500, 5000."},
        {{kit, out, "--model", "500", "--model", "1000"}, "quorvane-convert: --model: give it once."},
        {{kit, out, "--format", "zip"}, "quorvane-convert: --format: \"zip\" is not one of files, hfe."},
        {{kit, out, "--format", "hfe", "--modded", "--capacity", "2.88"},
         "quorvane-convert: --capacity: \"2.88\" is not one of 1.44, 4.42."},
        {{kit, out, "--program"}, "quorvane-convert: --program: give a program's name (--plan lists them)."},
        {{kit, "--audition", "Funk Kit"},
         "quorvane-convert: --audition: give a program and a pad (A01 to D16, or 1 to 64)."},
        // What the window cannot produce is refused, never changed into something else.
        {{kit, out, "--model", "1000", "--format", "hfe"},
         "quorvane-convert: --format hfe: MPC 1000 / MPC 2500 supports FILES export only."},
        {{kit, out, "--model", "500", "--format", "hfe"},
         "quorvane-convert: --format hfe: MPC 500 supports FILES export only."},
        {{kit, out, "--model", "5000", "--format", "hfe", "--modded"},
         "quorvane-convert: --format hfe: MPC 5000 supports FILES export only."},
        {{kit, out, "--model", "500", "--octave"},
         "quorvane-convert: --octave: octave compression is available for --model classic only."},
        {{kit, out, "--modded"},
         "quorvane-convert: --modded: the mod pack only matters for floppy images; add --format hfe."},
        {{kit, out, "--modded", "--format", "files"},
         "quorvane-convert: --modded: the mod pack only matters for floppy images; add --format hfe."},
        {{kit, out, "--model", "1000", "--modded"},
         "quorvane-convert: --modded: the mod pack only matters for floppy images; add --format hfe."},
        {{kit, out, "--format", "hfe", "--capacity", "4.42"},
         "quorvane-convert: --capacity: a sampler without the mod pack reads 1.44 MB floppies only; add --modded."},
        {{kit, out, "--capacity", "1.44"},
         "quorvane-convert: --capacity: a sampler without the mod pack reads 1.44 MB floppies only; add --modded."},
        // Names are checked against the scanned expansion.
        {{kit, out, "--program", "Funk Kit", "--program", "Jazz"},
         "quorvane-convert: --program: no program named \"Jazz\" in this expansion (--plan lists them)."},
        {{kit, "--plan", "--program", "Jazz"},
         "quorvane-convert: --program: no program named \"Jazz\" in this expansion (--plan lists them)."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        const Finished run = runConvert(c.arguments);
        EXPECT_EQ(run.exitCode, 2);
        // The message is searched for instead of expected at the start, because a case that checks
        // a program's name has to read the kit first, and reading can print progress on stderr.
        const auto firstLine = run.err.find(c.message);
        ASSERT_NE(firstLine, std::string::npos) << run.err;
        // From the message to the end of stderr everything must match, so the help hint is the
        // last thing printed and no second complaint can follow it.
        EXPECT_EQ(run.err.substr(firstLine), c.message + "\nRun with --help for more information.\n");
        // Stdout must be empty for a refused export. The two cases with --plan are left out of
        // this check, so the test makes no promise about what they print there.
        if (std::find(c.arguments.begin(), c.arguments.end(), "--plan") == c.arguments.end()) {
            EXPECT_EQ(run.out, "");
        }
        // The folder is shared by all cases and never cleared, so it must still be empty after
        // each of them.
        EXPECT_TRUE(fs::is_empty(out));
    }
}

// Each folder stops the reading for a different reason. Status 1 tells these failures from bad
// usage, since the command line itself is valid in every run.
TEST(CommandLine, readingFailuresEndWithStatusOneAndTheScannersMessage) {
    TempDir dir;
    fs::create_directories(dir / "Out");
    test::writeFile(dir / "Empty/Expansion.xml", "<expansion><title>Empty</title></expansion>");
    test::kit::deepHouse(dir / "Two/First");
    test::kit::deepHouse(dir / "Two/Second");
    // The closing tag is left out so that the XML is malformed. The folder also has an .xpm file,
    // which sets it apart from Empty, where the XML is complete but no program exists.
    test::writeFile(dir / "Bad/Expansion.xml", "<expansion><title>Bad</title>");
    test::writeFile(dir / "Bad/Kit.xpm", "");
    test::writeFile(dir / "Note.txt", "not an expansion");
    test::kit::deepHouse(dir / "Fifo");
    // The kit's regular file has to go first, because mkfifo fails when the path already exists.
    // Nothing ever writes to this pipe, so opening it for an ordinary blocking read would hang the
    // test; the expected message requires that it be turned down for its file type.
    fs::remove(dir / "Fifo/Expansion.xml");
    ASSERT_EQ(::mkfifo((dir / "Fifo/Expansion.xml").c_str(), 0644), 0);
    struct Case {
        std::string folder;
        std::string message;  // how stderr ends; "{folder}" stands for the folder's path
    };
    const Case cases[] = {
        {"Empty", "No XPM or XTD programs found. Choose the main expansion folder.\n"},
        // A terminal has no folder beside the message, so it names the folder.
        {"Two", "Choose one expansion folder inside this folder.\n\u201C{folder}\u201D\n"},
        {"Bad", "Cannot read XML.\nThe file that could not be read is the expansion\u2019s Expansion.xml.\n"},
        {"Missing", "Cannot read \u201C{folder}\u201D: No such file or directory.\n"},
        {"Note.txt", "Cannot read \u201C{folder}\u201D: Not a directory.\n"},
        {"Fifo", "Cannot read \u201CExpansion.xml\u201D in \u201C{folder}\u201D: Not a regular file.\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.folder);
        std::string expected = c.message;
        if (const auto at = expected.find("{folder}"); at != std::string::npos) {
            // The 8 is the length of "{folder}". Only the first occurrence is replaced, which is
            // enough because no message has more than one; those for Empty and Bad have none and
            // stay as written.
            expected = expected.substr(0, at) + (dir / c.folder).string() + expected.substr(at + 8);
        }
        // A plan reads the expansion just as an export does, so both must fail with the same
        // status and message. The output folder is passed in both runs, which also shows that
        // --plan accepts one.
        for (const bool plan : {false, true}) {
            std::vector<std::string> arguments = {(dir / c.folder).string(), (dir / "Out").string()};
            if (plan) arguments.push_back("--plan");
            const Finished run = runConvert(arguments);
            EXPECT_EQ(run.exitCode, 1);
            EXPECT_EQ(run.out, "");
            // The subtraction below is unsigned: if stderr were shorter than the expected text it
            // would wrap round, and substr would throw instead of giving a readable failure.
            ASSERT_GE(run.err.size(), expected.size()) << run.err;
            // Only the end is compared, since progress lines may come before the message when
            // --quiet is not given.
            EXPECT_EQ(run.err.substr(run.err.size() - expected.size()), expected);
            EXPECT_TRUE(fs::is_empty(dir / "Out"));
        }
    }
}

// The tables are compared byte for byte, so widths, indents and blank lines are all part of the
// contract. The name column is as wide as its longest entry, here "Funk Kit" with 8, followed by
// two spaces and a right-aligned size column of 9. Broken's dash therefore stands in column 8 + 2
// + 9 = 19.
TEST(CommandLine, planPrintsTheProgramListAsTheWindowShowsItAndWritesNothing) {
    TempDir dir;
    test::kit::deepHouse(dir / "Kit");
    fs::create_directories(dir / "Out");
    struct Case {
        std::vector<std::string> flags;
        std::string table;
    };
    // Broken is listed but not counted, which is why three rows stand under "2 programs". Disk
    // parts are counted per program: one for Funk Kit and two for Long, whose 2.00 MB exceed a
    // 1.44 MB floppy, give the 3 HFE files of the second header.
    const Case cases[] = {
        {{},
         "2 programs to convert\n"
         "\n"
         "PROGRAM   PGM + SND  OUTPUT\n"
         "Broken            \u2014  Skipped\n"
         "  No convertible samples remain. See missing samples in Details.\n"
         "  1 unavailable\n"
         "Funk Kit    0.04 MB  PGM + SND\n"
         "  5 pads \u00B7 FUNK0002.PGM\n"
         "  1 unavailable\n"
         "Long        2.00 MB  PGM + SND\n"
         "  2 pads \u00B7 LONG0003.PGM\n"},
        {{"--format", "hfe"},
         "2 programs to convert \u00B7 3 HFE files\n"
         "\n"
         "PROGRAM   PGM + SND  DISK PARTS\n"
         "Broken            \u2014  Skipped\n"
         "  No convertible samples remain. See missing samples in Details.\n"
         "  1 unavailable\n"
         "Funk Kit    0.04 MB  Part 1\n"
         "  5 pads \u00B7 FUNK0002.PGM\n"
         "  1 unavailable\n"
         "Long        2.00 MB  Part 1 \u00B7 Part 2\n"
         "  2 pads \u00B7 LONG0003.PGM\n"},
        // On a 4.42 MB floppy Long fits one image; the table lists every program, the header counts
        // the one named.
        {{"--format", "hfe", "--modded", "--capacity", "4.42", "--program", "Long"},
         "1 program to convert \u00B7 1 HFE file\n"
         "\n"
         "PROGRAM   PGM + SND  DISK PARTS\n"
         "Broken            \u2014  Skipped\n"
         "  No convertible samples remain. See missing samples in Details.\n"
         "  1 unavailable\n"
         "Funk Kit    0.04 MB  Part 1\n"
         "  5 pads \u00B7 FUNK0002.PGM\n"
         "  1 unavailable\n"
         "Long        2.00 MB  Part 1\n"
         "  2 pads \u00B7 LONG0003.PGM\n"},
        // The MPC 500 drops pad 50; WAV files hold only the playback range, 16-bit.
        {{"--model", "500", "--mono"},
         "2 programs to convert\n"
         "\n"
         "PROGRAM   PGM + WAV  OUTPUT\n"
         "Broken            \u2014  Skipped\n"
         "  No convertible samples remain. See missing samples in Details.\n"
         "  1 unavailable\n"
         "Funk Kit    0.03 MB  PGM + WAV\n"
         "  4 pads \u00B7 FUNK0002.PGM\n"
         "  1 beyond 48 pads \u00B7 1 unavailable\n"
         "Long        2.01 MB  PGM + WAV\n"
         "  2 pads \u00B7 LONG0003.PGM\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(fmt::format("{}", fmt::join(c.flags, " ")));
        std::vector<std::string> arguments = {(dir / "Kit").string(), "--plan"};
        arguments.insert(arguments.end(), c.flags.begin(), c.flags.end());
        const Finished run = runConvert(arguments);
        EXPECT_EQ(run.exitCode, 0) << run.err;
        EXPECT_EQ(run.out, c.table);
        // The second run adds an output parent and --quiet to the same arguments. The table must
        // not change, because it is the result and not a message: --quiet empties stderr only, and
        // --plan writes nothing even when it is told where.
        arguments.push_back((dir / "Out").string());
        arguments.push_back("--quiet");
        const Finished quiet = runConvert(arguments);
        EXPECT_EQ(quiet.exitCode, 0) << quiet.err;
        EXPECT_EQ(quiet.out, c.table);
        EXPECT_EQ(quiet.err, "");
        EXPECT_TRUE(fs::is_empty(dir / "Out"));
    }
}

// Broken is merely skipped, with status 0, when nobody asks for it. Naming it turns the same
// condition into a failure. The status is 1 and not 2 because the program does exist in the
// expansion.
TEST(CommandLine, namedProgramThatCannotBeConvertedFailsTheRun) {
    TempDir dir;
    test::kit::deepHouse(dir / "Kit");
    fs::create_directories(dir / "Out");
    const std::string kit = (dir / "Kit").string(), out = (dir / "Out").string();
    struct Case {
        std::vector<std::string> flags;
        std::string message;
    };
    // In the second case the file name Broken.xpm finds the program Broken. Long could be
    // converted there, yet nothing of it may remain in the output folder, so a run with one
    // impossible name delivers nothing at all.
    const Case cases[] = {
        {{"--program", "Broken"}, "Broken: No convertible samples remain. See missing samples in Details."},
        {{"--program", "Long", "--program", "Broken.xpm"},
         "Broken: No convertible samples remain. See missing samples in Details."},
        {{"--program", "Broken", "--plan"}, "Broken: No convertible samples remain. See missing samples in Details."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        std::vector<std::string> arguments = {kit, out};
        arguments.insert(arguments.end(), c.flags.begin(), c.flags.end());
        const Finished run = runConvert(arguments);
        EXPECT_EQ(run.exitCode, 1);
        // Only the last line is compared, as messages from reading the kit may precede it.
        EXPECT_EQ(Finished::lastLine(run.err), c.message);
        EXPECT_TRUE(fs::is_empty(out));
    }
}

// Leaving out a program that was not named is no error: the run ends with status 0, and the reason
// on stderr is the user's only notice apart from the plan's table.
TEST(CommandLine, listsEveryProgramLeftOutWithItsReason) {
    TempDir dir;
    test::kit::deepHouse(dir / "Kit");
    fs::create_directories(dir / "Out");
    // Both lines are searched for as one block, so the reason must follow directly on the count it
    // explains.
    const std::string listed =
        "2 of 3 programs available \u00B7 1 with missing samples.\n"
        "Broken: No convertible samples remain. See missing samples in Details.\n";
    for (const bool plan : {true, false}) {
        SCOPED_TRACE(plan ? "plan" : "export");
        std::vector<std::string> arguments = {(dir / "Kit").string()};
        arguments.push_back(plan ? "--plan" : (dir / "Out").string());
        const Finished run = runConvert(arguments);
        ASSERT_EQ(run.exitCode, 0) << run.err;
        EXPECT_NE(run.err.find(listed), std::string::npos) << run.err;
        // In the export round this repeats the export into the same parent, which already holds
        // the first result, and it must succeed again. --quiet hides even the list of programs
        // left out.
        arguments.push_back("--quiet");
        const Finished quiet = runConvert(arguments);
        ASSERT_EQ(quiet.exitCode, 0) << quiet.err;
        EXPECT_EQ(quiet.err, "");
    }
}

// Terminals give wide East Asian characters and emoji two columns and combining marks none.
TEST(CommandLine, planColumnsStayAlignedForWideAndCombinedNames) {
    // The programs differ only in their names and share one sample, so any shift in the size
    // column comes from how a name's width was measured.
    TempDir dir;
    test::writeFile(dir / "Kit/Expansion.xml", "<expansion><title>Kit</title></expansion>");
    test::kit::writeBytes(dir / "Kit/Samples/Kick.wav", test::kit::noiseWav(44100, 1, 16, false, 3000, 1));
    struct Case {
        std::string name;
        std::size_t columns;
    };
    const Case cases[] = {
        {"Plain", 5},
        {"Cafe\u0301 Noir", 9},                  // e and a combining acute accent
        {"\u30C9\u30E9\u30E0", 6},               // katakana
        {"\uFF2B\uFF29\uFF34", 6},               // fullwidth Latin
        {"\U0001F941 Drums", 8},                 // emoji
        {"\U0001F44D\U0001F3FD Go", 5},          // emoji with a skin tone
        {"\U0001F468\u200D\U0001F373 Cook", 7},  // a joined emoji sequence
        {"\u2764\uFE0F Love", 7},                // text character asking for its emoji form
    };
    // The files are called P0.xpm, P1.xpm and so on, so the names in the table can only come from
    // inside the programs.
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        test::writeFile(dir / "Kit" / fmt::format("P{}.xpm", i),
                        test::kit::program(cases[i].name, test::kit::pad(1, "Kick")));
    }
    const Finished run = runConvert({(dir / "Kit").string(), "--plan"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    // The widest name is 9 columns; the size column ("PGM + SND", 9 wide) then ends at 9 + 2 + 9.
    const auto sizeEnds = [&](const std::string& start, std::size_t columns, const std::string& size) {
        // The leading line feed ties the match to the start of a row. The assertions in this
        // lambda leave only the lambda, so the remaining names are still checked after one fails.
        const auto at = run.out.find("\n" + start);
        ASSERT_NE(at, std::string::npos) << start << "\n" << run.out;
        const std::string rest = run.out.substr(at + 1 + start.size(), run.out.find('\n', at + 1) - at - 1);
        const auto end = rest.find(size);
        ASSERT_NE(end, std::string::npos) << rest;
        // What lies between the name and the end of the size is plain ASCII, so bytes equal
        // columns here. "Plain" takes 5, so its size must end 9 - 5 + 2 + 9 = 15 after the name;
        // three katakana take 6, which leaves 14.
        EXPECT_EQ(end + size.size(), 9 - columns + 2 + 9) << start << "\n" << run.out;
    };
    sizeEnds("PROGRAM", 7, "PGM + SND");
    for (const Case& c : cases) sizeEnds(c.name, c.columns, " MB");
}

TEST(CommandLine, planKeepsWithinATerminalByShorteningNamesAndPrintsThemWholeWhenPiped) {
    TempDir dir;
    const std::string longName = "Analog Drum Machine Collection " + std::string(81, 'x') + " Kit Number 12";
    // In UTF-8 this name has 75 bytes for its 51 columns, so cutting or padding by bytes would
    // show up as a row out of line.
    const std::string wideName =
        "\u30C9\u30E9\u30E0\u30AD\u30C3\u30C8\u30C9\u30E9\u30E0\u30AD\u30C3\u30C8\u30C9\u30E9\u30E0"
        "\u30AD\u30C3\u30C8\u30C9\u30E9\u30E0\u30AD\u30C3\u30C8 07";  // 24 katakana, 51 columns
    ASSERT_EQ(longName.size(), 126u);
    test::writeFile(dir / "Kit/Expansion.xml", "<expansion><title>Kit</title></expansion>");
    test::kit::writeBytes(dir / "Kit/Kick.wav", test::kit::silentWav(4410));
    // The files A, B and C put the long, the wide and the short name in this order, which the row
    // numbers below rely on.
    test::writeFile(dir / "Kit/A.xpm", test::kit::program(longName, test::kit::pad(1, "Kick")));
    test::writeFile(dir / "Kit/B.xpm", test::kit::program(wideName, test::kit::pad(1, "Kick")));
    test::writeFile(dir / "Kit/C.xpm", test::kit::program("Short", test::kit::pad(1, "Kick")));
    const std::vector<std::string> arguments = {(dir / "Kit").string(), "--plan"};

    const Finished piped = runConvert(arguments);
    ASSERT_EQ(piped.exitCode, 0) << piped.err;
    // Searching for the name between a line feed and the two separating spaces proves that it is
    // printed whole. A pipe has no width to keep within.
    EXPECT_NE(piped.out.find("\n" + longName + "  "), std::string::npos) << piped.out;
    EXPECT_NE(piped.out.find("\n" + wideName + "  "), std::string::npos) << piped.out;

    // Besides the name, a row needs 2 + 9 + 2 + 9 = 22 columns. The long name makes that 126 + 22
    // = 148, which fits into 200 but neither into 60 nor into 80.
    for (const unsigned short width : {60, 80, 200}) {
        SCOPED_TRACE(width);
        const Finished shown =
            runConvert(arguments, std::nullopt, {}, test::Terminal{.columns = width, .forOutput = true});
        ASSERT_EQ(shown.exitCode, 0) << shown.err;
        // The terminal turns each line feed into CR LF.
        std::vector<std::string> lines;
        // The condition sets end before the step uses it. Text after the last CR LF would not be
        // collected, so the count below also notices a table that breaks off.
        for (std::size_t at = 0, end; (end = shown.out.find("\r\n", at)) != std::string::npos; at = end + 2)
            lines.push_back(shown.out.substr(at, end - at));
        // A summary, a blank line and the header come first, then two lines for each of the three
        // programs, which makes 9. The header is therefore lines[2], and the names are in rows 3,
        // 5 and 7.
        ASSERT_GE(lines.size(), 9u) << shown.out;
        // The comparison is strict, so the last column of the terminal always stays free.
        for (const std::string& line : lines) EXPECT_LT(Cli::columns(line), width) << line;
        // Every row's size and output start in the same column, names cut in the middle or not.
        const std::size_t sizeEnds = Cli::columns(lines[2].substr(0, lines[2].find("PGM + SND  OUTPUT") + 9));
        for (const std::size_t row : {3, 5, 7}) {
            const std::string& line = lines[row];
            EXPECT_EQ(Cli::columns(line.substr(0, line.find(" MB") + 3)), sizeEnds) << line;
        }
        const bool fits = width == 200;
        EXPECT_EQ(lines[3].find("\u2026") == std::string::npos, fits) << lines[3];
        // The start and the end of a long name stay, so that a series and its number are both read.
        EXPECT_EQ(lines[3].rfind("Analog Drum", 0), 0u) << lines[3];
        // The two spaces after the number belong to the column gap, which proves that the name's
        // very end is kept and not just some part near it.
        EXPECT_NE(lines[3].find("Number 12  "), std::string::npos) << lines[3];
        EXPECT_NE(lines[5].find(" 07  "), std::string::npos) << lines[5];
        EXPECT_EQ(lines[7].rfind("Short  ", 0), 0u) << lines[7];
    }
}

TEST(CommandLine, drawsALiveBarOnATerminalOnly) {
    TempDir dir;
    test::kit::deepHouse(dir / "Kit");
    fs::create_directories(dir / "Out");
    // Only one program is named, which is why the results below speak of 1 program although the
    // kit offers two that can be converted.
    const std::vector<std::string> arguments = {(dir / "Kit").string(), (dir / "Out").string(), "--program",
                                                "Funk Kit"};

    // On a terminal the bar is redrawn in place, within its width, without escape sequences; what
    // stays is the availability and the result.
    const Finished live = runConvert(arguments, std::nullopt, {}, test::Terminal{.columns = 50});
    ASSERT_EQ(live.exitCode, 0) << live.err;
    EXPECT_EQ(live.err.find('\x1b'), std::string::npos) << live.err;
    EXPECT_NE(live.err.find("\r[########################] 100% Created"), std::string::npos) << live.err;
    // Every redrawn piece (each but the last between two line ends) fits; lines that stay may wrap.
    for (std::size_t start = 0; start < live.err.size();) {
        // When no CR LF is left, find returns npos and min turns that into the end of the text.
        // The step at the bottom then moves start past the end, and the loop finishes.
        const std::size_t lineEnd = std::min(live.err.find("\r\n", start), live.err.size());
        const std::string line = live.err.substr(start, lineEnd - start);
        for (std::size_t at = 0, next; (next = line.find('\r', at)) != std::string::npos; at = next + 1) {
            const std::string piece = line.substr(at, next - at);
            EXPECT_LE(std::count_if(piece.begin(), piece.end(),
                                    [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }),
                      49)
                << piece;
        }
        start = lineEnd + 2;
    }
    EXPECT_NE(live.err.find("2 of 3 programs available \u00B7 1 with missing samples.\r\n"), std::string::npos)
        << live.err;
    // The path on stdout supplies the folder name expected on stderr, so this also checks that
    // both streams speak of the same export.
    const std::string folder = fs::path(Finished::lastLine(live.out)).filename().string();
    // The carriage return in front shows that the result is written over the bar, and the CR LF
    // behind it that the result stays.
    EXPECT_TRUE(live.err.ends_with("\rCreated 1 programs in " + folder + ".\r\n")) << live.err;

    // A terminal that cannot move its cursor gets plain lines; --quiet silences the terminal too.
    const Finished dumb = runConvert(arguments, std::nullopt, {}, test::Terminal{.columns = 50, .term = "dumb"});
    ASSERT_EQ(dumb.exitCode, 0) << dumb.err;
    // Here the progress text starts on a line of its own after CR LF, where the live bar would
    // return to the start of its line with a lone CR.
    EXPECT_NE(dumb.err.find("\r\n100% Created 1 programs.\r\n"), std::string::npos) << dumb.err;
    EXPECT_EQ(dumb.err.find("\r["), std::string::npos) << dumb.err;
    std::vector<std::string> quietArguments = arguments;
    quietArguments.push_back("--quiet");
    const Finished quiet = runConvert(quietArguments, std::nullopt, {}, test::Terminal{});
    ASSERT_EQ(quiet.exitCode, 0) << quiet.err;
    EXPECT_EQ(quiet.err, "");
}

}  // namespace
}  // namespace quorvane

namespace quorvane {
namespace {

// Names from files can neither forge lines of the output nor reach the terminal as escapes.
TEST(CommandLine, namesAreShownWithTheirControlCharactersVisible) {
    TempDir dir;
    // The name tries three things: a line feed followed by a copy of the availability line, the
    // escape sequence that clears a terminal, and a final carriage return. POSIX allows all of
    // these in a file name.
    const std::string forged = "Kit\nFAKE: 0 of 9 programs available \u00B7 0 with missing samples.\x1b[2J\r";
    // The program's XML holds no name, so the one shown has to come from the file.
    test::writeFile(dir / "Kit" / (forged + ".xpm"),
                    "<MPCVObject><Program type=\"Drum\"><Instruments/></Program></MPCVObject>");
    test::writeFile(dir / "Kit/Expansion.xml", "<expansion><title>Kit</title></expansion>");
    const Finished run = runConvert({(dir / "Kit").string(), "--plan"});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    // The table goes to stdout and the progress to stderr, and both show the name. The run has no
    // terminal, so a carriage return found here could not come from line endings or a redrawn bar.
    for (const std::string& text : {run.out, run.err}) {
        EXPECT_EQ(text.find('\x1b'), std::string::npos) << text;
        EXPECT_EQ(text.find('\r'), std::string::npos) << text;
        EXPECT_EQ(text.find("\nFAKE"), std::string::npos) << text;
    }
    EXPECT_NE(run.out.find("Kit\\nFAKE: 0 of 9 programs available \u00B7 0 with missing samples.\\x1b[2J\\r"),
              std::string::npos)
        << run.out;
    EXPECT_NE(run.err.find("Reading 1 of 1: Kit\\nFAKE"), std::string::npos) << run.err;
}

// Runs a shell command line and returns its exit status.
int shell(const std::string& command) {
    // std::system returns a wait status that has to be unpacked first. A shell ended by a signal
    // gives -1, which none of the callers expects.
    const int status = std::system(command.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The export is complete when the created folder's path cannot be printed: it is kept, and the run
// says so on stderr and ends with status 1.
TEST(CommandLine, aPathThatCannotBePrintedFailsTheRunButKeepsTheExport) {
    TempDir dir;
    test::kit::deepHouse(dir / "Kit");
    // The string ends with an open quote, which the caller closes after adding the output path.
    // The quotes keep paths with spaces, such as "full device", in one piece. --quiet leaves
    // stderr to the error alone, which must appear all the same.
    const std::string convert = std::string("'") + QUORVANE_CONVERT + "' --quiet '" + (dir / "Kit").string() + "' '";
    const std::string said = "Cannot write the created folder's path to standard output. The export was kept.\n";
    struct Case {
        const char* name;
        const char* redirect;
    };
    // Opening /dev/full succeeds but every write to it fails for lack of space, while >&- starts
    // the program without descriptor 1. POSIX gives the lowest free number to the next file
    // opened, so in the second case a path written blindly could end up in some other file.
    for (const Case& c : {Case{"full device", " > /dev/full"}, Case{"closed", " >&-"}}) {
        SCOPED_TRACE(c.name);
        const fs::path out = dir / c.name;
        fs::create_directories(out);
        EXPECT_EQ(shell(convert + out.string() + "'" + c.redirect + " 2> '" + (dir / "err").string() + "'"), 1);
        const Bytes err = readFile(dir / "err");
        EXPECT_EQ(std::string(err.begin(), err.end()), said);
        // Exactly one entry means that the export was kept and that nothing temporary lies beside
        // it.
        EXPECT_EQ(std::distance(fs::directory_iterator(out), fs::directory_iterator()), 1);
    }
    // Both streams into one pipe whose reader is gone (`2>&1 | head -1` once it has its line):
    // the messages end and so does the path, yet the export is kept, and the status says the
    // path was not handed on.
    const fs::path out = dir / "one pipe";
    fs::create_directories(out);
    const std::string status = (dir / "status").string();
    // A pipeline reports the status of its last command, here head, so the converter's own status
    // is saved to a file. There is no --quiet this time, so messages and path both go to the pipe.
    const std::string run = std::string("'") + QUORVANE_CONVERT + "' '" + (dir / "Kit").string() + "' '" +
                            out.string() + "'; echo $? > '" + status + "'";
    // The braces send both streams of the converter into the pipe, and head -c 0 exits without
    // reading. The 0 expected here is head's status.
    EXPECT_EQ(shell("{ " + run + "; } 2>&1 | head -c 0"), 0);
    const Bytes code = readFile(status);
    // The 1 also shows that the converter ended by itself: had SIGPIPE killed it, the shell would
    // have recorded 128 plus the signal's number.
    EXPECT_EQ(std::string(code.begin(), code.end()), "1\n");
    // This must stop the test on failure, because the next line dereferences the iterator, which
    // is not allowed for an empty folder.
    ASSERT_EQ(std::distance(fs::directory_iterator(out), fs::directory_iterator()), 1);
    // The export has its proper name, which is not taken from the source folder, Kit.
    EXPECT_EQ(fs::directory_iterator(out)->path().filename(), "Deep-House-Vol-2");
}

}  // namespace
}  // namespace quorvane
