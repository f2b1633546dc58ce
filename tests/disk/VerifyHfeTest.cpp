#include "disk/DiskFixtures.h"
#include "disk/Fat.h"
#include "disk/Hfe.h"
#include "disk/VerifyHfe.h"
#include "support/Support.h"

#include <gtest/gtest.h>

#include <optional>

namespace quorvane {
namespace {

struct Pair {
    Bytes raw;
    Bytes hfe;
};

const Pair& standardPair() {
    static const Pair pair = [] {
        Bytes raw = Disk::fat(test::sampleFiles(), false);
        Bytes file = Disk::hfe(raw, false, nullptr);
        return Pair{std::move(raw), std::move(file)};
    }();
    return pair;
}

// Rewrites `bytes` as cells at stored position p of a side, after a previous data bit.
void encodeAt(Bytes& side, std::size_t p, const Bytes& bytes, unsigned previous) {
    test::ReferenceCells cells(previous);
    cells.bytes(bytes);
    std::copy(cells.stored.begin(), cells.stored.end(), side.begin() + static_cast<std::ptrdiff_t>(p));
}

// Rewrites the ID field in sector slot `slot` of a side with the given cylinder, head and sector
// number and a CRC that matches them, or with `badCrc` when given.
void rewriteId(Bytes& hfe, std::size_t cylinder, std::size_t head, std::size_t slot, const Bytes& id,
               std::optional<std::uint8_t> badCrc = {}) {
    Bytes side = test::sideOf(hfe, cylinder, head);
    Bytes field = {0xFE};
    field.insert(field.end(), id.begin(), id.end());
    Bytes summed = {0xA1, 0xA1, 0xA1};
    summed.insert(summed.end(), field.begin(), field.end());
    const auto sum = Disk::crc(summed);
    field.push_back(badCrc ? *badCrc : sum[0]);
    field.push_back(badCrc ? *badCrc : sum[1]);
    encodeAt(side, test::idFieldAt(slot), field, 1);
    test::putSide(hfe, cylinder, head, side);
}

// Flips a data cell in the middle of a sector's data field.
void flipDataCell(Bytes& hfe, std::size_t cylinder, std::size_t head, std::size_t slot) {
    // Stored bit 7 is the last cell of the word's low byte, a data cell.
    hfe[test::cellOffset(hfe, cylinder, head, test::dataFieldAt(slot) + 301)] ^= 0x80;
}

// Overwrites sector slot `to` of a side, ID and data, with slot `from`.
void copySector(Bytes& hfe, std::size_t cylinder, std::size_t head, std::size_t from, std::size_t to) {
    Bytes side = test::sideOf(hfe, cylinder, head);
    const auto sector = [](std::size_t n) { return static_cast<std::ptrdiff_t>(test::sectorAt(n)); };
    std::copy(side.begin() + sector(from), side.begin() + sector(from + 1), side.begin() + sector(to));
    test::putSide(hfe, cylinder, head, side);
}

TEST(VerifyHfe, everyImageMadeHereReadsBack) {
    EXPECT_NO_THROW(Disk::verifyHFE(standardPair().hfe, standardPair().raw, nullptr));
    const Bytes raw = Disk::fat(test::sampleFiles(), true);
    const Bytes file = Disk::hfe(raw, true, nullptr);
    EXPECT_NO_THROW(Disk::verifyHFE(file, raw, nullptr));
    const Bytes noise = test::patterned(test::extendedImageBytes, 3);
    EXPECT_NO_THROW(Disk::verifyHFE(Disk::hfe(noise, true, nullptr), noise, nullptr));
}

TEST(VerifyHfe, findsEveryCorruption) {
    struct Case {
        const char* name;
        void (*damage)(Bytes& hfe, Bytes& raw);
        const char* message;
    };
    const Case cases[] = {
        {"raw image differs in one byte", [](Bytes&, Bytes& raw) { raw[700000] ^= 0x10; }, "HFE round-trip mismatch."},
        {"one data cell flipped",
         [](Bytes& hfe, Bytes&) {
             // Stored bit 7 is the last cell of the word's low byte, a data cell.
             hfe[test::cellOffset(hfe, 3, 1, test::dataFieldAt(5) + 301)] ^= 0x80;
         },
         "HFE data CRC mismatch."},
        {"ID names another cylinder with a matching CRC",
         [](Bytes& hfe, Bytes&) {
             rewriteId(hfe, 2, 0, 4, {5, 0, 4, 2});
         },
         "HFE sector ID/CRC mismatch."},
        {"ID names the other head with a matching CRC",
         [](Bytes& hfe, Bytes&) {
             rewriteId(hfe, 2, 0, 4, {2, 1, 4, 2});
         },
         "HFE sector ID/CRC mismatch."},
        {"ID with size code 3 and a matching CRC",
         [](Bytes& hfe, Bytes&) {
             rewriteId(hfe, 6, 1, 1, {6, 1, 1, 3});
         },
         "HFE sector ID/CRC mismatch."},
        {"ID with sector 19 and a matching CRC",
         [](Bytes& hfe, Bytes&) {
             rewriteId(hfe, 9, 1, 18, {9, 1, 19, 2});
         },
         "HFE sector ID/CRC mismatch."},
        {"ID with sector 0 and a matching CRC",
         [](Bytes& hfe, Bytes&) {
             rewriteId(hfe, 9, 1, 1, {9, 1, 0, 2});
         },
         "HFE sector ID/CRC mismatch."},
        {"ID with a wrong CRC",
         [](Bytes& hfe, Bytes&) {
             rewriteId(hfe, 0, 1, 1, {0, 1, 1, 2}, 0x00);
         },
         "HFE sector ID/CRC mismatch."},
        {"IDs of two sectors swapped, CRCs matching",
         [](Bytes& hfe, Bytes&) {
             rewriteId(hfe, 4, 0, 2, {4, 0, 3, 2});
             rewriteId(hfe, 4, 0, 3, {4, 0, 2, 2});
         },
         "HFE round-trip mismatch."},
        {"a side holds the same sector twice", [](Bytes& hfe, Bytes&) { copySector(hfe, 7, 0, 3, 4); },
         "Duplicate HFE sector."},
        {"a data field without its ID is passed over",
         [](Bytes& hfe, Bytes&) {
             Bytes side = test::sideOf(hfe, 1, 0);
             encodeAt(side, test::idFieldAt(2), {0xFD}, 1);
             test::putSide(hfe, 1, 0, side);
         },
         "HFE round-trip mismatch."},
        // With several faults the first one in the file is the one reported.
        {"a data CRC fault before a bad ID on the same side",
         [](Bytes& hfe, Bytes&) {
             flipDataCell(hfe, 3, 0, 5);
             rewriteId(hfe, 3, 0, 7, {9, 0, 7, 2});
         },
         "HFE data CRC mismatch."},
        {"a bad ID before a data CRC fault on the same side",
         [](Bytes& hfe, Bytes&) {
             rewriteId(hfe, 3, 0, 2, {9, 0, 2, 2});
             flipDataCell(hfe, 3, 0, 5);
         },
         "HFE sector ID/CRC mismatch."},
        {"a data CRC fault on side 0 before a bad ID on side 1",
         [](Bytes& hfe, Bytes&) {
             flipDataCell(hfe, 3, 0, 18);
             rewriteId(hfe, 3, 1, 1, {3, 0, 1, 2});
         },
         "HFE data CRC mismatch."},
        {"a data CRC fault in the last sector of a cylinder before a bad ID in the next",
         [](Bytes& hfe, Bytes&) {
             flipDataCell(hfe, 3, 1, 18);
             rewriteId(hfe, 4, 0, 1, {4, 0, 1, 2}, 0x00);
         },
         "HFE data CRC mismatch."},
        {"a data CRC fault before a sector found twice",
         [](Bytes& hfe, Bytes&) {
             copySector(hfe, 7, 0, 3, 4);
             flipDataCell(hfe, 7, 0, 2);
         },
         "HFE data CRC mismatch."},
        {"a data CRC fault in the second copy of a sector",
         [](Bytes& hfe, Bytes&) {
             copySector(hfe, 7, 0, 3, 4);
             flipDataCell(hfe, 7, 0, 4);
         },
         "HFE data CRC mismatch."},
        {"a data CRC fault before a sector the raw image lacks",
         [](Bytes& hfe, Bytes& raw) {
             raw.resize(raw.size() - 512);
             flipDataCell(hfe, 79, 1, 17);
         },
         "HFE data CRC mismatch."},
        {"header names fewer cylinders", [](Bytes& hfe, Bytes&) { hfe[9] = 79; }, "HFE round-trip mismatch."},
        {"header names more cylinders than the raw image holds",
         [](Bytes&, Bytes& raw) { raw.resize(raw.size() - 36 * 512); }, "HFE round-trip mismatch."},
        {"track list beyond the file", [](Bytes& hfe, Bytes&) { put(hfe, 0x7FFF, 18, 2); }, "HFE round-trip mismatch."},
        {"track data beyond the file", [](Bytes& hfe, Bytes&) { put(hfe, 7842, 512 + 4 * 79, 2); },
         "HFE round-trip mismatch."},
        {"file cut short", [](Bytes& hfe, Bytes&) { hfe.resize(hfe.size() - 100); }, "HFE round-trip mismatch."},
        {"no header", [](Bytes& hfe, Bytes&) { hfe.resize(300); }, "HFE round-trip mismatch."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes file = standardPair().hfe;
        Bytes raw = standardPair().raw;
        c.damage(file, raw);
        EXPECT_FAILURE(Disk::verifyHFE(file, raw, nullptr), c.message);
    }
}

TEST(VerifyHfe, shortTracksAreNotScanned) {
    // A track list claiming 26 bytes per cylinder leaves sides too short to hold any field.
    Bytes file = standardPair().hfe;
    for (std::size_t c = 0; c < 80; ++c) put(file, 26, 512 + 4 * c + 2, 2);
    EXPECT_FAILURE(Disk::verifyHFE(file, standardPair().raw, nullptr), "HFE round-trip mismatch.");
    EXPECT_NO_THROW(Disk::verifyHFE(file, Bytes(), nullptr));
}

TEST(VerifyHfe, pollsForCancellationOncePerCylinder) {
    int polls = 0;
    EXPECT_FAILURE(Disk::verifyHFE(standardPair().hfe, standardPair().raw, [&] { return ++polls == 12; }),
                   "Cancelled.");
    EXPECT_EQ(polls, 12);
    polls = 0;
    Disk::verifyHFE(standardPair().hfe, standardPair().raw, [&] { return ++polls < 0; });
    EXPECT_EQ(polls, 80);
    // A fault in a cylinder is found before the poll for the next one.
    Bytes file = standardPair().hfe;
    flipDataCell(file, 10, 1, 9);
    polls = 0;
    EXPECT_FAILURE(Disk::verifyHFE(file, standardPair().raw, [&] { return ++polls == 12; }), "HFE data CRC mismatch.");
    EXPECT_EQ(polls, 11);
}

}  // namespace
}  // namespace quorvane
