// The pad sheet read back with poppler's tools, which we did not write: its text, where each pad
// label sits on the page, and the list of floppy images in the order the drive shows them.

#include "core/Files.h"
#include "disk/Tools.h"
#include "sheet/PadSheet.h"
#include "support/Kit.h"
#include "support/Support.h"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <algorithm>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

namespace quorvane {
namespace {

namespace fs = std::filesystem;
using test::TempDir;

// A sound of `frames` 44.1 kHz frames, played whole.
Sound sound(int pad, const std::string& name, const std::string& output, int channels = 1, std::int64_t frames = 1000) {
    return {.pad = pad,
            .name = name,
            .output = output,
            .wave = {.channels = channels, .bits = 16, .encoding = 1, .sourceFrames = frames, .sampleRate = 44100},
            .end = frames};
}

// A planned row made by hand: the sheet reads the records, so the planner's choices need not be
// reproduced to show every kind of cell.
Planned row(const std::string& name, const std::string& code, std::vector<Sound> sounds,
            std::vector<std::vector<int>> groups, std::vector<MissingSample> missing = {}) {
    Planned planned;
    planned.program.name = name;
    planned.program.code = code;
    planned.program.sounds = std::move(sounds);
    planned.program.missing = std::move(missing);
    planned.groups = std::move(groups);
    planned.bytes = 4630000;
    return planned;
}

// The sheet written to a file, with what poppler reads from it.
struct ReadBack {
    std::string text;  // pdftotext, pages separated by form feeds, every other run of white space one space
    // Every word on the page with its box; the page's top left is (0, 0).
    struct Word {
        int page = 0;
        double x = 0, y = 0, right = 0;
        std::string text;
    };
    std::vector<Word> words;

    std::vector<std::string> pages() const {
        std::vector<std::string> all;
        std::size_t start = 0;
        for (std::size_t end; (end = text.find('\f', start)) != std::string::npos; start = end + 1) {
            all.push_back(text.substr(start, end - start));
        }
        return all;
    }
    // The first word on `page` (from 1) equal to `word`; with `within`, the first that holds it (a
    // run of text cut short by "…" reads back as one word).
    const Word* find(int page, const std::string& word, bool within = false) const {
        for (const Word& w : words) {
            if (w.page == page && (within ? w.text.find(word) != std::string::npos : w.text == word)) return &w;
        }
        return nullptr;
    }
};

// Checks that the sampler's name `output` is printed on `page` with the first word of the source
// name `name` above it at the same left edge: both in one pad's cell.
void expectInOneCell(const ReadBack& back, int page, const std::string& name, const std::string& output) {
    SCOPED_TRACE(name + " / " + output);
    const ReadBack::Word* out = back.find(page, output);
    ASSERT_NE(out, nullptr);
    const std::string first = name.substr(0, name.find(' '));
    const auto above = std::find_if(back.words.begin(), back.words.end(), [&](const ReadBack::Word& w) {
        return w.page == page && w.text == first && std::abs(w.x - out->x) < 1 && w.y < out->y && w.y > out->y - 80;
    });
    EXPECT_NE(above, back.words.end());
}

ReadBack readBack(const Bytes& pdf, const TempDir& dir) {
    const fs::path file = dir / "sheet.pdf";
    fs::remove(file);
    writeNewFile(file, pdf);
    ReadBack back;
    const auto pdftotext = test::findTool("pdftotext");
    if (!pdftotext) return back;
    // A name wrapped over two lines of its cell reads as one.
    const std::string raw = test::runTool({pdftotext->string(), "-q", "-enc", "UTF-8", file.string(), "-"}).output;
    back.text = std::regex_replace(raw, std::regex("[ \n]+"), " ");
    const std::string html =
        test::runTool({pdftotext->string(), "-q", "-enc", "UTF-8", "-bbox", file.string(), "-"}).output;
    const std::regex pageTag("<page ");
    const std::regex word(
        R"re(<word xMin="([0-9.]+)" yMin="([0-9.]+)" xMax="([0-9.]+)" yMax="[0-9.]+">([^<]*)</word>)re");
    int page = 0;
    std::istringstream in(html);
    for (std::string line; std::getline(in, line);) {
        if (line.find("<page ") != std::string::npos) ++page;
        std::smatch m;
        if (std::regex_search(line, m, word)) {
            back.words.push_back({page, std::stod(m[1]), std::stod(m[2]), std::stod(m[3]), m[4]});
        }
    }
    return back;
}

#define REQUIRE_POPPLER()                                              \
    if (!test::findTool("pdftotext"))                                  \
    GTEST_SKIP() << "pdftotext not installed (scripts/setup installs " \
                    "poppler-utils)"

std::size_t at(const std::string& text, const std::string& piece) {
    const std::size_t found = text.find(piece);
    EXPECT_NE(found, std::string::npos) << "missing: " << piece;
    return found;
}

TEST(PadSheet, listsFloppyImagesInTheOrderTheDriveShowsThem) {
    REQUIRE_POPPLER();
    // Rows in the order the person ticked them; the drive sorts the image names.
    const std::vector<Planned> rows = {
        row("Zebra Kit", "ZEBR0002",
            {sound(1, "Kick", "S0000201"), sound(2, "Snare", "S0000202"), sound(3, "Hat", "S0000203")},
            {{0}, {1}, {2}}),
        row("Acid Kit", "ACID0001", {sound(1, "Clap", "S0000101")}, {{0}}),
        row("Broken", "BROK0003", {sound(1, "Rim", "S0000301")}, {}),
    };
    std::vector<Planned> withError = rows;
    withError[2].error = "No convertible samples remain. See missing samples in Details.";
    const Options hfe = test::kit::options("classic", "HFE");

    const std::vector<Sheet::Slot> slots = Sheet::slots(withError, hfe);
    const std::vector<Sheet::Slot> expected = {
        {0, "ACID0001_Part_1_of_1.hfe", "Acid Kit", 1, 1},
        {1, "ZEBR0002_Part_1_of_3.hfe", "Zebra Kit", 1, 3},
        {2, "ZEBR0002_Part_2_of_3.hfe", "Zebra Kit", 2, 3},
        {3, "ZEBR0002_Part_3_of_3.hfe", "Zebra Kit", 3, 3},
    };
    EXPECT_EQ(slots, expected);
    EXPECT_TRUE(Sheet::slots(withError, test::kit::options("classic")).empty()) << "plain files have no images";

    TempDir dir;
    const ReadBack back = readBack(Sheet::padSheet(withError, "Deep House Vol. 2", hfe), dir);
    const std::vector<std::string> pages = back.pages();
    ASSERT_EQ(pages.size(), 4u) << "the image list, then one page per program";
    const std::string& list = pages[0];
    EXPECT_LT(at(list, "000"), at(list, "ACID0001_Part_1_of_1.hfe"));
    EXPECT_LT(at(list, "ACID0001_Part_1_of_1.hfe"), at(list, "001"));
    EXPECT_LT(at(list, "001"), at(list, "ZEBR0002_Part_1_of_3.hfe"));
    EXPECT_LT(at(list, "ZEBR0002_Part_2_of_3.hfe"), at(list, "003"));
    EXPECT_LT(at(list, "003"), at(list, "ZEBR0002_Part_3_of_3.hfe"));
    EXPECT_EQ(list.find("BROK0003"), std::string::npos) << "a program with an error writes no image";
    // Each program's page names its images by their numbers on the drive.
    at(pages[1], "ZEBR0002.PGM");
    for (const auto& [name, output] : {std::pair{"Kick", "S0000201"}, {"Snare", "S0000202"}, {"Hat", "S0000203"}}) {
        expectInOneCell(back, 2, name, output);
    }
    at(pages[1], "floppies 001, 002, 003");
    at(pages[2], "floppy 000");
    EXPECT_EQ(pages[2].find("Part 1"), std::string::npos) << "a program on one floppy marks no part on its pads";
    at(pages[3], "Not written: No convertible samples remain.");
    at(pages[3], "Rim");
    at(pages[3], "not written");
    EXPECT_EQ(pages[3].find("S0000301"), std::string::npos) << "no name on a sampler that gets nothing";
}

TEST(PadSheet, carriesALongImageListOverAsManyPagesAsItNeeds) {
    REQUIRE_POPPLER();
    std::vector<Planned> rows;
    for (int n = 1; n <= 60; ++n) {
        rows.push_back(
            row(fmt::format("Kit {}", n), fmt::format("KITX{:04X}", n), {sound(1, "Kick", "S0000101")}, {{0}}));
    }
    TempDir dir;
    const std::vector<std::string> pages =
        readBack(Sheet::padSheet(rows, "Sixty", test::kit::options("classic", "HFE")), dir).pages();
    // Every image once, in order, each list page under its own column heads; then the programs.
    std::size_t listPages = 0;
    int next = 0;
    for (const std::string& page : pages) {
        if (page.find("Floppy images") == std::string::npos) break;
        ++listPages;
        at(page, "Drive Image Program Part");
        for (std::size_t from = 0;; ++next) {
            const std::size_t found = page.find(fmt::format("{:03d} KITX{:04X}_Part_1_of_1.hfe", next, next + 1), from);
            if (found == std::string::npos) break;
            from = found;
        }
    }
    EXPECT_EQ(next, 60);
    EXPECT_GT(listPages, 1u);
    EXPECT_EQ(pages.size(), listPages + 60);
}

TEST(PadSheet, laysOutEachBankAsTheSamplerDoes) {
    REQUIRE_POPPLER();
    struct Case {
        const char* name;
        const char* model;
        // Bank A's corners: bottom left, bottom right, top left, top right.
        const char* corners[4];
    };
    const Case cases[] = {
        {"sixteen pads, four by four", "classic", {"A01", "A04", "A13", "A16"}},
        {"the MPC 500's twelve, three by four", "500", {"A01", "A03", "A10", "A12"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const ReadBack back = readBack(Sheet::padSheet({row("Kit", "KITX0001", {sound(1, "Kick", "S0000101")}, {{0}})},
                                                       "Kit", test::kit::options(c.model)),
                                       dir);
        std::vector<const ReadBack::Word*> corner;
        for (const char* label : c.corners) {
            corner.push_back(back.find(1, label));
            ASSERT_NE(corner.back(), nullptr) << label;
        }
        const auto [bottomLeft, bottomRight, topLeft, topRight] = std::tie(corner[0], corner[1], corner[2], corner[3]);
        EXPECT_LT(bottomLeft->x, bottomRight->x);
        EXPECT_NEAR(bottomLeft->y, bottomRight->y, 0.5);
        EXPECT_LT(topLeft->y, bottomLeft->y) << "pad 1 is on the bottom row";
        EXPECT_NEAR(topLeft->x, bottomLeft->x, 0.5);
        EXPECT_NEAR(topRight->y, topLeft->y, 0.5);
        EXPECT_NEAR(topRight->x, bottomRight->x, 0.5);
        // Pad 2 sits right of pad 1 on the same row; the first pad of the next row sits above pad 1.
        const int columns = std::string(c.model) == "500" ? 3 : 4;
        const ReadBack::Word* second = back.find(1, "A02");
        const ReadBack::Word* above = back.find(1, fmt::format("A{:02d}", columns + 1));
        ASSERT_TRUE(second && above);
        EXPECT_GT(second->x, bottomLeft->x);
        EXPECT_NEAR(second->y, bottomLeft->y, 0.5);
        EXPECT_LT(above->y, bottomLeft->y);
        EXPECT_NEAR(above->x, bottomLeft->x, 0.5);
        // Bank B stands right of bank A, bank C below it.
        const ReadBack::Word* b01 = back.find(1, "B01");
        const ReadBack::Word* c01 = back.find(1, "C01");
        ASSERT_TRUE(b01 && c01);
        EXPECT_GT(b01->x, bottomRight->x);
        EXPECT_GT(c01->y, bottomLeft->y);
        EXPECT_EQ(back.find(1, c.model == std::string("500") ? "A13" : "A17"), nullptr) << "no pad beyond the bank";
    }
}

TEST(PadSheet, showsEveryPadWithItsNamesPartAndNotes) {
    REQUIRE_POPPLER();
    Sound tuned = sound(17, "Tom Low", "S0000111");
    tuned.tune = -30;
    tuned.group = 7;
    Sound looped = sound(3, "Pad Loop", "S0000103", 2);
    looped.loop = true;
    Planned kit = row("Funk Kit", "FUNK0001",
                      {sound(1, "Kick Hard", "S0000101"), sound(2, "Snare Tight", "S0000102", 2), looped, tuned},
                      {{0, 1}, {2, 3}},
                      {{.pad = 4, .name = "Shaker", .reason = "Omitted to fit", .omittedForRAM = true},
                       {.pad = 5, .name = "Ghost", .reason = "Sample not found."}});
    kit.mute = {{7, 2}};
    TempDir dir;
    const std::string page = readBack(Sheet::padSheet({kit}, "Deep House Vol. 2",
                                                      test::kit::options("classic", "HFE", true, "1.44 MB", true)),
                                      dir)
                                 .pages()
                                 .at(1);
    at(page, "Funk Kit");
    at(page, "FUNK0001.PGM");
    at(page, "4.63 MB \u00B7 < 1% of 32 MB sample memory");
    for (const char* piece : {"Kick Hard", "S0000101", "Snare Tight", "S0000102", "Pad Loop", "S0000103", "Tom Low",
                              "S0000111", "Shaker", "Ghost"}) {
        at(page, piece);
    }
    // Sounds on the second floppy say so; notes for what the sampler plays differently.
    const std::regex part2("Part 2");
    EXPECT_EQ(std::distance(std::sregex_iterator(page.begin(), page.end(), part2), std::sregex_iterator()), 2);
    at(page, "mono · loop");
    at(page, "tuned \u22123.0 · mute 2");
    at(page, "dropped: memory full");
    at(page, "missing sample");
    EXPECT_EQ(page.find("S0000104"), std::string::npos);
}

// A program that fits a 2 MB sampler: its size in decimal megabytes with its program file is more
// than "2", so the memory it takes is given as the share of the memory, which it fits.
TEST(PadSheet, givesTheShareOfTheSamplersMemoryAProgramTakes) {
    REQUIRE_POPPLER();
    // 2,080,042 bytes of SND: 99.2 % of 2 MiB.
    Planned kit = row("Full Kit", "FULL0001", {sound(1, "Long Pad", "S0000101", 1, 1040000)}, {{0}});
    kit.bytes = 2090000;
    Options options = test::kit::options("classic", "HFE");
    options.setMemory(2);
    TempDir dir;
    const std::string page = readBack(Sheet::padSheet({kit}, "Kit", options), dir).pages().at(1);
    at(page, "FULL0001.PGM \u00B7 2.09 MB \u00B7 99% of 2 MB sample memory");
}

// A program's name too long for one line of the page's heading goes on to a second one, whole,
// above the facts line.
TEST(PadSheet, printsALongProgramNameWholeOverTwoLines) {
    REQUIRE_POPPLER();
    const Planned kit = row("A Very Long Program Name That Goes On And On Past The Page Finale", "AVER0001",
                            {sound(1, "Kick", "S0000101")}, {{0}});
    TempDir dir;
    const ReadBack back = readBack(Sheet::padSheet({kit}, "Kit", test::kit::options("classic")), dir);
    const ReadBack::Word* first = back.find(1, "Very");
    const ReadBack::Word* last = back.find(1, "Finale");
    const ReadBack::Word* pgm = back.find(1, "AVER0001.PGM");
    ASSERT_TRUE(first && last && pgm);
    EXPECT_GT(last->y, first->y + 10) << "on a line of its own below the first";
    EXPECT_LT(last->y, pgm->y);
    EXPECT_EQ(back.find(1, "\u2026", true), nullptr) << "nothing cut short";
}

TEST(PadSheet, mapsTheMpc500sPadsAndListsThoseItHasNoPadFor) {
    REQUIRE_POPPLER();
    const Planned kit = row("Kit", "KITX0001", {sound(13, "Rim", "S000010D")}, {{0}},
                            {{.pad = 50, .name = "Far Pad", .reason = "none", .omittedForPadLimit = true}});
    TempDir dir;
    const ReadBack back = readBack(Sheet::padSheet({kit}, "Kit", test::kit::options("500")), dir);
    const std::string page = back.pages().at(0);
    at(page, "from A13");
    at(page, "No pad on this sampler: D02 Far Pad");
    // The sound sits on B01, the first pad of bank B: where its label is, its name is.
    const ReadBack::Word* b01 = back.find(1, "B01");
    const ReadBack::Word* rim = back.find(1, "Rim");
    ASSERT_TRUE(b01 && rim);
    EXPECT_NEAR(rim->x, b01->x, 1.0);
    EXPECT_GT(rim->y, b01->y);
}

TEST(PadSheet, fitsLongAndCjkNamesAndIsTheSameEveryTime) {
    REQUIRE_POPPLER();
    const std::string longName =
        "Extremely Long Sample Name That Goes On And On Past Any Reasonable Pad Width Number 0042";
    const Planned kit = row("ドラムキット 東京 808", "X0001XXX",
                            {sound(1, "キック 太い", "S0000101"), sound(2, longName, "S0000102"),
                             sound(3, "스네어", "S0000103"), sound(4, "军鼓", "S0000104")},
                            {{0, 1, 2, 3}});
    const Options options = test::kit::options("1000");
    const Bytes first = Sheet::padSheet({kit}, "Tokyo", options);
    EXPECT_EQ(Sheet::padSheet({kit}, "Tokyo", options), first) << "the same input gives the same bytes";
    EXPECT_EQ(std::string(first.begin(), first.end()).find("/CreationDate"), std::string::npos);

    TempDir dir;
    const ReadBack back = readBack(first, dir);
    const std::string page = back.pages().at(0);
    for (const char* piece : {"ドラムキット 東京 808", "キック 太い", "스네어", "军鼓"}) at(page, piece);
    // The long name keeps its whole text for search and copy, but what is drawn ends in "…"
    // inside its own cell: every word of it lies between pad A02's left edge and pad A03.
    at(page, longName);
    const ReadBack::Word* a02 = back.find(1, "A02");
    const ReadBack::Word* a03 = back.find(1, "A03");
    ASSERT_TRUE(a02 && a03);
    for (const char* word : {"Extremely", "Reasonable", "0042"}) {
        const ReadBack::Word* w = back.find(1, word, true);
        ASSERT_NE(w, nullptr) << word;
        EXPECT_GE(w->x, a02->x - 0.5) << word;
        EXPECT_LT(w->right, a03->x - 4) << word;
    }
}

TEST(PadSheet, readsWhatThePlannerDecidedForAScannedKit) {
    REQUIRE_POPPLER();
    TempDir dir;
    test::kit::deepHouse(dir / "kit");
    const Expansion expansion = test::kit::scan(dir / "kit");
    const Options hfe = test::kit::options("classic", "HFE");
    const std::vector<Planned> rows = test::kit::planAll(expansion, hfe);
    ASSERT_EQ(rows.size(), 3u);
    const Planned& broken = rows[0];
    const Planned& funk = rows[1];
    const Planned& longKit = rows[2];
    ASSERT_TRUE(broken.error.has_value());
    ASSERT_EQ(longKit.groups.size(), 2u) << "the kit's two long samples take two floppies";

    const ReadBack back = readBack(Sheet::padSheet(rows, expansion.title, hfe), dir);
    const std::vector<std::string> pages = back.pages();
    ASSERT_EQ(pages.size(), 4u);
    const std::string& list = pages[0];
    EXPECT_LT(at(list, "000 " + funk.program.code + "_Part_1_of_1.hfe Funk Kit 1 of 1"),
              at(list, "001 " + longKit.program.code + "_Part_1_of_2.hfe Long 1 of 2"));
    at(list, "002 " + longKit.program.code + "_Part_2_of_2.hfe Long 2 of 2");
    at(pages[1], "Not written: " + *broken.error);
    for (const Sound& sound : funk.program.sounds) expectInOneCell(back, 3, sound.name, sound.output);
    // The sample that was not found keeps its pad, with the reason it stays silent.
    at(pages[2], "Gone");
    at(pages[2], "missing sample");
    at(pages[2], "tuned \u22123.0");
    at(pages[3], "floppies 001, 002");
    at(pages[3], "Part 2");
}

}  // namespace
}  // namespace quorvane
