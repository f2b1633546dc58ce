#include "disk/DiskFixtures.h"
#include "disk/Fat.h"
#include "disk/Hfe.h"
#include "disk/VerifyHfe.h"
#include "support/Support.h"

#include <gtest/gtest.h>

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

TEST(VerifyHfe, everyImageMadeHereReadsBack) {
    EXPECT_NO_THROW(Disk::verifyHFE(standardPair().hfe, standardPair().raw, nullptr));
    const Bytes raw = Disk::fat(test::sampleFiles(), true);
    const Bytes file = Disk::hfe(raw, true, nullptr);
    EXPECT_NO_THROW(Disk::verifyHFE(file, raw, nullptr));
    const Bytes noise = test::patterned(test::extendedImageBytes, 3);
    EXPECT_NO_THROW(Disk::verifyHFE(Disk::hfe(noise, true, nullptr), noise, nullptr));
}

TEST(VerifyHfe, findsEveryCorruption) {
    struct Case { const char* name; void (*damage)(Bytes& hfe, Bytes& raw); const char* message; };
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
             Bytes side = test::sideOf(hfe, 2, 0);
             const auto sum = Disk::crc(Bytes{0xA1, 0xA1, 0xA1, 0xFE, 5, 0, 4, 2});
             encodeAt(side, test::idFieldAt(4), {0xFE, 5, 0, 4, 2, sum[0], sum[1]}, 1);
             test::putSide(hfe, 2, 0, side);
         },
         "HFE sector ID/CRC mismatch."},
        {"ID with a wrong CRC",
         [](Bytes& hfe, Bytes&) {
             Bytes side = test::sideOf(hfe, 0, 1);
             encodeAt(side, test::idFieldAt(1), {0xFE, 0, 1, 1, 2, 0x00, 0x00}, 1);
             test::putSide(hfe, 0, 1, side);
         },
         "HFE sector ID/CRC mismatch."},
        {"ID with sector 19 and a matching CRC",
         [](Bytes& hfe, Bytes&) {
             Bytes side = test::sideOf(hfe, 9, 1);
             const auto sum = Disk::crc(Bytes{0xA1, 0xA1, 0xA1, 0xFE, 9, 1, 19, 2});
             encodeAt(side, test::idFieldAt(18), {0xFE, 9, 1, 19, 2, sum[0], sum[1]}, 1);
             test::putSide(hfe, 9, 1, side);
         },
         "HFE sector ID/CRC mismatch."},
        {"a side holds the same sector twice",
         [](Bytes& hfe, Bytes&) {
             Bytes side = test::sideOf(hfe, 7, 0);
             std::copy(side.begin() + test::sectorAt(3), side.begin() + test::sectorAt(4), side.begin() + test::sectorAt(4));
             test::putSide(hfe, 7, 0, side);
         },
         "Duplicate HFE sector."},
        {"a data field without its ID is passed over",
         [](Bytes& hfe, Bytes&) {
             Bytes side = test::sideOf(hfe, 1, 0);
             encodeAt(side, test::idFieldAt(2), {0xFD}, 1);
             test::putSide(hfe, 1, 0, side);
         },
         "HFE round-trip mismatch."},
        {"header names fewer cylinders", [](Bytes& hfe, Bytes&) { hfe[9] = 79; }, "HFE round-trip mismatch."},
        {"header names more cylinders than the raw image holds",
         [](Bytes&, Bytes& raw) { raw.resize(raw.size() - 36 * 512); }, "HFE round-trip mismatch."},
        {"track list beyond the file", [](Bytes& hfe, Bytes&) { put(hfe, 0x7FFF, 18, 2); }, "HFE round-trip mismatch."},
        {"track data beyond the file", [](Bytes& hfe, Bytes&) { put(hfe, 7842, 512 + 4 * 79, 2); }, "HFE round-trip mismatch."},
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
    EXPECT_FAILURE(Disk::verifyHFE(standardPair().hfe, standardPair().raw, [&] { return ++polls == 12; }), "Cancelled.");
    EXPECT_EQ(polls, 12);
    polls = 0;
    Disk::verifyHFE(standardPair().hfe, standardPair().raw, [&] { return ++polls < 0; });
    EXPECT_EQ(polls, 80);
}

}  // namespace
}  // namespace quorvane
