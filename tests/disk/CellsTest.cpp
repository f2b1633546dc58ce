#include "disk/Cells.h"

#include "disk/DiskFixtures.h"

#include <gtest/gtest.h>

namespace quorvane {
namespace {

using Disk::cells::Unit;

// Lengths around the vector steps (16 or 32 bytes or words, 64- and 128-byte CRC steps) and a
// sector's fields.
const std::size_t lengths[] = {0,   1,   2,   15,  16,  17,  31,  32,  33,  47,  48,  63,  64,  65,   79,  80,
                               127, 128, 129, 143, 191, 192, 255, 256, 383, 512, 513, 515, 516, 1024, 1030};

// Each byte enters at the top of the state, then eight shifts follow; a set top bit folds in
// 0x1021 as it leaves. No bytes return the state unchanged.
std::uint16_t crcBitByBit(std::uint16_t state, const Bytes& bytes) {
    for (const std::uint8_t b : bytes) {
        state = static_cast<std::uint16_t>(state ^ (b << 8));
        for (int bit = 0; bit < 8; ++bit)
            state = static_cast<std::uint16_t>((state & 0x8000) != 0 ? (state << 1) ^ 0x1021 : state << 1);
    }
    return state;
}

TEST(Cells, everyUnitGivesThePlainBytes) {
    const std::vector<Unit> units = Disk::cells::units();
    ASSERT_EQ(units.front(), Unit::plain);
    unsigned seed = 40;
    for (const std::size_t length : lengths) {
        SCOPED_TRACE(length);
        const Bytes bytes = test::patterned(length, ++seed);
        // Runs of zeros and ones test the clocks at byte edges beside random data.
        Bytes runs = bytes;
        // Gives 00 00 00 80 80 01 00 00 00 80 01 80: a zero byte after 01 must drop its first
        // clock, after 80 it must keep it.
        for (std::size_t i = 0; i < runs.size(); ++i) runs[i] = (i / 3) % 2 == 0 ? 0x00 : (i % 5 == 0 ? 0x01 : 0x80);
        for (const Unit unit : units) {
            SCOPED_TRACE(static_cast<int>(unit));
            for (const std::uint16_t state : {std::uint16_t{0xFFFF}, std::uint16_t{0}, std::uint16_t{0x1D0F}}) {
                EXPECT_EQ(Disk::cells::crcUpdate(state, bytes, unit), crcBitByBit(state, bytes));
            }
            for (const Bytes& input : {bytes, runs}) {
                for (const unsigned previous : {0u, 1u}) {
                    test::ReferenceCells reference(previous);
                    reference.bytes(input);
                    Bytes stored(2 * input.size());
                    const unsigned last = Disk::cells::encode(input, previous, stored.data(), unit);
                    EXPECT_EQ(stored, reference.stored);
                    // The returned data bit lets a later call continue the stream, so empty input
                    // hands back what it was given.
                    EXPECT_EQ(last, input.empty() ? previous : input.back() & 1u);
                }
            }
            // Any stored words, clock cells included, decode to their data cells.
            const Bytes words = test::patterned(2 * length, seed + 1000);
            Bytes decoded(length);
            Disk::cells::decode(words.data(), length, decoded.data(), unit);
            EXPECT_EQ(decoded, test::decodeStored(words, 0, length));
        }
    }
}

// A run encoded into the halves of blocks from several places, across one or more block edges:
// the halves hold the plain run's cells and nothing else is written.
TEST(Cells, encodeHalvesPutsTheCellsWhereTheStreamLies) {
    for (const Unit unit : Disk::cells::units()) {
        SCOPED_TRACE(static_cast<int>(unit));
        for (const std::size_t length : {1, 3, 16, 64, 127, 128, 129, 515}) {
            for (const std::size_t at : {0, 2, 130, 254, 256, 498}) {
                SCOPED_TRACE(testing::Message() << length << " bytes at " << at);
                const Bytes bytes = test::patterned(length, static_cast<unsigned>(length * at + 3));
                for (const unsigned previous : {0u, 1u}) {
                    Bytes plain(2 * length);
                    Disk::cells::encode(bytes, previous, plain.data(), Unit::plain);
                    Bytes blocks(8 * 512, 0x5A);
                    Bytes expected = blocks;
                    for (std::size_t j = 0; j < plain.size(); ++j) {
                        const std::size_t p = at + j;
                        expected[p / 256 * 512 + p % 256] = plain[j];
                    }
                    EXPECT_EQ(Disk::cells::encodeHalves(bytes, previous, blocks.data(), at, unit), bytes.back() & 1u);
                    EXPECT_EQ(blocks, expected);
                }
            }
        }
    }
}

// Two streams in the halves of blocks, cut off at and around the vector steps and the blocks,
// with the sought word here and there (and its bytes apart from each other): each stream's bytes
// and its marks, and marks cleared past the end within their element.
TEST(Cells, decodeHalvesGivesEachStreamsBytesAndMarks) {
    for (const Unit unit : Disk::cells::units()) {
        SCOPED_TRACE(static_cast<int>(unit));
        for (const std::size_t count : {1, 15, 31, 63, 64, 65, 127, 128, 129, 300, 12502}) {
            SCOPED_TRACE(count);
            Bytes blocks = test::patterned((count / 128 + 1) * 512, static_cast<unsigned>(count) + 7);
            for (std::size_t j = 0; j + 1 < blocks.size(); j += 2) {
                if (blocks[j] % 5 == 0) {
                    blocks[j] = 0x22;
                    blocks[j + 1] = 0x91;
                } else if (blocks[j] % 7 == 0) {
                    blocks[j + 1] = 0x22;  // a mark's first byte in the wrong place
                }
            }
            Bytes streams[2];
            for (std::size_t j = 0; j < 2 * count; ++j) {
                for (std::size_t half = 0; half < 2; ++half)
                    streams[half].push_back(blocks[j / 256 * 512 + half * 256 + j % 256]);
            }
            Bytes first(count + 1, 0x5A);
            Bytes second(count + 1, 0x5A);
            const std::size_t elements = (count + 63) / 64;
            std::vector<std::uint64_t> marks[2] = {std::vector<std::uint64_t>(elements + 1, ~0ull),
                                                   std::vector<std::uint64_t>(elements + 1, ~0ull)};
            Disk::cells::decodeHalves(blocks.data(), count, first.data(), second.data(), 0x9122, marks[0].data(),
                                      marks[1].data(), unit);
            for (std::size_t half = 0; half < 2; ++half) {
                Bytes expected = test::decodeStored(streams[half], 0, count);
                expected.push_back(0x5A);
                EXPECT_EQ(half == 0 ? first : second, expected);
                std::vector<std::uint64_t> expectedMarks(elements + 1, 0);
                expectedMarks[elements] = ~0ull;
                for (std::size_t k = 0; k < count; ++k) {
                    if (streams[half][2 * k] == 0x22 && streams[half][2 * k + 1] == 0x91)
                        expectedMarks[k / 64] |= 1ull << (k % 64);
                }
                EXPECT_EQ(marks[half], expectedMarks);
            }
        }
    }
}

// Counts around the eight pieces summed side by side, lengths that do and do not take the batched
// folding, and pieces that differ, so that a sum written to the wrong place shows.
TEST(Cells, crcEachGivesEveryPiecesOwnSum) {
    for (const Unit unit : Disk::cells::units()) {
        SCOPED_TRACE(static_cast<int>(unit));
        for (const std::size_t length :
             {std::size_t{16}, std::size_t{64}, std::size_t{100}, std::size_t{448}, std::size_t{512}}) {
            for (const std::size_t count : {1, 7, 8, 9, 18}) {
                SCOPED_TRACE(testing::Message() << length << " × " << count);
                const Bytes bytes = test::patterned(2 * length * count, static_cast<unsigned>(length + count));
                std::vector<std::uint16_t> sums(count + 1, 0x5A5A);
                // Every other piece, last first, so that the pieces' places and order both count.
                std::vector<const std::uint8_t*> pieces;
                for (std::size_t k = count; k-- > 0;) pieces.push_back(bytes.data() + 2 * k * length);
                Disk::cells::crcEach(0xCDB4, pieces, length, sums.data(), unit);
                for (std::size_t k = 0; k < count; ++k) {
                    const auto from = bytes.begin() + static_cast<std::ptrdiff_t>(2 * (count - 1 - k) * length);
                    EXPECT_EQ(sums[k], crcBitByBit(0xCDB4, Bytes(from, from + static_cast<std::ptrdiff_t>(length))))
                        << k;
                }
                EXPECT_EQ(sums[count], 0x5A5A);
            }
        }
    }
}

}  // namespace
}  // namespace quorvane
