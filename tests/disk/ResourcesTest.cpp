// The two disk resources: what their bytes must say, and that the scripts that make them give
// exactly the shipped files.

#include "core/Digest.h"
#include "core/Files.h"
#include "disk/DiskFixtures.h"
#include "disk/Fat.h"
#include "disk/Tools.h"
#include "support/Support.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace quorvane {
namespace {

namespace fs = std::filesystem;

const fs::path resources = QUORVANE_RESOURCES_DIR;

TEST(DiskResources, templateDescribesTheExtendedLayout) {
    const Bytes image = readFile(resources / "empty442.img");
    ASSERT_EQ(image.size(), 4423680u);
    EXPECT_EQ(u16(image, 11), 512u);   // bytes per sector
    EXPECT_EQ(image[13], 4);           // sectors per cluster
    EXPECT_EQ(u16(image, 14), 4u);     // reserved sectors
    EXPECT_EQ(image[16], 2);           // FATs
    EXPECT_EQ(u16(image, 17), 224u);   // root entries
    EXPECT_EQ(u16(image, 19), 8640u);  // sectors
    EXPECT_EQ(image[21], 0xF0);        // media
    EXPECT_EQ(u16(image, 22), 9u);     // sectors per FAT
    EXPECT_EQ(u16(image, 24), 18u);    // sectors per track
    EXPECT_EQ(u16(image, 26), 2u);     // heads
    EXPECT_EQ(image[38], 0x29);
    EXPECT_EQ(std::string(image.begin() + 43, image.begin() + 62), "NO NAME    FAT12   ");
    EXPECT_EQ(image[510], 0x55);
    EXPECT_EQ(image[511], 0xAA);
    // Both FAT copies hold only entries 0 and 1 (media byte first); the root and data are empty.
    for (std::size_t fat : {2048u, 6656u}) {
        EXPECT_EQ(Bytes(image.begin() + fat, image.begin() + fat + 3), (Bytes{0xF0, 0xFF, 0xFF}));
        EXPECT_TRUE(
            std::all_of(image.begin() + fat + 3, image.begin() + fat + 4608, [](std::uint8_t b) { return b == 0; }));
    }
    EXPECT_TRUE(std::all_of(image.begin() + 11264, image.end(), [](std::uint8_t b) { return b == 0; }));
    EXPECT_TRUE(Disk::extract(image).empty());
}

TEST(DiskResources, hfeHeaderIsTheStandardHeaderFor240Cylinders) {
    const Bytes header = readFile(resources / "hfe442-header.bin");
    ASSERT_EQ(header.size(), 512u);
    EXPECT_EQ(std::string(header.begin(), header.begin() + 8), "HXCPICFE");
    const Bytes fields(header.begin() + 8, header.begin() + 26);
    EXPECT_EQ(fields, (Bytes{0, 240, 2, 0, 0xF4, 0x01, 0, 0, 1, 1, 1, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}));
    EXPECT_TRUE(std::all_of(header.begin() + 26, header.end(), [](std::uint8_t b) { return b == 0xFF; }));
}

TEST(DiskResources, scriptsRebuildTheShippedFiles) {
    const auto python = test::findTool("python3");
    if (!python) GTEST_SKIP() << "python3 is not installed";
    const fs::path scripts = resources.parent_path() / "scripts";
    test::TempDir folder;
    for (const auto& [script, file] : {std::pair<const char*, const char*>{"make-empty442", "empty442.img"},
                                       {"make-hfe442-header", "hfe442-header.bin"}}) {
        SCOPED_TRACE(script);
        const test::ToolRun run =
            test::runTool({python->string(), (scripts / script).string(), (folder / file).string()});
        ASSERT_EQ(run.exitCode, 0) << run.output;
        EXPECT_EQ(digest(readFile(folder / file)), digest(readFile(resources / file)));
    }
}

}  // namespace
}  // namespace quorvane
