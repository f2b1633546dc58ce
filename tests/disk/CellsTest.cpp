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

}  // namespace
}  // namespace quorvane
