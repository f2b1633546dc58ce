// The capacity texts the window shows: the total of the ticked programs and the share of a scan.

#include "app/Capacity.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace quorvane {
namespace {

// Table-driven checks of selectionTotal and readingFraction, where SCOPED_TRACE puts the name or
// status of the case into a failure message. The helper here builds input for the first table: a
// Planned with a byte count and as many default-made groups as the program should take disks, all
// other fields left at their defaults.
Planned row(std::int64_t bytes, int disks) {
    Planned planned;
    planned.bytes = bytes;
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
        const Options& options;
        std::string expected;
    };
    // Bytes are added before rounding, at 1,000,000 to the megabyte: 100,050,000 + 54,250,000 =
    // 154,300,000 gives 154.3. Floppies are the groups summed, 2 + 1 = 3, and appear only with
    // HFE.
    const Case cases[] = {
        {"nothing ticked", {}, files, "0 programs · 0.0 MB"},
        {"one program", {row(449'999, 1)}, files, "1 program · 0.4 MB"},
        {"rounds to one decimal", {row(100'050'000, 1), row(54'250'000, 1)}, files, "2 programs · 154.3 MB"},
        {"floppies for images", {row(1'000'000, 2), row(500'000, 1)}, hfe, "2 programs · 1.5 MB · 3 floppies"},
        {"one floppy", {row(1'000'000, 1)}, hfe, "1 program · 1.0 MB · 1 floppy"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(selectionTotal(c.ready, c.options), c.expected);
    }
}

TEST(Capacity, readingFractionComesOnlyFromTheScannersCount) {
    struct Case {
        const char* status;
        std::optional<double> expected;
    };
    // A count past its total, a zero total or a missing colon gives no fraction.
    const Case cases[] = {
        {"Reading 40 of 41: Kit", 40.0 / 41},
        {"Reading 1 of 4: Alpha: with a colon", 0.25},
        {"Reading 0 of 3: First", 0.0},
        {"Reading expansion…", std::nullopt},
        {"Reading 5 of 4: Past the end", std::nullopt},
        {"Reading 1 of 0: Nothing", std::nullopt},
        {"Reading 1 of 4", std::nullopt},
        {"Calculating program sizes and disk parts…", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.status);
        EXPECT_EQ(readingFraction(c.status), c.expected);
    }
}

}  // namespace
}  // namespace quorvane
