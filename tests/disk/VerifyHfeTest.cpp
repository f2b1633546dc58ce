/*
 * Checks Disk::verifyHFE, which reads an HFE floppy image back and compares it with the raw sector
 * image it should hold. One matching pair of images is built once and shared read-only; tests copy
 * it, damage the copy through small helpers that change cells, IDs or whole sectors in place, and
 * expect a given message. Hand-made faults fix which message wins when several apply. A second
 * reader written here, plain and bit by bit, then judges randomly damaged files, and verifyHFE
 * must reach the same verdict. Last come tracks too short to scan and the polling for
 * cancellation.
 */
#include "core/Failure.h"
#include "disk/DiskFixtures.h"
#include "disk/Fat.h"
#include "disk/Hfe.h"
#include "disk/VerifyHfe.h"
#include "support/Support.h"

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <random>
#include <string>

namespace quorvane {
namespace {

struct Pair {
    Bytes raw;
    Bytes hfe;
};

// Builds the pair on the first call and hands out the same object afterwards, so the encoding is
// paid for once. The reference is const: a test that damages an image copies it first, and nothing
// carries over to the next test.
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
    // An MFM clock cell depends on the data bit before it, so the encoder needs `previous` to get
    // the first cell right. One byte becomes two stored bytes: seven bytes written at p cover p to
    // p + 13. The side must already be that long, since the copy does not grow it.
    test::ReferenceCells cells(previous);
    cells.bytes(bytes);
    std::copy(cells.stored.begin(), cells.stored.end(), side.begin() + static_cast<std::ptrdiff_t>(p));
}

// Rewrites the ID field in sector slot `slot` of a side with the given cylinder, head and sector
// number and a CRC that matches them, or with `badCrc` when given.
void rewriteId(Bytes& hfe, std::size_t cylinder, std::size_t head, std::size_t slot, const Bytes& id,
               std::optional<std::uint8_t> badCrc = {}) {
    Bytes side = test::sideOf(hfe, cylinder, head);
    // The CRC starts with the three A1 marks ahead of the field, though these stay untouched in
    // the side. For {5, 0, 4, 2} it runs over A1 A1 A1 FE 05 00 04 02, and what is written back is
    // FE 05 00 04 02 and two CRC bytes.
    Bytes field = {0xFE};
    field.insert(field.end(), id.begin(), id.end());
    Bytes summed = {0xA1, 0xA1, 0xA1};
    summed.insert(summed.end(), field.begin(), field.end());
    const auto sum = Disk::crc(summed);
    field.push_back(badCrc ? *badCrc : sum[0]);
    field.push_back(badCrc ? *badCrc : sum[1]);
    // The byte before the field is an A1 mark, whose last data bit is 1; hence 1 as the previous
    // bit.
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
    // The end of slot `from` is taken from the start of slot from + 1. ID, data and their CRCs
    // move together, so the copy is valid in itself and shows only as a second sector with the
    // same number.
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
    // Produced piece by piece, the same image reads back the same, and a raw image it was not
    // made from is refused as from the whole file.
    EXPECT_NO_THROW(Disk::verifyHFE(Disk::HfeImage(noise, true), noise, nullptr));
    Bytes other = noise;
    other[other.size() / 2] ^= 1;
    EXPECT_FAILURE(Disk::verifyHFE(Disk::HfeImage(noise, true), other, nullptr), "HFE round-trip mismatch.");
    int polls = 0;
    EXPECT_FAILURE(Disk::verifyHFE(Disk::HfeImage(noise, true), noise, [&] { return ++polls == 12; }), "Cancelled.");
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
             // Both IDs are valid and no sector repeats or is missing. The contents of 2 and 3
             // have merely changed places, which nothing but the comparison with the raw image can
             // show.
             rewriteId(hfe, 4, 0, 2, {4, 0, 3, 2});
             rewriteId(hfe, 4, 0, 3, {4, 0, 2, 2});
         },
         "HFE round-trip mismatch."},
        {"a side holds the same sector twice", [](Bytes& hfe, Bytes&) { copySector(hfe, 7, 0, 3, 4); },
         "Duplicate HFE sector."},
        {"a data field without its ID is passed over",
         [](Bytes& hfe, Bytes&) {
             Bytes side = test::sideOf(hfe, 1, 0);
             // With FD in place of FE the ID is not recognised, and the data field behind it has
             // no ID to belong to. Sector 2 is then never read, and the count of sectors found
             // falls one short.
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
             // The copy has to come first, or it would overwrite the flipped cell. The CRC is
             // checked before the sector is compared with those already seen, so the second copy
             // reports its CRC and not the duplicate.
             copySector(hfe, 7, 0, 3, 4);
             flipDataCell(hfe, 7, 0, 4);
         },
         "HFE data CRC mismatch."},
        {"a data CRC fault before a sector the raw image lacks",
         [](Bytes& hfe, Bytes& raw) {
             // Without its last 512 bytes the raw image has no place for sector 18 of cylinder 79,
             // head 1, whose index is (2 * 79 + 1) * 18 + 17 = 2879. The damaged sector 17 is read
             // before it.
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

// The read-back put as plainly as it can be: each side gathered from its blocks, scanned word by
// word for three A1 marks with a missing clock, every field decoded bit by bit and checked where
// it is found.
std::uint16_t crcBits(const Bytes& bytes) {
    // This is the CRC with polynomial 0x1021 and start value 0xFFFF, one bit at a time. Bits
    // shifted past bit 15 stay in `state` but cannot move back down, so masking once at the end is
    // enough. Three A1 bytes, for example, give 0xCDB4.
    unsigned state = 0xFFFF;
    for (const std::uint8_t b : bytes) {
        state ^= static_cast<unsigned>(b) << 8;
        for (int bit = 0; bit < 8; ++bit) state = (state & 0x8000) != 0 ? (state << 1) ^ 0x1021 : state << 1;
    }
    return static_cast<std::uint16_t>(state & 0xFFFF);
}

void referenceVerify(const Bytes& hfe, const Bytes& raw) {
    const auto require = [](bool condition, const char* message) {
        if (!condition) throw Failure(message);
    };
    const char* const mismatch = "HFE round-trip mismatch.";
    require(hfe.size() >= 512, mismatch);
    // The header holds the cylinder count in byte 9 and, at 18, the position of the track list in
    // 512-byte blocks. A list entry takes four bytes: the start block, then the length of both
    // sides together.
    const std::size_t cylinders = hfe[9];
    const std::size_t list = u16(hfe, 18) * 512;
    require(list + 4 * cylinders <= hfe.size(), mismatch);
    std::vector<bool> seen(raw.size() / 512);
    std::size_t seenCount = 0;
    // A difference in content is remembered and not thrown, so that a bad ID, a bad CRC or a
    // duplicate further on still decides the message.
    bool differs = false;
    for (std::size_t cylinder = 0; cylinder < cylinders; ++cylinder) {
        const std::size_t start = u16(hfe, list + 4 * cylinder) * 512;
        const std::size_t n = u16(hfe, list + 4 * cylinder + 2) / 2;
        // The two sides alternate in runs of 256 bytes, so the last byte of side 1 is the furthest
        // one read. With n = 25004 it lies 97 * 512 + 256 + 171 = 50091 bytes after the start. An
        // empty track is excepted because n - 1 would wrap around.
        if (n > 0) require(start + (n - 1) / 256 * 512 + 256 + (n - 1) % 256 < hfe.size(), mismatch);
        for (std::size_t head = 0; head < 2; ++head) {
            Bytes side(n);
            for (std::size_t j = 0; j < n; ++j) side[j] = hfe[start + j / 256 * 512 + head * 256 + j % 256];
            const auto marksAt = [&](std::size_t p) {
                // 0x22 0x91 is the A1 mark's cell pattern 0x4489 with the bits of each byte
                // reversed, as HFE stores them.
                for (std::size_t i = 0; i < 6; i += 2) {
                    if (side[p + i] != 0x22 || side[p + i + 1] != 0x91) return false;
                }
                return true;
            };
            // An ID prepares the reader for one data field, which uses it up. A data mark met
            // while awaitingId is true is stepped over like gap bytes.
            bool awaitingId = true;
            std::size_t current = 0;
            for (std::size_t p = 0; p + 14 <= n;) {
                if (!marksAt(p)) {
                    p += 2;
                    continue;
                }
                const std::uint8_t mark = test::decodeStored(side, p + 6);
                // The marks take 6 stored bytes, FE takes 2 and the six ID bytes 12, together 20;
                // a data field is 6 + 2 + 2 * 514 = 1036. A field that would run past the end of
                // the side is skipped, not reported.
                if (mark == 0xFE && p + 20 <= n) {
                    const Bytes id = test::decodeStored(side, p + 8, 6);
                    const std::uint16_t sum = crcBits({0xA1, 0xA1, 0xA1, 0xFE, id[0], id[1], id[2], id[3]});
                    require(id[0] == cylinder && id[1] == head && id[3] == 2 && id[2] >= 1 && id[2] <= 18 &&
                                id[4] == sum >> 8 && id[5] == (sum & 0xFF),
                            "HFE sector ID/CRC mismatch.");
                    current = id[2];
                    awaitingId = false;
                    p += 20;
                } else if (mark == 0xFB && !awaitingId && p + 1036 <= n) {
                    const Bytes field = test::decodeStored(side, p + 8, 514);
                    Bytes summed = {0xA1, 0xA1, 0xA1, 0xFB};
                    summed.insert(summed.end(), field.begin(), field.begin() + 512);
                    const std::uint16_t sum = crcBits(summed);
                    require(field[512] == sum >> 8 && field[513] == (sum & 0xFF), "HFE data CRC mismatch.");
                    // Sectors count through the sides in turn: cylinder 3, head 1, sector 5 is (2
                    // * 3 + 1) * 18 + 4 = 130. The bounds check has to come before seen[absolute]
                    // is used.
                    const std::size_t absolute = (2 * cylinder + head) * 18 + current - 1;
                    require((absolute + 1) * 512 <= raw.size(), mismatch);
                    require(!seen[absolute], "Duplicate HFE sector.");
                    seen[absolute] = true;
                    ++seenCount;
                    differs = differs || !std::equal(field.begin(), field.begin() + 512,
                                                     raw.begin() + static_cast<std::ptrdiff_t>(absolute * 512));
                    current = 0;
                    awaitingId = true;
                    p += 1036;
                } else {
                    p += 2;
                }
            }
        }
    }
    // With duplicates refused above, the count equals the number of raw sectors exactly when none
    // is missing.
    require(seenCount == raw.size() / 512 && !differs, mismatch);
}

template <typename Verify>
std::string verdict(Verify&& verify) {
    try {
        verify();
        return "read back";
    } catch (const Failure& failure) {
        return failure.message;
    }
}

// Files damaged at random, several faults at a time (cells, runs of one to three marks before a
// field mark, sectors copied, IDs rewritten with matching CRCs, track lengths, the file's
// end, the raw image), must get the plain reading's verdict: the same first fault, or none.
TEST(VerifyHfe, damagedFilesGetThePlainReadingsVerdict) {
    // Two cylinders keep the plain reading quick; the header says so and the raw image holds them.
    Bytes small = standardPair().hfe;
    small[9] = 2;
    const Bytes smallRaw(standardPair().raw.begin(), standardPair().raw.begin() + 2 * 36 * 512);
    ASSERT_EQ(verdict([&] { referenceVerify(small, smallRaw); }), "read back");
    std::mt19937 random(30);
    const auto below = [&](std::size_t n) { return static_cast<std::size_t>(random() % n); };
    std::map<std::string, int> verdicts;
    for (int round = 0; round < 400; ++round) {
        SCOPED_TRACE(round);
        Bytes file = small;
        Bytes raw = smallRaw;
        const std::size_t faults = 1 + below(3);
        for (std::size_t f = 0; f < faults; ++f) {
            const std::size_t cylinder = below(2);
            const std::size_t head = below(2);
            switch (below(8)) {
                case 0:
                    file[test::cellOffset(file, cylinder, head, below(25004))] ^=
                        static_cast<std::uint8_t>(1u << below(8));
                    break;
                case 1: {
                    // One to three marks, perhaps another word, then the cells of FE or FB, anywhere.
                    Bytes side = test::sideOf(file, cylinder, head);
                    // The highest start is 24798; three marks, a skipped word and the field mark
                    // then end at 24808, inside the 25004 bytes of a side.
                    std::size_t p = 2 * below(12400);
                    for (std::size_t m = 1 + below(3); m > 0; --m, p += 2) {
                        side[p] = 0x22;
                        side[p + 1] = 0x91;
                    }
                    if (below(2) == 0) p += 2;
                    encodeAt(side, p, {below(2) == 0 ? std::uint8_t{0xFE} : std::uint8_t{0xFB}}, 1);
                    test::putSide(file, cylinder, head, side);
                    break;
                }
                case 2:
                    copySector(file, cylinder, head, 1 + below(17), 1 + below(17));
                    break;
                case 3:
                    // The ranges reach past the valid values: cylinder 0 to 2, head 0 or 1, sector
                    // 0 to 19, size code 1 or 2. Some rewritten IDs are therefore still right.
                    rewriteId(file, cylinder, head, 1 + below(18),
                              {static_cast<std::uint8_t>(below(3)), static_cast<std::uint8_t>(below(2)),
                               static_cast<std::uint8_t>(below(20)), static_cast<std::uint8_t>(1 + below(2))});
                    break;
                case 4:
                    flipDataCell(file, cylinder, head, 1 + below(18));
                    break;
                case 5:
                    // A shorter, possibly odd, track.
                    put(file, static_cast<std::int64_t>(50008 - below(4000)), 512 + 4 * cylinder + 2, 2);
                    break;
                case 6:
                    file.resize(512 * 3 + 98 * 512 * cylinder + below(98 * 512));
                    break;
                default:
                    raw[below(raw.size())] ^= 0x01;
                    break;
            }
            if (file.size() < test::cellOffset(small, 1, 1, 25003)) break;  // cut short: no more faults
        }
        const std::string expected = verdict([&] { referenceVerify(file, raw); });
        ++verdicts[expected];
        EXPECT_EQ(verdict([&] { Disk::verifyHFE(file, raw, nullptr); }), expected);
    }
    // Every kind of verdict came up.
    EXPECT_EQ(verdicts.size(), 5u);
    // The five are success, the round-trip mismatch and the ID, data CRC and duplicate messages.
    // Asking for five of each keeps the 400 rounds from passing on a narrow mix of faults.
    for (const auto& [message, count] : verdicts) EXPECT_GE(count, 5) << message;
}

TEST(VerifyHfe, shortTracksAreNotScanned) {
    // A track list claiming 26 bytes per cylinder leaves sides too short to hold any field.
    Bytes file = standardPair().hfe;
    // 26 bytes make 13 a side, one less than the 14 the plain reading needs to look for a mark. No
    // sector is found, which is a mismatch for a filled raw image but agrees with an empty one.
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
    // The polls for cylinders 0 to 10 make eleven. The twelfth, which would cancel, is not
    // reached.
    flipDataCell(file, 10, 1, 9);
    polls = 0;
    EXPECT_FAILURE(Disk::verifyHFE(file, standardPair().raw, [&] { return ++polls == 12; }), "HFE data CRC mismatch.");
    EXPECT_EQ(polls, 11);
}

}  // namespace
}  // namespace quorvane
