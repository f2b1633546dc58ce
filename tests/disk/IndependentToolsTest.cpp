// Our volumes read by tools we did not write: fsck.fat checks the file system, mtools lists,
// copies out and describes it. mtools runs with MTOOLS_SKIP_CHECK=1 in its environment (set by
// runTool) so that it accepts the 240-cylinder geometry.

#include "core/Files.h"
#include "disk/DiskFixtures.h"
#include "disk/Fat.h"
#include "disk/Tools.h"
#include "support/Support.h"

#include <gtest/gtest.h>

#include <sstream>

namespace quorvane {
namespace {

namespace fs = std::filesystem;
using test::lines;

// Looks a tool up and leaves its path in `variable`, or skips the test when it is not installed.
// GTEST_SKIP returns from the enclosing function, so the macro belongs in the test body itself,
// not in a helper. It expands to several statements and must not stand unbraced under an if; the
// caller's semicolon ends the last one.
#define REQUIRE_TOOL(variable, name)                                     \
    const auto variable##Found = test::findTool(name);                   \
    if (!variable##Found) GTEST_SKIP() << (name) << " is not installed"; \
    const std::string variable = variable##Found->string()

// Has to give the same list on each call, because the tests write volumes from one call and
// compare the tools' output with another. The numbered files run from 1000 to 1000 + 777 * 19 =
// 15763 bytes, so they fill different numbers of clusters.
std::vector<Disk::VolumeFile> toolFiles() {
    auto files = test::sampleFiles();
    // An empty file takes up no cluster but must still be counted, listed and copied out.
    files.push_back({"ZERO.SND", {}});
    for (unsigned i = 0; i < 20; ++i) {
        std::string name("X");
        name += std::to_string(i);
        name += ".SND";
        files.push_back({name, test::patterned(1000 + 777 * std::size_t{i}, 20 + i)});
    }
    return files;
}

struct Volume {
    bool extended;
    fs::path path;
};

// GoogleTest makes a new fixture for each test, so each one writes its volumes into its own
// folder_ and the fixed file names do not clash between tests.
class IndependentTools : public testing::Test {
protected:
    std::vector<Volume> writeVolumes() {
        std::vector<Volume> volumes;
        for (const bool extended : {false, true}) {
            const fs::path path = folder_ / (extended ? "extended.img" : "standard.img");
            writeNewFile(path, Disk::fat(toolFiles(), extended));
            volumes.push_back({extended, path});
        }
        return volumes;
    }
    test::TempDir folder_;
};

TEST_F(IndependentTools, fsckFindsNothingButTheBootSectorLabel) {
    REQUIRE_TOOL(fsck, "fsck.fat");
    for (const Volume& volume : writeVolumes()) {
        SCOPED_TRACE(volume.path.filename().string());
        // With -n, fsck.fat reports what it finds without changing the image.
        const test::ToolRun run = test::runTool({fsck, "-n", volume.path.string()});
        auto said = lines(run.output);
        // Guards the steps below: front() and back() need a line, and cutting off both the first
        // and the last needs two.
        ASSERT_GE(said.size(), 2u) << run.output;
        EXPECT_TRUE(said.front().starts_with("fsck.fat ")) << run.output;
        const std::size_t cluster = volume.extended ? 2048 : 512;
        std::size_t used = 0;
        // Rounds each file up to whole clusters: 1000 bytes take (1000 + 511) / 512 = 2 standard
        // clusters, but a single one of 2048 bytes.
        for (const auto& [name, bytes] : toolFiles()) used += (bytes.size() + cluster - 1) / cluster;
        // The totals follow from the geometry. Of 2880 sectors, 1 is reserved, 18 hold the FATs
        // and 14 the root directory, which leaves 2847 clusters. Of 8640, 4 + 18 + 14 = 36 go the
        // same way, and the other 8604 make 2151 clusters of four sectors.
        EXPECT_EQ(said.back(), volume.path.string() + ": " + std::to_string(toolFiles().size()) + " files, " +
                                   std::to_string(used) + "/" + (volume.extended ? "2151" : "2847") + " clusters");
        // Keeps the lines between the banner and the summary, where complaints appear.
        said = std::vector<std::string>(said.begin() + 1, said.end() - 1);
        if (volume.extended) {
            EXPECT_EQ(run.exitCode, 0) << run.output;
            EXPECT_TRUE(said.empty()) << run.output;
        } else {
            // The one accepted complaint: the label "MPC EXPORT" stands in the boot sector only.
            EXPECT_EQ(run.exitCode, 1) << run.output;
            EXPECT_EQ(said, (std::vector<std::string>{
                                "Label in boot sector is 'MPC EXPORT', but there is no volume label in root directory.",
                                "  Auto-removing label from boot sector.", "Leaving filesystem unchanged."}))
                << run.output;
        }
    }
}

TEST_F(IndependentTools, mtoolsListsAndCopiesOutEveryFile) {
    REQUIRE_TOOL(mdir, "mdir");
    REQUIRE_TOOL(mcopy, "mcopy");
    const auto files = toolFiles();
    for (const Volume& volume : writeVolumes()) {
        SCOPED_TRACE(volume.path.filename().string());
        const test::ToolRun listing = test::runTool({mdir, "-b", "-i", volume.path.string(), "::"});
        EXPECT_EQ(listing.exitCode, 0) << listing.output;
        std::vector<std::string> expected;
        expected.reserve(files.size());
        for (const auto& [name, bytes] : files) expected.push_back(std::string("::/").append(name));
        // The comparison is ordered, so the directory must list the files in the order in which
        // toolFiles gave them.
        EXPECT_EQ(lines(listing.output), expected);

        for (std::size_t i = 0; i < files.size(); ++i) {
            // Each form gets its own subfolder, since both volumes hold files of the same names.
            const fs::path out = folder_ / (volume.extended ? "extended" : "standard") / files[i].first;
            fs::create_directories(out.parent_path());
            std::string source("::");
            source += files[i].first;
            const test::ToolRun copy = test::runTool({mcopy, "-n", "-i", volume.path.string(), source, out.string()});
            // A failed copy ends the test here, before the output file is read.
            ASSERT_EQ(copy.exitCode, 0) << copy.output;
            EXPECT_EQ(readFile(out), files[i].second) << files[i].first;
        }
    }
}

TEST_F(IndependentTools, minfoShowsTheGeometryOfEachForm) {
    REQUIRE_TOOL(minfo, "minfo");
    for (const Volume& volume : writeVolumes()) {
        SCOPED_TRACE(volume.path.filename().string());
        const test::ToolRun run = test::runTool({minfo, "-i", volume.path.string(), "::"});
        EXPECT_EQ(run.exitCode, 0) << run.output;
        const auto said = lines(run.output);
        // Sectors per track, heads and cylinders multiply to the small size: 18 * 2 * 80 = 2880
        // and 18 * 2 * 240 = 8640. A change to one of these figures has to be carried through to
        // the others.
        const std::vector<std::string> expected =
            volume.extended ? std::vector<std::string>{"sectors per track: 18",
                                                       "heads: 2",
                                                       "cylinders: 240",
                                                       "sector size: 512 bytes",
                                                       "cluster size: 4 sectors",
                                                       "reserved (boot) sectors: 4",
                                                       "fats: 2",
                                                       "max available root directory slots: 224",
                                                       "small size: 8640 sectors",
                                                       "media descriptor byte: 0xf0",
                                                       "sectors per fat: 9"}
                            : std::vector<std::string>{"sectors per track: 18",
                                                       "heads: 2",
                                                       "cylinders: 80",
                                                       "sector size: 512 bytes",
                                                       "cluster size: 1 sectors",
                                                       "reserved (boot) sectors: 1",
                                                       "fats: 2",
                                                       "max available root directory slots: 224",
                                                       "small size: 2880 sectors",
                                                       "media descriptor byte: 0xf0",
                                                       "sectors per fat: 9"};
        // Each expected line may stand anywhere in the output, so additional lines and their order
        // do not affect the result.
        for (const std::string& line : expected)
            EXPECT_NE(std::find(said.begin(), said.end(), line), said.end()) << line << "\n" << run.output;
    }
}

}  // namespace
}  // namespace quorvane
