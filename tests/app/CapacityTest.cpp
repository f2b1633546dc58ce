// The capacity texts the window shows: the total of the ticked programs and the share of a scan.

#include "app/Capacity.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace quorvane {
namespace {

// Checks the exact texts of selectionTotal, memoryText and diskText against two tables of cases.
// row() builds the input of the first table: a byte count and a number of groups, which count as
// floppies. The second table passes pairs of used and total bytes, with the totals asked from
// Options so that the cases at the edge stay at the edge. Both loops put the case's name in the
// trace, so a failure tells which one broke.
Planned row(std::int64_t bytes, int disks) {
    Planned planned;
    planned.bytes = bytes;
    // The groups stay empty, as the texts depend on their number alone. disks must not be
    // negative: the cast would turn -1 into a huge size.
    planned.groups.resize(static_cast<std::size_t>(disks));
    return planned;
}

TEST(Capacity, totalCountsProgramsMegabytesAndFloppies) {
    Options files;
    Options hfe;
    hfe.setFormat("HFE");
    struct Case {
        const char* name;
        std::vector<Planned> ready;
        // A reference, so the options must outlive the table; files and hfe are declared above it.
        const Options& options;
        std::string expected;
    };
    // Bytes are added before rounding: 100'050'000 + 54'250'000 = 154'300'000 gives 154.3, where
    // rounding each row first would give 100.1 + 54.3 = 154.4. Floppies add up as well, 2 + 1 = 3,
    // but are named for images only.
    const Case cases[] = {
        {"nothing ticked", {}, files, "0 programs · 0.0 MB"},
        {"one program", {row(449'999, 1)}, files, "1 program · 0.4 MB"},
        {"less than a tenth", {row(49'999, 1)}, files, "1 program · < 0.1 MB"},
        {"a tenth", {row(50'000, 1)}, files, "1 program · 0.1 MB"},
        {"rounds to one decimal", {row(100'050'000, 1), row(54'250'000, 1)}, files, "2 programs · 154.3 MB"},
        {"floppies for images", {row(1'000'000, 2), row(500'000, 1)}, hfe, "2 programs · 1.5 MB · 3 floppies"},
        {"one floppy", {row(1'000'000, 1)}, hfe, "1 program · 1.0 MB · 1 floppy"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(selectionTotal(c.ready, c.options), c.expected);
    }
}

// The bars' texts give a share of the medium, never a megabyte figure beside one counted otherwise,
// so that nothing that fits reads as over full and nothing over full reads as 100 %.
TEST(Capacity, barTextsGiveTheShareOfTheMediumRoundedTowardsItsEdge) {
    Options classic;
    Options floppy;
    floppy.setFormat("HFE");
    Options extended = floppy;
    extended.modded = true;
    extended.capacity = "4.42 MB";
    const std::int64_t ram = classic.ramBytes();
    const std::int64_t disk = floppy.diskBytes();
    struct Case {
        const char* name;
        std::string text;
        std::string expected;
    };
    // Below full the share rounds down, above it up: 33'500'000 of 33'554'432 bytes is 99.8 % and
    // reads 99%, while one byte over reads 101%.
    const Case cases[] = {
        {"empty", memoryText({0, ram}, classic), "0% of 32 MB RAM"},
        {"a little", memoryText({1000, ram}, classic), "< 1% of 32 MB RAM"},
        {"33.5 decimal MB fit in 32 MB of RAM", memoryText({33'500'000, ram}, classic), "99% of 32 MB RAM"},
        {"exactly full", memoryText({ram, ram}, classic), "100% of 32 MB RAM"},
        {"one byte over", memoryText({ram + 1, ram}, classic), "101% of 32 MB RAM"},
        {"a WAV model's RAM",
         memoryText({ram, classic.ramBytes() * 4},
                    [] {
                        Options o;
                        o.model = "500";
                        return o;
                    }()),
         "25% of 128 MB RAM"},
        {"1.45 decimal MB on a 1.44 MB floppy", diskText(1, {1'450'000, disk}, floppy),
         "Part 1: 99% of a 1.44 MB floppy"},
        {"a floppy one byte short of full", diskText(2, {disk - 1, disk}, floppy), "Part 2: 99% of a 1.44 MB floppy"},
        {"an extended floppy", diskText(3, {extended.diskBytes() / 2, extended.diskBytes()}, extended),
         "Part 3: 50% of a 4.42 MB floppy"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.text, c.expected);
    }
}

}  // namespace
}  // namespace quorvane
