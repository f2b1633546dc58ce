#include "disk/Hfe.h"

#include "core/Failure.h"
#include "core/Files.h"
#include "core/Resources.h"
#include "disk/TrackFormat.h"

#include <algorithm>
#include <cassert>
#include <cstring>
#include <string_view>

namespace quorvane::Disk {

namespace {

using namespace track_format;

constexpr std::size_t standardRawBytes = 1474560;
constexpr std::size_t extendedRawBytes = 4423680;
constexpr std::size_t standardCylinders = 80;
constexpr std::size_t extendedCylinders = 240;
// Both sides of a cylinder interleaved in 256-byte halves of 98 blocks.
constexpr std::size_t blocksPerCylinder = (sideBytes + halfBlockBytes - 1) / halfBlockBytes;
constexpr std::size_t cylinderBytes = blocksPerCylinder * blockBytes;

constexpr std::uint8_t gapByte = 0x4E;
constexpr std::uint16_t indexMarkCells = 0x5224;  // C2 with a missing clock
constexpr std::uint16_t addressMarkCells = 0x4489;  // A1 with a missing clock
constexpr std::uint8_t indexMark = 0xFC;

// Stored cells of each byte after a previous data bit of 0 or 1 (index previous × 256 + byte):
// the MFM word, clock before data from bit 7 down, already split into its two bytes and
// bit-reversed the way the file keeps them. One lookup per byte replaces sixteen cell steps.
constexpr std::array<std::array<std::uint8_t, 2>, 512> makeStoredCells() {
    std::array<std::array<std::uint8_t, 2>, 512> table{};
    for (unsigned previous = 0; previous < 2; ++previous) {
        for (unsigned value = 0; value < 256; ++value) {
            unsigned word = 0;
            unsigned last = previous;
            for (int bit = 7; bit >= 0; --bit) {
                const unsigned data = (value >> bit) & 1u;
                const unsigned clock = last == 0 && data == 0 ? 1u : 0u;
                word = (word << 2) | (clock << 1) | data;
                last = data;
            }
            table[previous * 256 + value] = {reversed[word >> 8], reversed[word & 0xFF]};
        }
    }
    return table;
}
constexpr auto storedCells = makeStoredCells();

// CRC tables for eight bytes at a step: table k gives the checksum contribution of a byte that
// is followed by k more bytes of the same step. Table 0 is the usual byte-wise table.
using CrcTables = std::array<std::array<std::uint16_t, 256>, 8>;
constexpr CrcTables makeCrcTables() {
    CrcTables tables{};
    for (unsigned i = 0; i < 256; ++i) {
        unsigned value = i << 8;
        for (int bit = 0; bit < 8; ++bit) value = (value & 0x8000) != 0 ? (value << 1) ^ 0x1021 : value << 1;
        tables[0][i] = static_cast<std::uint16_t>(value);
    }
    for (std::size_t k = 1; k < 8; ++k) {
        for (unsigned i = 0; i < 256; ++i) {
            const unsigned previous = tables[k - 1][i];
            tables[k][i] = static_cast<std::uint16_t>((previous << 8) ^ tables[0][previous >> 8]);
        }
    }
    return tables;
}
constexpr CrcTables crcTables = makeCrcTables();

constexpr std::uint16_t crcUpdate(std::uint16_t state, std::span<const std::uint8_t> bytes) {
    const auto& t = crcTables;
    std::size_t i = 0;
    for (; i + 8 <= bytes.size(); i += 8) {
        state = static_cast<std::uint16_t>(t[7][bytes[i] ^ (state >> 8)] ^ t[6][bytes[i + 1] ^ (state & 0xFF)] ^ t[5][bytes[i + 2]] ^
                                           t[4][bytes[i + 3]] ^ t[3][bytes[i + 4]] ^ t[2][bytes[i + 5]] ^ t[1][bytes[i + 6]] ^ t[0][bytes[i + 7]]);
    }
    for (; i < bytes.size(); ++i) state = static_cast<std::uint16_t>((state << 8) ^ t[0][((state >> 8) ^ bytes[i]) & 0xFF]);
    return state;
}

// Appends MFM cells to one side's stored stream, remembering the previous data bit. The encoding
// loop keeps the write position and the bit in locals: stores through a byte pointer could
// otherwise alias the members and force a reload per byte.
class CellWriter {
public:
    explicit CellWriter(std::span<std::uint8_t> out) : begin_(out.data()), next_(out.data()) {}

    void bytes(std::span<const std::uint8_t> values) {
        encode(values.size(), [values](std::size_t i) { return values[i]; });
    }
    void byte(std::uint8_t value) { repeat(value, 1); }
    void repeat(std::uint8_t value, std::size_t count) {
        encode(count, [value](std::size_t) { return value; });
    }
    // Three marks with a missing clock: the fixed cell word, and its last data bit after it.
    void sync(std::uint16_t cells, unsigned lastDataBit) {
        for (int i = 0; i < 3; ++i) {
            *next_++ = reversed[cells >> 8];
            *next_++ = reversed[cells & 0xFF];
        }
        previous_ = lastDataBit;
    }
    std::size_t size() const { return static_cast<std::size_t>(next_ - begin_); }

private:
    template <typename ByteAt>
    void encode(std::size_t count, ByteAt byteAt) {
        std::uint8_t* out = next_;
        unsigned previous = previous_;
        for (std::size_t i = 0; i < count; ++i) {
            const std::uint8_t value = byteAt(i);
            std::memcpy(out, storedCells[previous * 256 + value].data(), 2);
            out += 2;
            previous = value & 1u;
        }
        next_ = out;
        previous_ = previous;
    }

    std::uint8_t* begin_;
    std::uint8_t* next_;
    unsigned previous_ = 0;
};

// The CRC of every field starts with the three A1 bytes and the field's mark byte.
constexpr std::array<std::uint8_t, 4> idPrefix = {0xA1, 0xA1, 0xA1, idMark};
constexpr std::array<std::uint8_t, 4> dataPrefix = {0xA1, 0xA1, 0xA1, dataMark};
constexpr std::uint16_t idPrefixCrc = crcUpdate(0xFFFF, idPrefix);
constexpr std::uint16_t dataPrefixCrc = crcUpdate(0xFFFF, dataPrefix);

std::array<std::uint8_t, 2> crcBytes(std::uint16_t value) {
    return {static_cast<std::uint8_t>(value >> 8), static_cast<std::uint8_t>(value & 0xFF)};
}

// Writes one side into `out` (sideBytes long).
void buildTrack(std::span<std::uint8_t> out, std::span<const std::uint8_t> raw, std::size_t cylinder, std::size_t head) {
    CellWriter cells(out);
    cells.repeat(gapByte, 80);  // gap 4a
    cells.repeat(0x00, 12);
    cells.sync(indexMarkCells, 0);
    cells.byte(indexMark);
    cells.repeat(gapByte, 50);  // gap 1
    for (std::size_t sector = 1; sector <= sectorsPerTrack; ++sector) {
        const std::uint8_t id[] = {static_cast<std::uint8_t>(cylinder), static_cast<std::uint8_t>(head), static_cast<std::uint8_t>(sector), sizeCode512};
        cells.repeat(0x00, 12);
        cells.sync(addressMarkCells, 1);
        cells.byte(idMark);
        cells.bytes(id);
        cells.bytes(crcBytes(crcUpdate(idPrefixCrc, id)));
        cells.repeat(gapByte, 22);  // gap 2

        const auto data = raw.subspan(((cylinder * 2 + head) * sectorsPerTrack + sector - 1) * sectorBytes, sectorBytes);
        cells.repeat(0x00, 12);
        cells.sync(addressMarkCells, 1);
        cells.byte(dataMark);
        cells.bytes(data);
        cells.bytes(crcBytes(crcUpdate(dataPrefixCrc, data)));
        cells.repeat(gapByte, 84);  // gap 3
    }
    cells.repeat(gapByte, (sideBytes - cells.size()) / 2);  // gap 4b fills the side
    assert(cells.size() == sideBytes);
}

// The 80-cylinder header: every byte 0xFF except the fields the format reads.
Bytes standardHeader() {
    Bytes header(blockBytes, 0xFF);
    const std::string_view signature = "HXCPICFE";
    std::copy(signature.begin(), signature.end(), header.begin());
    header[8] = 0;  // format revision
    header[9] = standardCylinders;
    header[10] = 2;  // sides
    header[11] = 0;  // ISO/IBM MFM
    put(header, 500, 12, 2);  // kbit/s
    put(header, 0, 14, 2);  // rotation speed not given
    header[16] = 1;  // IBM PC high density
    header[17] = 1;
    put(header, 1, 18, 2);  // track list at block 1
    return header;
}

Bytes headerTemplate() {
    const auto path = resource("hfe442-header", "bin");
    require(path.has_value(), "Missing HFE header.");
    Bytes header = readFile(*path);
    require(header.size() == blockBytes && header[9] == extendedCylinders, "Invalid HFE header.");
    return header;
}

}  // namespace

std::array<std::uint8_t, 2> crc(std::span<const std::uint8_t> bytes) { return crcBytes(crcUpdate(0xFFFF, bytes)); }

Bytes track(std::span<const std::uint8_t> raw, std::size_t cylinder, std::size_t head) {
    require(head < 2 && (cylinder * 2 + head + 1) * sectorsPerTrack * sectorBytes <= raw.size(), "Invalid raw image size.");
    Bytes side(sideBytes);
    buildTrack(side, raw, cylinder, head);
    return side;
}

Bytes hfe(std::span<const std::uint8_t> raw, bool extended, const Cancelled& cancelled) {
    require(raw.size() == (extended ? extendedRawBytes : standardRawBytes), "Invalid raw image size.");
    const std::size_t cylinders = extended ? extendedCylinders : standardCylinders;
    Bytes file = extended ? headerTemplate() : standardHeader();

    const std::size_t listStart = file.size();
    const std::size_t listBytes = (cylinders * 4 + blockBytes - 1) / blockBytes * blockBytes;
    const std::size_t firstTrackBlock = listBytes / blockBytes + 1;
    const std::size_t tracksStart = listStart + listBytes;
    file.resize(tracksStart + cylinders * cylinderBytes, 0);

    Bytes sides[2] = {Bytes(sideBytes), Bytes(sideBytes)};
    for (std::size_t cylinder = 0; cylinder < cylinders; ++cylinder) {
        checkCancelled(cancelled);
        for (std::size_t head = 0; head < 2; ++head) buildTrack(sides[head], raw, cylinder, head);

        const std::size_t trackOffset = cylinder * cylinderBytes;
        put(file, static_cast<std::int64_t>(trackOffset / blockBytes + firstTrackBlock), listStart + 4 * cylinder, 2);
        put(file, 2 * sideBytes, listStart + 4 * cylinder + 2, 2);

        // Block k holds bytes 256k… of side 0, then the same range of side 1; the last block's
        // halves end in zeros.
        std::uint8_t* blocks = file.data() + tracksStart + trackOffset;
        for (std::size_t k = 0; k < blocksPerCylinder; ++k) {
            const std::size_t from = k * halfBlockBytes;
            const std::size_t count = std::min(halfBlockBytes, sideBytes - from);
            std::memcpy(blocks + k * blockBytes, sides[0].data() + from, count);
            std::memcpy(blocks + k * blockBytes + halfBlockBytes, sides[1].data() + from, count);
        }
    }
    return file;
}

}  // namespace quorvane::Disk
