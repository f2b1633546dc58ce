/*
 * Holds the volumes that Disk::fat builds to byte offsets and cluster numbers worked out by hand,
 * then uses Disk::extract as the way back. The standard and the extended form differ in cluster
 * size and offsets, so the shared tests take those from a layout table. Building tests cover the
 * boot sector, capacity, names and cluster chains; reading tests damage a good image in memory and
 * expect a particular message. The last test needs the resource lookup pointed at its own folder,
 * because the extended form starts from a template file.
 */
#include "core/Digest.h"
#include "core/Files.h"
#include "disk/DiskFixtures.h"
#include "disk/Fat.h"
#include "support/Support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string_view>

namespace quorvane {
namespace {

using test::patterned;
using test::sampleFiles;

// All offsets count bytes from the start of the image. Two FAT copies of 4608 bytes follow
// firstFat, then 224 root entries of 32 bytes, then the data: 512 + 9216 = 9728 and 9728 + 7168 =
// 16896 in the standard form.
struct Layout {
    std::size_t imageBytes;
    // In bytes, not sectors.
    std::size_t cluster;
    // Data clusters only. Numbering starts at 2, so the highest valid number is clusters + 1, or
    // 2848 in the standard form.
    std::size_t clusters;
    std::size_t firstFat;
    std::size_t root;
    std::size_t data;
};
constexpr Layout standardLayout{test::standardImageBytes, 512, 2847, 512, 9728, 16896};
constexpr Layout extendedLayout{test::extendedImageBytes, 2048, 2151, 2048, 11264, 18432};

const Layout& layoutOf(bool extended) { return extended ? extendedLayout : standardLayout; }

// Two 12-bit entries share three bytes. Cluster 2 starts at byte 3 and takes the low 12 bits of
// the word there; cluster 3 starts at byte 4 and takes the high 12.
std::uint32_t fatEntry(const Bytes& image, std::size_t fatStart, std::size_t cluster) {
    const std::uint32_t word = u16(image, fatStart + cluster * 3 / 2);
    return (cluster % 2 == 1 ? word >> 4 : word) & 0xFFF;
}

// Rewrites a FAT entry in both copies, so only the chain is wrong, not the copies.
void setEntryInBothCopies(Bytes& image, const Layout& layout, std::size_t cluster, std::uint32_t value) {
    for (std::size_t copy = 0; copy < 2; ++copy) {
        const std::size_t at = layout.firstFat + copy * 4608 + cluster * 3 / 2;
        std::uint32_t word = u16(image, at);
        // Keeps the four bits that belong to the neighbouring entry: the low nibble for an odd
        // cluster, the high one for an even cluster. The value must fit in 12 bits, or it would
        // spill into that neighbour.
        word = cluster % 2 == 1 ? (word & 0x000F) | (value << 4) : (word & 0xF000) | value;
        put(image, word, at, 2);
    }
}

// Counting from 1000000 keeps every base at exactly eight characters, so a directory entry holds
// it without padding. The index also seeds the content, so that swapped files show.
std::vector<Disk::VolumeFile> filesOfSizes(const std::vector<std::size_t>& sizes) {
    std::vector<Disk::VolumeFile> files;
    for (std::size_t i = 0; i < sizes.size(); ++i) {
        std::string name("S");
        name += std::to_string(1000000 + i);
        name += ".SND";
        files.push_back({name, patterned(sizes[i], static_cast<unsigned>(i))});
    }
    return files;
}

TEST(Fat, standardBootSectorIsExactlyTheDos5Layout) {
    const Bytes image = Disk::fat({}, false);
    ASSERT_EQ(image.size(), 1474560u);
    // Whatever is not set below is expected to be zero, the volume serial number at 39 to 42
    // included.
    Bytes expected(512, 0);
    const auto text = [&](std::size_t at, std::string_view s) {
        std::copy(s.begin(), s.end(), expected.begin() + static_cast<std::ptrdiff_t>(at));
    };
    expected[0] = 0xEB;
    expected[1] = 0x3C;
    expected[2] = 0x90;
    text(3, "MSDOS5.0");
    expected[11] = 0x00;  // 512
    expected[12] = 0x02;
    expected[13] = 1;
    expected[14] = 1;
    expected[16] = 2;
    expected[17] = 224;
    expected[19] = 0x40;  // 2880
    expected[20] = 0x0B;
    expected[21] = 0xF0;
    expected[22] = 9;
    expected[24] = 18;
    expected[26] = 2;
    expected[38] = 0x29;
    // The trailing spaces count: the label fills 11 bytes and the type below it 8.
    text(43, "MPC EXPORT ");
    text(54, "FAT12   ");
    expected[510] = 0x55;
    expected[511] = 0xAA;
    EXPECT_EQ(Bytes(image.begin(), image.begin() + 512), expected);
    // FAT entries 0 and 1 in both copies; nothing else anywhere.
    for (std::size_t fat : {512u, 5120u})
        EXPECT_EQ(Bytes(image.begin() + fat, image.begin() + fat + 3), (Bytes{0xF0, 0xFF, 0xFF}));
    // Three bytes in each copy make six, so an empty volume has no root entry and no data, not
    // even a label entry.
    EXPECT_EQ(std::count_if(image.begin() + 512, image.end(), [](std::uint8_t b) { return b != 0; }), 6);
}

TEST(Fat, extendedVolumeKeepsTheTemplateOutsideWhatItWrites) {
    const auto templatePath = resource("empty442", "img");
    ASSERT_TRUE(templatePath);
    const Bytes blank = readFile(*templatePath);
    const auto files = sampleFiles();
    const Bytes image = Disk::fat(files, true);
    ASSERT_EQ(image.size(), 4423680u);
    // The whole reserved area before the first FAT copy comes from the template unchanged.
    EXPECT_TRUE(std::equal(blank.begin(), blank.begin() + 2048, image.begin()));
    for (std::size_t fat : {2048u, 6656u})
        EXPECT_EQ(Bytes(image.begin() + fat, image.begin() + fat + 3), (Bytes{0xF0, 0xFF, 0xFF}));
    // Past the last file's clusters the image is the template's.
    std::size_t clusters = 0;
    // Each file is rounded up by itself: 6 + 1 + 1 + 35 + 1 = 44 clusters, so the untouched part
    // starts at 18432 + 44 × 2048 = 108544.
    for (const auto& [name, bytes] : files) clusters += (bytes.size() + 2047) / 2048;
    const std::size_t end = extendedLayout.data + clusters * 2048;
    EXPECT_TRUE(std::equal(blank.begin() + static_cast<std::ptrdiff_t>(end), blank.end(),
                           image.begin() + static_cast<std::ptrdiff_t>(end)));
}

TEST(Fat, capacityIsCountedInWholeClusters) {
    struct Case {
        const char* name;
        bool extended;
        std::vector<std::size_t> sizes;
        bool fits;
    };
    // In the fourth case the bytes alone would fit, but the clusters are 1000 + 1000 + 847 + 1 =
    // 2848, one too many. The last case likewise needs 2150 + 1 + 1 = 2152 of 2151.
    const Case cases[] = {
        {"standard, one file of every cluster", false, {2847 * 512}, true},
        {"standard, one byte more", false, {2847 * 512 + 1}, false},
        {"standard, exact clusters over three files", false, {1000 * 512, 1000 * 512, 847 * 512}, true},
        {"standard, a partial cluster tips it over", false, {1000 * 512, 1000 * 512, 846 * 512 + 1, 1}, false},
        {"extended, one file of every cluster", true, {2151 * 2048}, true},
        {"extended, one byte more", true, {2151 * 2048 + 1}, false},
        {"extended, partial clusters count whole", true, {2150 * 2048, 1, 1}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto files = filesOfSizes(c.sizes);
        if (c.fits) {
            const Bytes image = Disk::fat(files, c.extended);
            EXPECT_EQ(Disk::extract(image).size(), files.size());
        } else {
            EXPECT_FAILURE(Disk::fat(files, c.extended), "Disk capacity exceeded.");
        }
    }
}

TEST(Fat, rootHoldsAtMost224Files) {
    // One byte each, so every file owns one cluster and the disk is nearly empty: only the root
    // directory is full.
    const auto files = filesOfSizes(std::vector<std::size_t>(224, 1));
    const Bytes image = Disk::fat(files, false);
    const auto extracted = Disk::extract(image);
    ASSERT_EQ(extracted.size(), 224u);
    // Files take clusters 2 to 225 in order, and the first cluster sits at byte 26 of an entry.
    EXPECT_EQ(u16(image, standardLayout.root + 223 * 32 + 26), 225u);  // the last file's cluster

    auto more = files;
    // An empty file needs no cluster, so it is the 225th root entry alone that is refused.
    more.push_back({"EMPTY.SND", {}});
    EXPECT_FAILURE(Disk::fat(more, false), "Disk capacity exceeded.");
    // The count is checked before any name is looked at.
    more.back().first = "bad name";
    EXPECT_FAILURE(Disk::fat(more, true), "Disk capacity exceeded.");
}

TEST(Fat, namesNeedOneClassicBaseAndAClassicExtension) {
    struct Case {
        std::vector<std::string> names;
        const char* message;
    };
    // A null message means the names are accepted. Wrong extensions, a wrong number of pieces and
    // repeated full names give the disk message; a base that is too long or has a character
    // outside the permitted set gives the MPC one. The same base under two extensions is no
    // repeat.
    const Case cases[] = {
        {{"P0000001.PGM"}, nullptr},
        {{"P0000001.PGM", "P0000001.SND", "12345678.SND"}, nullptr},
        {{"P0000001.pgm"}, "Invalid disk filename."},
        {{"README.TXT"}, "Invalid disk filename."},
        {{"A.B.PGM"}, "Invalid disk filename."},
        {{"P0000001.PGM", "P0000001.PGM"}, "Invalid disk filename."},
        {{"P0000001"}, "Invalid disk filename."},
        {{".PGM"}, "Invalid disk filename."},
        {{"p0000001.PGM"}, "Invalid MPC filename."},
        {{"ABCDEFGHI.SND"}, "Invalid MPC filename."},
        {{"A_B.SND"}, "Invalid MPC filename."},
        {{"\xC3\x84.SND"}, "Invalid MPC filename."},
        // Empty pieces are dropped, so this name passes the checks, but the volume can only say
        // "A.SND": the read-back catches it.
        {{"A..SND"}, "FAT verification failed."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.names.front());
        std::vector<Disk::VolumeFile> files;
        for (const auto& name : c.names) files.push_back({name, patterned(100, 7)});
        if (c.message) {
            EXPECT_FAILURE(Disk::fat(files, false), c.message);
        } else {
            const auto extracted = Disk::extract(Disk::fat(files, false));
            ASSERT_EQ(extracted.size(), c.names.size());
            for (const auto& name : c.names) EXPECT_TRUE(extracted.contains(name)) << name;
        }
    }
}

TEST(Fat, filesTakeConsecutiveClusterRunsInListOrder) {
    struct Case {
        const char* name;
        bool extended;
        std::vector<std::size_t> sizes;
        std::vector<std::size_t> firstClusters;
    };
    const Case cases[] = {
        {"standard: 512 bytes take one cluster, 513 two", false, {512, 513, 10}, {2, 3, 5}},
        {"extended: 5000 bytes take clusters 2 to 4", true, {5000, 2048, 1}, {2, 5, 6}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Layout& layout = layoutOf(c.extended);
        const auto files = filesOfSizes(c.sizes);
        const Bytes image = Disk::fat(files, c.extended);
        for (std::size_t i = 0; i < files.size(); ++i) {
            const std::size_t entry = layout.root + 32 * i;
            const std::string name = files[i].first;
            // The entry stores base and extension side by side without the dot.
            EXPECT_EQ(std::string(image.begin() + entry, image.begin() + entry + 11), name.substr(0, 8) + "SND");
            // The archive attribute and no other.
            EXPECT_EQ(image[entry + 11], 0x20);
            EXPECT_EQ(u16(image, entry + 22), 0u);     // 00:00:00
            EXPECT_EQ(u16(image, entry + 24), 0x21u);  // 1980-01-01
            EXPECT_EQ(u16(image, entry + 26), c.firstClusters[i]);
            EXPECT_EQ(u32(image, entry + 28), c.sizes[i]);
            // The chain runs c → c + 1 → … → 0xFFF in both copies, and the bytes sit in it.
            const std::size_t n = (c.sizes[i] + layout.cluster - 1) / layout.cluster;
            for (std::size_t k = 0; k < n; ++k) {
                const std::size_t cluster = c.firstClusters[i] + k;
                // The last cluster holds the end mark; a file of one cluster holds nothing else.
                const std::uint32_t expected = k + 1 == n ? 0xFFF : static_cast<std::uint32_t>(cluster + 1);
                EXPECT_EQ(fatEntry(image, layout.firstFat, cluster), expected);
                EXPECT_EQ(fatEntry(image, layout.firstFat + 4608, cluster), expected);
            }
            // The data area begins with cluster 2, hence the subtraction.
            const auto at =
                image.begin() + static_cast<std::ptrdiff_t>(layout.data + (c.firstClusters[i] - 2) * layout.cluster);
            EXPECT_TRUE(std::equal(files[i].second.begin(), files[i].second.end(), at));
        }
        // A zero first byte marks the end of the directory, which is where extract stops walking.
        EXPECT_EQ(image[layout.root + 32 * files.size()], 0x00);
    }
    // The FAT12 packing itself: entries 2 → 3, 3 → end put 03 F0 FF after F0 FF FF.
    const Bytes image = Disk::fat(filesOfSizes({513}), false);
    // Entry 2 is 0x003 and entry 3 is 0xFFF: the middle byte F0 joins the high nibble of the first
    // to the low nibble of the second. The closing 00 shows that entry 4 is still free.
    EXPECT_EQ(Bytes(image.begin() + 512, image.begin() + 519), (Bytes{0xF0, 0xFF, 0xFF, 0x03, 0xF0, 0xFF, 0x00}));
}

TEST(Fat, extractReturnsEveryFileOfBothForms) {
    for (const bool extended : {false, true}) {
        SCOPED_TRACE(extended ? "extended" : "standard");
        const auto files = sampleFiles();
        auto withEmpty = files;
        // Placed last, so its root entry is the one at index files.size().
        withEmpty.push_back({"ZERO.SND", {}});
        const Bytes image = Disk::fat(withEmpty, extended);
        const auto extracted = Disk::extract(image);
        ASSERT_EQ(extracted.size(), withEmpty.size());
        for (const auto& [name, bytes] : withEmpty) EXPECT_EQ(extracted.at(name), bytes) << name;
        // An empty file owns no cluster.
        EXPECT_EQ(u16(image, layoutOf(extended).root + 32 * files.size() + 26), 0u);
    }
}

TEST(Fat, extractSkipsDeletedEntriesAndLabelsAndStopsAtTheEnd) {
    Bytes image = Disk::fat(sampleFiles(), false);
    const std::size_t root = standardLayout.root;
    image[root] = 0xE5;            // P0000001.PGM deleted
    image[root + 32 + 11] = 0x08;  // S0000101.SND turned into a volume label
    // 9.SND lies beyond this entry and is intact, yet it must not be returned either.
    image[root + 3 * 32] = 0x00;   // the walk ends before S0000103.SND
    const auto extracted = Disk::extract(image);
    ASSERT_EQ(extracted.size(), 1u);
    EXPECT_TRUE(extracted.contains("S0000102.SND"));
}

TEST(Fat, extractRefusesDamagedVolumes) {
    const auto files = sampleFiles();
    const Bytes good = Disk::fat(files, false);
    // P0000001.PGM: clusters 2–23; S0000101.SND: 24; S0000102.SND: 25–28; S0000103.SND: 29–165.
    struct Case {
        const char* name;
        // A plain function pointer, so the damage lambdas cannot capture anything; they work from
        // the image and constants.
        void (*damage)(Bytes&);
        const char* message;
    };
    // The copies differ in the top nibble of cluster 66, which would read 0x143 in place of 0x043.
    // Cluster 2849 is one past the last. A chain cut at 22 has 21 clusters where 10756 bytes need
    // 22, while 11268 bytes would need 23. An image of 9000 bytes ends inside the second FAT copy,
    // which runs to 9728.
    const Case cases[] = {
        {"second FAT copy differs", [](Bytes& image) { image[5120 + 100] ^= 1; }, "FAT copies differ."},
        {"chain loops back", [](Bytes& image) { setEntryInBothCopies(image, standardLayout, 23, 2); },
         "Invalid FAT chain."},
        {"chain enters an earlier file", [](Bytes& image) { setEntryInBothCopies(image, standardLayout, 25, 24); },
         "Invalid FAT chain."},
        {"chain points below 2", [](Bytes& image) { setEntryInBothCopies(image, standardLayout, 2, 1); },
         "Invalid FAT chain."},
        {"chain leaves the data area", [](Bytes& image) { setEntryInBothCopies(image, standardLayout, 2, 2849); },
         "Invalid FAT chain."},
        {"first cluster 0 with bytes", [](Bytes& image) { put(image, 0, standardLayout.root + 32 + 26, 2); },
         "Invalid FAT chain."},
        {"chain ends early", [](Bytes& image) { setEntryInBothCopies(image, standardLayout, 22, 0xFFF); },
         "Invalid FAT file length."},
        {"size larger than the chain", [](Bytes& image) { put(image, 10756 + 512, standardLayout.root + 28, 4); },
         "Invalid FAT file length."},
        {"size smaller than the chain", [](Bytes& image) { put(image, 512, standardLayout.root + 28, 4); },
         "Invalid FAT file length."},
        {"name twice in the directory",
         [](Bytes& image) {
             // Gives the second entry the name of the third; its cluster and size stay valid, so
             // only the repeated name is wrong.
             std::copy_n(image.begin() + standardLayout.root + 64, 11, image.begin() + standardLayout.root + 32);
         },
         "Invalid FAT file length."},
        {"image shorter than its layout", [](Bytes& image) { image.resize(9000); }, "Invalid FAT chain."},
        {"no boot sector", [](Bytes& image) { image.resize(100); }, "Invalid FAT chain."},
        {"zero-byte clusters", [](Bytes& image) { image[13] = 0; }, "Invalid FAT chain."},
        // The copies are compared before anything else of the layout is relied on.
        {"copies differ, zero-byte clusters",
         [](Bytes& image) {
             image[13] = 0;
             image[5120 + 100] ^= 1;
         },
         "FAT copies differ."},
        {"copies differ, root past the image",
         [](Bytes& image) {
             // 10000 bytes still hold both FAT copies, but not the whole root directory, which
             // runs to 16896.
             image.resize(10000);
             image[5120 + 100] ^= 1;
         },
         "FAT copies differ."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh copy for each case, so that damage does not add up.
        Bytes image = good;
        c.damage(image);
        EXPECT_FAILURE(Disk::extract(image), c.message);
    }
    // Without entries the cluster size is never needed.
    Bytes blank = Disk::fat({}, false);
    blank[13] = 0;
    EXPECT_TRUE(Disk::extract(blank).empty());
}

TEST(Fat, missingOrChangedTemplateIsRefused) {
    test::TempDir folder;
    // Declared after the folder, so it is destroyed first and the lookup is restored before the
    // folder object goes.
    test::ResourceFolder pointed(folder.path());
    EXPECT_FAILURE(Disk::fat(sampleFiles(), true), "Missing disk template.");
    // The standard form needs no resource.
    EXPECT_NO_THROW(Disk::fat(sampleFiles(), false));

    // Read by its full path, since the lookup now points at the empty test folder.
    Bytes changed = readFile(std::filesystem::path(QUORVANE_RESOURCES_DIR) / "empty442.img");
    // Only one byte differs and the length stays the same, so the refusal has to come from the
    // content.
    changed[43] = 'X';
    writeNewFile(folder / "empty442.img", changed);
    EXPECT_FAILURE(Disk::fat(sampleFiles(), true), "Invalid disk template.");

    // The template is read once while it stays the same file; one changed after a volume was
    // built from it is refused all the same.
    std::filesystem::remove(folder / "empty442.img");
    // Puts the original byte back, which makes the template valid again.
    changed[43] = readFile(std::filesystem::path(QUORVANE_RESOURCES_DIR) / "empty442.img")[43];
    writeNewFile(folder / "empty442.img", changed);
    // This build must succeed first: it gets the template read and accepted, so that the change
    // below meets an already used one.
    const Bytes built = Disk::fat(sampleFiles(), true);
    EXPECT_EQ(Disk::extract(built).size(), sampleFiles().size());
    std::filesystem::remove(folder / "empty442.img");
    changed[43] = 'X';
    // Path and length equal those of the accepted template, so neither is enough to notice the
    // change.
    writeNewFile(folder / "empty442.img", changed);
    EXPECT_FAILURE(Disk::fat(sampleFiles(), true), "Invalid disk template.");
}

}  // namespace
}  // namespace quorvane
