/*
 * Builds expansion folders on disk, scans them and checks the root, title, artwork, WAV index,
 * program order and program codes that come back. The tests separate two kinds of failure: some
 * faults end the whole scan with a message, while a program that cannot be read stays in the list
 * with its own error. Step callbacks serve both to count the programs started and to cancel in the
 * middle of a scan. The last test needs no folder and checks the code functions directly.
 */
#include "core/Failure.h"
#include "reading/ExpansionReader.h"
#include "reading/ProgramCode.h"
#include "support/Kit.h"
#include "support/Support.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <utility>

namespace quorvane {
namespace {

namespace fs = std::filesystem;
using namespace test::kit;
using test::TempDir;
using test::writeFile;

// A program file without instruments, for tests in which only the presence and place of a program
// count; none of them checks the error of such a program.
const std::string emptyDrum = xpm("");

// Keeps the order of the programs, so comparing the result checks the sorting as well as the
// selection.
std::vector<std::string> fileNames(const Expansion& expansion) {
    std::vector<std::string> names;
    for (const Program& p : expansion.programs) names.push_back(p.url.filename().string());
    return names;
}

TEST(Scan, settlesTheExpansionFolder) {
    {
        SCOPED_TRACE("the chosen folder has the description, a subfolder too");
        TempDir dir;
        writeFile(dir / "Pack/Expansion.xml", description("Top"));
        writeFile(dir / "Pack/Kit.xpm", emptyDrum);
        // This second description lies below a folder that has its own, so it must change neither
        // the root nor the title.
        writeFile(dir / "Pack/Sub/Expansion.xml", description("Sub"));
        // The folder is chosen through a link, yet the root is expected as the canonical path of
        // the target.
        fs::create_directory_symlink(dir / "Pack", dir / "Chosen");
        const Expansion expansion = scan(dir / "Chosen");
        EXPECT_EQ(expansion.root, fs::canonical(dir / "Pack"));
        EXPECT_EQ(expansion.title, "Top");
        EXPECT_EQ(fileNames(expansion), std::vector<std::string>{"Kit.xpm"});
    }
    {
        SCOPED_TRACE("exactly one subfolder has the description");
        TempDir dir;
        writeFile(dir / "Chosen/Pack/Expansion.xml", description("Pack title"));
        writeFile(dir / "Chosen/Pack/Kit.xpm", emptyDrum);
        writeFile(dir / "Chosen/Other/Kit.xpm", emptyDrum);
        // If the hidden folder counted, two subfolders would have a description and the scan would
        // fail as it does in the block with One and Two.
        writeFile(dir / "Chosen/.Hidden/Expansion.xml", description("Hidden"));
        const Expansion expansion = scan(dir / "Chosen");
        EXPECT_EQ(expansion.root, fs::canonical(dir / "Chosen/Pack"));
        EXPECT_EQ(expansion.title, "Pack title");
        ASSERT_EQ(expansion.programs.size(), 1u);
        // The id is the full path below the canonical root, not below the folder that was chosen.
        EXPECT_EQ(expansion.programs[0].id, (fs::canonical(dir / "Chosen/Pack") / "Kit.xpm").string());
    }
    {
        SCOPED_TRACE("no description anywhere: the chosen folder and its name");
        TempDir dir;
        writeFile(dir / "My Drums/Kit.xpm", emptyDrum);
        const Expansion expansion = scan(dir / "My Drums");
        EXPECT_EQ(expansion.root, fs::canonical(dir / "My Drums"));
        EXPECT_EQ(expansion.title, "My Drums");
        EXPECT_FALSE(expansion.artwork);
        EXPECT_EQ(expansion.programs.size(), 1u);
    }
    {
        SCOPED_TRACE("two subfolders have the description");
        TempDir dir;
        writeFile(dir / "Chosen/One/Expansion.xml", description("One"));
        writeFile(dir / "Chosen/Two/Expansion.xml", description("Two"));
        EXPECT_FAILURE(scan(dir / "Chosen"), "Choose one expansion folder inside this folder.");
    }
    {
        SCOPED_TRACE("no program directly in the root");
        TempDir dir;
        writeFile(dir / "Pack/Expansion.xml", description("Pack"));
        // The program exists but one level too deep: subfolders are not searched for programs, so
        // the scan fails instead of returning an empty list.
        writeFile(dir / "Pack/Programs/Kit.xpm", emptyDrum);
        EXPECT_FAILURE(scan(dir / "Pack"), "No XPM or XTD programs found. Choose the main expansion folder.");
    }
    {
        SCOPED_TRACE("a malformed description fails the scan");
        TempDir dir;
        // The element is never closed. Unlike a broken program, a broken description leaves no
        // expansion to return.
        writeFile(dir / "Pack/Expansion.xml", "<expansion>");
        writeFile(dir / "Pack/Kit.xpm", emptyDrum);
        EXPECT_FAILURE(scan(dir / "Pack"), "Cannot read XML.");
    }
}

TEST(Scan, keepsOnlyArtworkInsideTheRoot) {
    TempDir dir;
    const fs::path root = dir / "Pack";
    writeFile(dir / "outside.png", "png");
    writeFile(root / "Cover.png", "png");
    writeFile(root / "Kit.xpm", emptyDrum);
    fs::create_directory(root / "art");
    fs::create_symlink("../outside.png", root / "Link.png");
    fs::create_symlink("Cover.png", root / "InnerLink.png");
    // Expected paths start from the canonical root because the scan reports paths below it, and
    // the temporary folder may itself be reached through a link.
    const fs::path real = fs::canonical(root);
    struct Case {
        const char* name;
        std::string image;
        std::optional<fs::path> artwork;
    };
    // An image path is always taken as relative to the root: the absolute path of outside.png is
    // looked for below the root, where nothing exists. A link is judged by its target but reported
    // by its own path, so InnerLink.png is not replaced by Cover.png.
    const Case cases[] = {
        {"file in the root", "Cover.png", real / "Cover.png"},
        {"dots are removed", "art/../Cover.png", real / "Cover.png"},
        {"link staying inside keeps its own path", "InnerLink.png", real / "InnerLink.png"},
        {"dots leading out", "../outside.png", std::nullopt},
        {"link leading out", "Link.png", std::nullopt},
        {"absolute path stays below the root", (dir / "outside.png").string(), std::nullopt},
        {"missing file", "Missing.png", std::nullopt},
        {"a folder is no image", "art", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Removing a file that does not exist returns false without throwing, so the first pass
        // needs no special case.
        fs::remove(root / "Expansion.xml");
        writeFile(root / "Expansion.xml", description("Title", c.image));
        const Expansion expansion = scan(root);
        EXPECT_EQ(expansion.artwork, c.artwork);
        // An image that is turned down must not cost the rest of the description.
        EXPECT_EQ(expansion.title, "Title");
    }
    {
        SCOPED_TRACE("an empty title stays empty; a description leading out is not read");
        writeFile(root / "Expansion.xml", "<x><title></title></x>");
        EXPECT_EQ(scan(root).title, "");
        writeFile(dir / "Elsewhere.xml", description("Outside"));
        // The link cannot be created while a file of that name exists, so the file goes first.
        fs::remove(root / "Expansion.xml");
        fs::create_symlink("../Elsewhere.xml", root / "Expansion.xml");
        // The title is the folder name and not "Outside", which shows that the linked description
        // counts as absent.
        EXPECT_EQ(scan(root).title, "Pack");
    }
}

TEST(Scan, indexesWavFilesInsideTheRootOnly) {
    TempDir dir;
    const fs::path root = dir / "Pack";
    const Bytes wav = silentWav(10);
    writeBytes(dir / "outside/Far.wav", wav);
    writeFile(dir / "outside/Evil.xpm", emptyDrum);
    writeBytes(root / "Samples/Kick.wav", wav);
    writeBytes(root / "Samples/Snare.WAV", wav);
    writeBytes(root / "Top.wav", wav);
    writeBytes(root / ".hidden.wav", wav);
    writeBytes(root / ".Secret/Hat.wav", wav);
    writeFile(root / "Notes.txt", "text");
    // Folders with a matching extension, here and in Folder.xpm below, must be passed over: the
    // extension alone does not make an entry a file.
    fs::create_directories(root / "Folder.wav");
    fs::create_symlink("../outside/Far.wav", root / "FarLink.wav");
    fs::create_symlink("Samples/Kick.wav", root / "NearLink.wav");
    fs::create_directory_symlink("../outside", root / "OutsideDir");
    // The target lies inside the root, but a linked folder is not entered; otherwise kick.wav
    // would list a second path through InsideDir.
    fs::create_directory_symlink("Samples", root / "InsideDir");
    writeFile(root / "Kit.xpm", emptyDrum);
    writeFile(root / "Second.XPM", emptyDrum);
    writeFile(root / "Third.xtd", "not gzip");
    writeFile(root / "Sub/Deep.xpm", emptyDrum);
    writeFile(root / ".Hidden.xpm", emptyDrum);
    fs::create_directories(root / "Folder.xpm");
    fs::create_symlink("../outside/Evil.xpm", root / "Evil.xpm");

    // The reader is kept in a variable because its catalogue is examined after the scan.
    ExpansionReader reader({});
    const Expansion expansion = reader.scan(root, {});
    const fs::path real = fs::canonical(root);
    // Keys are lower-case file names with their extension, so Snare.WAV is found under snare.wav.
    // The link to a file inside the root has an entry of its own, under the name and path of the
    // link.
    std::map<std::string, std::vector<fs::path>> expected = {
        {"kick.wav", {real / "Samples/Kick.wav"}},
        {"snare.wav", {real / "Samples/Snare.WAV"}},
        {"top.wav", {real / "Top.wav"}},
        {"nearlink.wav", {real / "NearLink.wav"}},
    };
    EXPECT_EQ(reader.catalogue().byName(), expected);
    EXPECT_EQ(fileNames(expansion), (std::vector<std::string>{"Kit.xpm", "Second.XPM", "Third.xtd"}));
    // Index 2 is Third.xtd, which is listed by its extension and fails only when its content is
    // read.
    EXPECT_EQ(expansion.programs[2].error, "Cannot decompress XTD, or XTD exceeds 32 MB.");
}

TEST(Scan, sortsProgramsByCodePoint) {
    TempDir dir;
    // Empty files are enough: each program fails to read, but still gets a step, a place and a
    // code.
    for (const char* name : {"B.xpm", "a.xpm", "A.xtd", "Z.xpm"}) writeFile(dir / name, "");
    ExpansionReader reader({});
    std::vector<std::string> texts;
    std::vector<std::pair<int, int>> counts;
    const Expansion expansion = reader.scan(dir.path(), [&](const ScanStep& step) {
        texts.push_back(step.text);
        counts.emplace_back(step.number, step.count);
    });
    // Capitals come before small letters because the code points decide: A is 65, B 66, Z 90 and a
    // 97.
    EXPECT_EQ(fileNames(expansion), (std::vector<std::string>{"A.xtd", "B.xpm", "Z.xpm", "a.xpm"}));
    EXPECT_EQ(texts, (std::vector<std::string>{"Reading 1 of 4: A", "Reading 2 of 4: B", "Reading 3 of 4: Z",
                                               "Reading 4 of 4: a"}));
    EXPECT_EQ(counts, (std::vector<std::pair<int, int>>{{1, 4}, {2, 4}, {3, 4}, {4, 4}}));
    std::vector<std::string> codes;
    for (const Program& p : expansion.programs) codes.push_back(p.code);
    // The letters come from the file name here, and the number is the place in the sorted list, so
    // A.xtd and a.xpm differ only in their last digits.
    EXPECT_EQ(codes, (std::vector<std::string>{"AXXX0001", "BXXX0002", "ZXXX0003", "AXXX0004"}));
}

TEST(Scan, sortsComposedAndDecomposedNamesAlike) {
    TempDir dir;
    const std::string composed = "\u00E9.xpm";
    const std::string decomposed = "e\u0301.xpm";
    for (const std::string& name : {std::string("f.xpm"), composed, decomposed, std::string("g.xpm")}) {
        writeFile(dir / name, emptyDrum);
    }
    // Names that compare equal keep the order in which the folder lists them.
    std::vector<std::string> listed;
    for (const fs::directory_entry& entry : fs::directory_iterator(dir.path())) {
        const std::string name = entry.path().filename().string();
        if (name == composed || name == decomposed) listed.push_back(name);
    }
    const Expansion expansion = scan(dir.path());
    // Both spellings sort as the composed letter, U+00E9, which comes after g. Compared as stored,
    // the decomposed name would begin with a plain e and come before f.
    EXPECT_EQ(fileNames(expansion), (std::vector<std::string>{"f.xpm", "g.xpm", listed[0], listed[1]}));
}

TEST(Scan, readsAtMost65535Programs) {
    TempDir dir;
    // Each temporary stream creates an empty file and closes it at the end of the statement. Five
    // digits with leading zeros make name order equal number order, so 65534.xpm is the last
    // program.
    for (int i = 0; i < 65535; ++i) std::ofstream(dir / fmt::format("{:05d}.xpm", i));
    int reads = 0;
    const auto count = [&](const ScanStep&) { ++reads; };
    {
        ExpansionReader reader({});
        const Expansion expansion = reader.scan(dir.path(), count);
        ASSERT_EQ(expansion.programs.size(), 65535u);
        // The number 65535 is FFFF, the largest that the four hexadecimal digits of a code can
        // hold; one more program would have no code.
        EXPECT_EQ(expansion.programs.back().code, "6553FFFF");
        EXPECT_EQ(expansion.programs.back().error, "Cannot read XML.");
    }
    { std::ofstream empty(dir / "65535.xpm"); }
    reads = 0;
    ExpansionReader reader({});
    EXPECT_FAILURE(reader.scan(dir.path(), count), "Too many programs in one expansion.");
    // The limit is checked before the first step, so no program is read in vain.
    EXPECT_EQ(reads, 0);
}

TEST(Scan, failingProgramKeepsItsPlaceAndCode) {
    TempDir dir;
    writeBytes(dir / "Kick.wav", silentWav(100));
    writeFile(dir / "A.xpm", "<x");
    writeFile(dir / "B.xpm", xpm(instrument("1", layer("Kick")), "<ProgramName>Funk-Kit-01 Big Drums</ProgramName>"));
    // The file is well formed, but its only sample does not exist, so this program fails later
    // than A does.
    writeFile(dir / "C.xpm", xpm(instrument("3", layer("Gone"))));
    const Expansion expansion = scan(dir.path());
    ASSERT_EQ(expansion.programs.size(), 3u);
    const Program& a = expansion.programs[0];
    EXPECT_EQ(a.error, "Cannot read XML.");
    EXPECT_EQ(a.code, "AXXX0001");
    // The warnings are present even on a program that could not be read.
    EXPECT_EQ(a.warnings.size(), 4u);
    const Program& b = expansion.programs[1];
    EXPECT_FALSE(b.error);
    EXPECT_EQ(b.name, "Funk-Kit-01 Big Drums");
    EXPECT_EQ(b.code, "BIGD0002");
    // The output name ends in 00002 for the program and 01 for the sound: B stays number 2
    // although A failed.
    EXPECT_EQ(describe(b.sounds), std::vector<std::string>{"1 Kick 0..100 loop 0 tune 0 mono 0 group 0 S0000201"});
    EXPECT_EQ(b.sourceHash.size(), 64u);
    EXPECT_EQ(b.warnings[0],
              "Effects, warp/time-stretch, gain, pan, filters, envelopes, LFO, modulation and "
              "automation are omitted. Mixer: 100, pan: centre.");
    EXPECT_EQ(b.warnings[3], "Hardware loading and playback have not been verified.");
    const Program& c = expansion.programs[2];
    EXPECT_EQ(c.error, "No convertible samples remain. See missing samples in Details.");
    // The missing sample is still listed after the failure, since the error text refers to it.
    EXPECT_EQ(describe(c.missing), std::vector<std::string>{"3 Gone: Missing WAV: Gone"});
    EXPECT_EQ(c.code, "CXXX0003");
}

TEST(Scan, stopsWhenCancelled) {
    TempDir dir;
    writeBytes(dir / "Kick.wav", silentWav(100));
    writeFile(dir / "A.xpm", xpm(instrument("1", layer("Kick"))));
    EXPECT_FAILURE(scan(dir.path(), [] { return true; }), "Cancelled.");

    // Cancelled while the last program is read: that program fails, the scan returns.
    Cancellation cancellation;
    ExpansionReader last([&] { return cancellation.check(); });
    // The step is announced before its program is read, so cancelling in the callback takes effect
    // during that read.
    const Expansion expansion = last.scan(dir.path(), [&](const ScanStep&) { cancellation.cancel(); });
    ASSERT_EQ(expansion.programs.size(), 1u);
    EXPECT_EQ(expansion.programs[0].error, "Cancelled.");

    // Cancelled while an earlier program is read: the next program is not started.
    writeFile(dir / "B.xpm", xpm(instrument("1", layer("Kick"))));
    // A new Cancellation is needed because the first one has already been cancelled.
    Cancellation second;
    ExpansionReader earlier([&] { return second.check(); });
    int reads = 0;
    EXPECT_FAILURE(earlier.scan(dir.path(),
                                [&](const ScanStep&) {
                                    ++reads;
                                    second.cancel();
                                }),
                   "Cancelled.");
    // One step was announced: the scan stopped between A and B, not after both.
    EXPECT_EQ(reads, 1);
}

TEST(ProgramCode, takesFourLettersOrDigitsAndTheNumber) {
    struct Case {
        const char* name;
        int number;
        const char* code;
    };
    // The name is cut after the first "-Kit-" and then after the first space that follows, if
    // there is one. "Funk-Kit-01 Big Drums" becomes "01 Big Drums", then "Big Drums", then BIGD.
    // Characters other than ASCII letters and digits are dropped after upper-casing, and X fills
    // up to four. The number follows as four hexadecimal digits: 11 is 000B and 300 is 012C.
    const Case cases[] = {
        {"Funk-Kit-01 Big Drums", 1, "BIGD0001"},
        {"808", 11, "808X000B"},
        {"\u00C4\u00D6\u00DC!", 300, "XXXX012C"},
        {"", 65535, "XXXXFFFF"},
        {"\u00DFa", 2, "SSAX0002"},         // upper-casing grows: ß becomes SS
        {"\uFB01ne", 3, "FINE0003"},        // the ligature fi becomes FI
        {"Big Drums", 4, "BIGD0004"},       // the space rule needs "-Kit-"
        {"House-Kit-Deep", 5, "DEEP0005"},  // no space after "-Kit-"
        {"Funk-kit-01 Big", 6, "FUNK0006"},
        {"a-Kit-b-Kit-c d", 7, "DXXX0007"},  // first "-Kit-", then the first space
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(codes::program(c.name, c.number), c.code);
    }
    EXPECT_EQ(codes::provisional(1), "P0000001");
    // A sound name joins five decimal digits of the program number and two hexadecimal digits of
    // the sound number: program 300 with sound 64 gives 00300 and 40.
    EXPECT_EQ(codes::soundOutput(codes::provisional(1), 1), "S0000101");
    EXPECT_EQ(codes::soundOutput(codes::provisional(300), 64), "S0030040");
    EXPECT_EQ(codes::soundOutput(codes::provisional(65535), 16), "S6553510");
}

}  // namespace
}  // namespace quorvane
