/*
 * Checks the conversion of raw sector images into HFE floppy images, from the bit-reversal table
 * and the CRC up to whole files and partial reads. The checks build on one another: referenceTrack
 * encodes a side one bit at a time, Disk::track is compared with it, and sides taken back out of
 * Disk::hfe output are compared with Disk::track. Ranges read from an HfeImage are in turn
 * compared with the Disk::hfe bytes. The remaining tests cover refused sizes, header templates and
 * cancellation.
 */
#include "core/Files.h"
#include "disk/DiskFixtures.h"
#include "disk/Hfe.h"
#include "support/Support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string_view>

namespace quorvane {
namespace {

using test::decodeStored;
using test::patterned;

// The function-local static is built on the first call and lives until the program ends, so tests
// may hold on to the returned reference.
const Bytes& standardRaw() {
    static const Bytes raw = patterned(test::standardImageBytes, 11);
    return raw;
}

const Bytes& extendedRaw() {
    static const Bytes raw = patterned(test::extendedImageBytes, 12);
    return raw;
}

// One side of one cylinder exactly as the track format describes it, one bit at a time.
Bytes referenceTrack(const Bytes& raw, std::size_t cylinder, std::size_t head) {
    test::ReferenceCells cells;
    cells.repeat(0x4E, 80);
    cells.repeat(0x00, 12);
    // Marks go in as ready cell words, because encoding C2 or A1 normally would write the clock
    // bit that the mark leaves out. The second argument equals the mark byte's last data bit: 0
    // for C2 here, 1 for A1 below.
    cells.marks(0x5224, 0);
    cells.byte(0xFC);
    cells.repeat(0x4E, 50);
    for (std::size_t sector = 1; sector <= 18; ++sector) {
        const Bytes id = {0xFE, static_cast<std::uint8_t>(cylinder), static_cast<std::uint8_t>(head),
                          static_cast<std::uint8_t>(sector), 2};
        // The CRC also runs over the three A1 marks, which marks() writes apart from the field, so
        // they are put in front of its input here.
        Bytes idCrcInput = {0xA1, 0xA1, 0xA1};
        idCrcInput.insert(idCrcInput.end(), id.begin(), id.end());
        const auto idCrc = Disk::crc(idCrcInput);
        cells.repeat(0x00, 12);
        cells.marks(0x4489, 1);
        cells.bytes(id);
        cells.bytes({idCrc[0], idCrc[1]});
        cells.repeat(0x4E, 22);

        // Raw sectors run by cylinder, then head, then sector. Sector numbers start at 1, hence
        // the - 1: cylinder 1, head 0, sector 1 is at 36 * 512 = 18432.
        const auto from = raw.begin() + static_cast<std::ptrdiff_t>(((cylinder * 36) + head * 18 + sector - 1) * 512);
        Bytes data = {0xFB};
        data.insert(data.end(), from, from + 512);
        Bytes dataCrcInput = {0xA1, 0xA1, 0xA1};
        dataCrcInput.insert(dataCrcInput.end(), data.begin(), data.end());
        const auto dataCrc = Disk::crc(dataCrcInput);
        cells.repeat(0x00, 12);
        cells.marks(0x4489, 1);
        cells.bytes(data);
        cells.bytes({dataCrc[0], dataCrc[1]});
        cells.repeat(0x4E, 84);
    }
    // The lead-in takes 146 decoded bytes and each sector 658, and every decoded byte is stored as
    // two: 2 * (146 + 18 * 658) = 23980. The unsigned subtraction below would wrap if the total
    // ever passed 25004.
    EXPECT_EQ(cells.stored.size(), 23980u);
    cells.repeat(0x4E, (25004 - cells.stored.size()) / 2);
    return cells.stored;
}

TEST(Hfe, reversedMirrorsEveryByte) {
    for (unsigned i = 0; i < 256; ++i)
        EXPECT_EQ(Disk::reversed[i], test::reverseBits(static_cast<std::uint8_t>(i))) << i;
    // Fixed pairs keep the test from resting on reverseBits alone: 0x92 is 10010010, which reads
    // backwards as 01001001, or 0x49.
    EXPECT_EQ(Disk::reversed[0x01], 0x80);
    EXPECT_EQ(Disk::reversed[0x92], 0x49);
}

TEST(Hfe, crcIsTheFloppyCcittSum) {
    const auto bytes = [](std::string_view text) { return Bytes(text.begin(), text.end()); };
    // The result holds the high byte first; the usual check value for these nine digits is 0x29B1.
    EXPECT_EQ(Disk::crc(bytes("123456789")), (std::array<std::uint8_t, 2>{0x29, 0xB1}));
    EXPECT_EQ(Disk::crc(Bytes{0xA1, 0xA1, 0xA1, 0xFE, 0, 0, 1, 2}), (std::array<std::uint8_t, 2>{0xCA, 0x6F}));
    Bytes emptySector = {0xA1, 0xA1, 0xA1, 0xFB};
    emptySector.resize(4 + 512, 0);
    EXPECT_EQ(Disk::crc(emptySector), (std::array<std::uint8_t, 2>{0xDA, 0x6E}));
    // With no input the sum stays at its starting value, 0xFFFF.
    EXPECT_EQ(Disk::crc({}), (std::array<std::uint8_t, 2>{0xFF, 0xFF}));
}

TEST(Hfe, trackMatchesTheBitByBitEncoding) {
    const Bytes& raw = standardRaw();
    // The first entry names its type so that the bare pairs after it take the same one.
    for (const auto& [cylinder, head] : {std::pair<std::size_t, std::size_t>{0, 0}, {0, 1}, {41, 1}, {79, 0}}) {
        SCOPED_TRACE(testing::Message() << "cylinder " << cylinder << " head " << head);
        const Bytes side = Disk::track(raw, cylinder, head);
        ASSERT_EQ(side.size(), 25004u);
        EXPECT_EQ(side, referenceTrack(raw, cylinder, head));
    }
    // Cylinder 80 would start at 80 * 36 * 512 = 1474560, exactly the end of the image.
    EXPECT_FAILURE(Disk::track(raw, 80, 0), "Invalid raw image size.");
    // Head 2 needs a check of its own: its offset would be raw sector 36, which lies inside the
    // image but belongs to cylinder 1.
    EXPECT_FAILURE(Disk::track(raw, 0, 2), "Invalid raw image size.");
}

TEST(Hfe, trackCarriesTheKnownMarksAndChecksums) {
    const Bytes zeros(test::standardImageBytes, 0);
    const Bytes side = Disk::track(zeros, 0, 0);
    // 0x4E after a previous data bit of 0 is the cell word 0x9254, stored as 49 2A.
    for (std::size_t p = 0; p < 160; p += 2) {
        ASSERT_EQ(side[p], 0x49) << p;
        ASSERT_EQ(side[p + 1], 0x2A) << p;
    }
    // The index mark: three C2 with a missing clock, then FC.
    for (std::size_t p = 184; p < 190; p += 2) EXPECT_EQ((Bytes{side[p], side[p + 1]}), (Bytes{0x4A, 0x24}));
    // The marks start at 2 * (80 + 12) = 184 and take six stored bytes, which puts FC at 190.
    EXPECT_EQ(decodeStored(side, 190), 0xFC);
    // Sector 1: the A1 marks, its ID with CRC CA 6F, and 512 zero bytes with CRC DA 6E.
    const std::size_t id = test::idFieldAt(1);
    // idFieldAt gives the stored position of the FE, so the marks are the six bytes before it.
    // 0x4489 with each byte reversed is 22 91.
    for (std::size_t p = id - 6; p < id; p += 2) EXPECT_EQ((Bytes{side[p], side[p + 1]}), (Bytes{0x22, 0x91}));
    EXPECT_EQ(decodeStored(side, id, 7), (Bytes{0xFE, 0, 0, 1, 2, 0xCA, 0x6F}));
    const std::size_t data = test::dataFieldAt(1);
    // dataFieldAt points at the first sector byte, just past the FB; the CRC follows 512 * 2 =
    // 1024 stored bytes later.
    EXPECT_EQ(decodeStored(side, data - 2), 0xFB);
    EXPECT_EQ(decodeStored(side, data + 1024, 2), (Bytes{0xDA, 0x6E}));
    EXPECT_EQ(decodeStored(side, test::idFieldAt(18), 5), (Bytes{0xFE, 0, 0, 18, 2}));
}

TEST(Hfe, standardFileHasItsHeaderTrackListAndBlocks) {
    const Bytes& raw = standardRaw();
    const Bytes file = Disk::hfe(raw, false, nullptr);
    // Each block holds 256 bytes of either side, so 25004 bytes need 98 blocks, and 1024 + 80 * 98
    // * 512 = 4015104.
    ASSERT_EQ(file.size(), 4015104u);

    // Starting from 0xFF makes the comparison cover bytes 20 to 511 as well, which must keep that
    // filler.
    Bytes header(512, 0xFF);
    const std::string_view signature = "HXCPICFE";
    std::copy(signature.begin(), signature.end(), header.begin());
    header[8] = 0;
    header[9] = 80;
    header[10] = 2;
    header[11] = 0;
    header[12] = 0xF4;  // 500
    header[13] = 0x01;
    header[14] = 0;
    header[15] = 0;
    header[16] = 1;
    header[17] = 1;
    header[18] = 1;
    header[19] = 0;
    EXPECT_EQ(Bytes(file.begin(), file.begin() + 512), header);

    for (std::size_t c = 0; c < 80; ++c) {
        // An entry holds the cylinder's first block, then its length in bytes. Cylinder 1 starts
        // at block 100, which is byte 51200; the length 50008 is 2 * 25004 and leaves out the
        // padding.
        EXPECT_EQ(u16(file, 512 + 4 * c), 2 + 98 * c) << c;
        EXPECT_EQ(u16(file, 512 + 4 * c + 2), 50008u) << c;
    }
    EXPECT_EQ(u16(file, 512 + 4), 100u);
    EXPECT_TRUE(std::all_of(file.begin() + 512 + 320, file.begin() + 1024, [](std::uint8_t b) { return b == 0; }));

    // Both sides of cylinder 0 interleaved in halves; the last block ends each half in 84 zeros.
    const Bytes side0 = Disk::track(raw, 0, 0);
    const Bytes side1 = Disk::track(raw, 0, 1);
    EXPECT_TRUE(std::equal(side0.begin(), side0.begin() + 256, file.begin() + 1024));
    EXPECT_TRUE(std::equal(side1.begin(), side1.begin() + 256, file.begin() + 1024 + 256));
    EXPECT_TRUE(std::equal(side0.begin() + 256, side0.begin() + 512, file.begin() + 1536));
    // The 97 blocks before this one carry 97 * 256 = 24832 bytes of each side, leaving 172.
    const std::size_t lastBlock = 1024 + 97 * 512;
    EXPECT_TRUE(std::equal(side0.end() - 172, side0.end(), file.begin() + lastBlock));
    EXPECT_TRUE(std::equal(side1.end() - 172, side1.end(), file.begin() + lastBlock + 256));
    for (std::size_t half : {lastBlock + 172, lastBlock + 256 + 172}) {
        EXPECT_TRUE(std::all_of(file.begin() + half, file.begin() + half + 84, [](std::uint8_t b) { return b == 0; }));
    }
    EXPECT_EQ(test::sideOf(file, 79, 1), Disk::track(raw, 79, 1));
}

TEST(Hfe, rawSectorsLandInTheirTracks) {
    const Bytes& raw = standardRaw();
    const Bytes file = Disk::hfe(raw, false, nullptr);
    struct Case {
        std::size_t offset, cylinder, head, sector;
    };
    // Offset 9216 is 18 * 512, one whole side in, so it opens head 1. The last entry is raw sector
    // 79 * 36 + 18 + 17 = 2879.
    const Case cases[] = {{0, 0, 0, 1},
                          {9216, 0, 1, 1},
                          {18432, 1, 0, 1},
                          {512 * 17, 0, 0, 18},
                          {test::standardImageBytes - 512, 79, 1, 18}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.offset);
        const Bytes side = test::sideOf(file, c.cylinder, c.head);
        EXPECT_EQ(decodeStored(side, test::dataFieldAt(c.sector), 512),
                  Bytes(raw.begin() + static_cast<std::ptrdiff_t>(c.offset),
                        raw.begin() + static_cast<std::ptrdiff_t>(c.offset + 512)));
        EXPECT_EQ(decodeStored(side, test::idFieldAt(c.sector), 5),
                  (Bytes{0xFE, static_cast<std::uint8_t>(c.cylinder), static_cast<std::uint8_t>(c.head),
                         static_cast<std::uint8_t>(c.sector), 2}));
    }
}

TEST(Hfe, extendedFileTakesItsHeaderFromTheTemplate) {
    const Bytes& raw = extendedRaw();
    const Bytes file = Disk::hfe(raw, true, nullptr);
    ASSERT_EQ(file.size(), 12043776u);
    const Bytes header = readFile(std::filesystem::path(QUORVANE_RESOURCES_DIR) / "hfe442-header.bin");
    EXPECT_EQ(Bytes(file.begin(), file.begin() + 512), header);
    // The 240 entries take 960 bytes, two blocks instead of one, so the first cylinder moves to
    // block 3 and the second to 3 + 98 = 101.
    EXPECT_EQ(u16(file, 512), 3u);
    EXPECT_EQ(u16(file, 512 + 2), 50008u);
    EXPECT_EQ(u16(file, 512 + 4), 101u);
    EXPECT_EQ(u16(file, 512 + 4 * 239), 3u + 98 * 239);
    EXPECT_TRUE(std::all_of(file.begin() + 512 + 960, file.begin() + 1536, [](std::uint8_t b) { return b == 0; }));
    EXPECT_EQ(test::sideOf(file, 0, 0), Disk::track(raw, 0, 0));
    EXPECT_EQ(test::sideOf(file, 239, 1), Disk::track(raw, 239, 1));
    EXPECT_EQ(decodeStored(test::sideOf(file, 200, 1), test::idFieldAt(7), 5), (Bytes{0xFE, 200, 1, 7, 2}));
}

// The file is built from one whole track and, for every other side, its sectors' fields alone:
// every side of both forms must still be the track built field by field.
TEST(Hfe, everySideIsItsWholeTrack) {
    for (const bool extended : {false, true}) {
        SCOPED_TRACE(extended);
        const Bytes& raw = extended ? extendedRaw() : standardRaw();
        const Bytes file = Disk::hfe(raw, extended, nullptr);
        const std::size_t cylinders = extended ? 240 : 80;
        for (std::size_t cylinder = 0; cylinder < cylinders; ++cylinder) {
            for (std::size_t head = 0; head < 2; ++head) {
                ASSERT_EQ(test::sideOf(file, cylinder, head), Disk::track(raw, cylinder, head))
                    << "cylinder " << cylinder << " head " << head;
            }
        }
    }
    // Sectors of zeros and of ones end their data and CRCs on either bit, so the gap byte after
    // each is written after both a clear and a set last bit.
    Bytes raw(test::standardImageBytes, 0);
    // With 18 sectors to a side and a step of 3, each side gets 0xFF in sectors 1, 4, 7, 10, 13
    // and 16 and zeros in the others.
    for (std::size_t sector = 0; sector < raw.size() / 512; sector += 3)
        std::fill_n(raw.begin() + static_cast<std::ptrdiff_t>(512 * sector), 512, 0xFF);
    const Bytes file = Disk::hfe(raw, false, nullptr);
    for (std::size_t cylinder = 0; cylinder < 80; ++cylinder) {
        for (std::size_t head = 0; head < 2; ++head)
            ASSERT_EQ(test::sideOf(file, cylinder, head), Disk::track(raw, cylinder, head)) << cylinder << head;
    }
}

// Ranges that start and end inside the header, the track list, a cylinder or across several.
TEST(Hfe, imageReadInRangesGivesTheFileBytes) {
    for (const bool extended : {false, true}) {
        SCOPED_TRACE(extended ? "extended" : "standard");
        const Bytes& raw = extended ? extendedRaw() : standardRaw();
        const Bytes file = Disk::hfe(raw, extended, nullptr);
        const Disk::HfeImage image(raw, extended);
        ASSERT_EQ(image.size(), file.size());
        const std::size_t cylinder = Disk::HfeImage::cylinderBytes();
        // Taking off the cylinders leaves the header and track list: 1024 bytes in the standard
        // form, 1536 in the extended one.
        const std::size_t tracks = file.size() - 80 * cylinder * (extended ? 3 : 1);
        // The range at tracks - 3 takes three bytes of the list and seven of cylinder 0. The one
        // at tracks + 17 ends 1016 bytes into cylinder 3, so it touches four cylinders. An empty
        // range at the end of the file is valid.
        const std::pair<std::size_t, std::size_t> ranges[] = {{0, file.size()},
                                                              {0, 1},
                                                              {100, 700},
                                                              {tracks - 3, 10},
                                                              {tracks, cylinder},
                                                              {tracks + 5, cylinder},
                                                              {tracks + 17, 3 * cylinder + 999},
                                                              {file.size() - 1, 1},
                                                              {file.size() - 70000, 70000},
                                                              {file.size(), 0}};
        for (const auto& [offset, length] : ranges) {
            Bytes part(length, 0xAA);
            image.read(offset, part);
            EXPECT_TRUE(std::equal(part.begin(), part.end(), file.begin() + static_cast<std::ptrdiff_t>(offset)))
                << offset << " + " << length;
        }
        // Two bytes from the last position run one past the end; the read must be refused, not cut
        // short.
        Bytes past(2);
        EXPECT_FAILURE(image.read(file.size() - 1, past), "Invalid HFE range.");
    }
    EXPECT_FAILURE(Disk::HfeImage(Bytes(100), false), "Invalid raw image size.");
}

// The flag selects the one size that is accepted, so a valid image of the other form is refused
// too.
TEST(Hfe, refusesRawImagesOfTheWrongSize) {
    EXPECT_FAILURE(Disk::hfe(Bytes(test::standardImageBytes - 1), false, nullptr), "Invalid raw image size.");
    EXPECT_FAILURE(Disk::hfe(Bytes(test::standardImageBytes), true, nullptr), "Invalid raw image size.");
    EXPECT_FAILURE(Disk::hfe(Bytes(test::extendedImageBytes), false, nullptr), "Invalid raw image size.");
    EXPECT_FAILURE(Disk::hfe(Bytes(), false, nullptr), "Invalid raw image size.");
}

TEST(Hfe, refusesAMissingOrWrongHeaderTemplate) {
    const Bytes good = readFile(std::filesystem::path(QUORVANE_RESOURCES_DIR) / "hfe442-header.bin");
    test::TempDir folder;
    test::ResourceFolder pointed(folder.path());
    // This has to run while the folder is still empty. The test also needs hfe to look the
    // template up on each call, since a copy kept from an earlier test would hide the changes made
    // here.
    EXPECT_FAILURE(Disk::hfe(extendedRaw(), true, nullptr), "Missing HFE header.");

    struct Case {
        const char* name;
        Bytes header;
    };
    Bytes eighty = good;
    // Byte 9 is the cylinder count, so this template has the right length but describes the wrong
    // form.
    eighty[9] = 80;
    Bytes longer = good;
    longer.push_back(0xFF);
    const Case cases[] = {
        {"80 tracks", eighty}, {"511 bytes", Bytes(good.begin(), good.end() - 1)}, {"513 bytes", longer}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // remove returns false when there is nothing to delete, so the first pass needs no special
        // case.
        std::filesystem::remove(folder / "hfe442-header.bin");
        writeNewFile(folder / "hfe442-header.bin", c.header);
        EXPECT_FAILURE(Disk::hfe(extendedRaw(), true, nullptr), "Invalid HFE header.");
    }
}

TEST(Hfe, pollsForCancellationOncePerCylinder) {
    int polls = 0;
    // The callback returns true on its 40th call; a count still at 40 afterwards shows that hfe
    // did not poll again.
    EXPECT_FAILURE(Disk::hfe(standardRaw(), false, [&] { return ++polls == 40; }), "Cancelled.");
    EXPECT_EQ(polls, 40);
    polls = 0;
    // The condition is false on each call, so the conversion runs to its end while the polls are
    // counted.
    Disk::hfe(extendedRaw(), true, [&] { return ++polls < 0; });
    EXPECT_EQ(polls, 240);
}

}  // namespace
}  // namespace quorvane
