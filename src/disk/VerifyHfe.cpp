#include "disk/VerifyHfe.h"

#include "core/Bytes.h"
#include "core/Failure.h"
#include "disk/Hfe.h"
#include "disk/TrackFormat.h"

#include <algorithm>
#include <vector>

namespace quorvane::Disk {

namespace {

using namespace track_format;

// Cell bytes of a mark field, in stream units (two bytes per encoded byte).
constexpr std::size_t markRunBytes = 6;  // three A1 with a missing clock
constexpr std::size_t idFieldBytes = 20;  // marks, FE, c, h, s, size, two CRC bytes
constexpr std::size_t dataFieldBytes = 1036;  // marks, FB, 512 bytes, two CRC bytes
constexpr std::size_t shortestScanned = 14;

constexpr const char* roundTripMismatch = "HFE round-trip mismatch.";

// The side stream is kept in stored bit order (the first cell in bit 0); comparing marks with
// their stored form and decoding through tables that include the reversal reads exactly what
// the encoding order holds, without rewriting every byte first.
constexpr std::uint8_t markHigh = reversed[0x44];  // A1 with a missing clock: 44 89
constexpr std::uint8_t markLow = reversed[0x89];

// The data bits of a byte in encoding order are its cells 6, 4, 2 and 0 (clocks sit between
// them); indexed by the stored byte.
constexpr std::array<std::uint8_t, 256> makeDataNibbles() {
    std::array<std::uint8_t, 256> table{};
    for (unsigned stored = 0; stored < 256; ++stored) {
        const unsigned i = reversed[stored];
        table[stored] = static_cast<std::uint8_t>(((i >> 3) & 8u) | ((i >> 2) & 4u) | ((i >> 1) & 2u) | (i & 1u));
    }
    return table;
}
constexpr auto dataNibbles = makeDataNibbles();

// The data byte of the 16-cell word at p (p high, p + 1 low); clock cells are ignored.
std::uint8_t decode(std::span<const std::uint8_t> stream, std::size_t p) {
    return static_cast<std::uint8_t>(dataNibbles[stream[p]] << 4 | dataNibbles[stream[p + 1]]);
}

bool atAddressMarks(std::span<const std::uint8_t> stream, std::size_t p) {
    for (std::size_t i = 0; i < markRunBytes; i += 2) {
        if (stream[p + i] != markHigh || stream[p + i + 1] != markLow) return false;
    }
    return true;
}

// The three A1 bytes that every field's CRC covers, then the field's mark and its bytes.
struct Field {
    std::array<std::uint8_t, 3 + 1 + sectorBytes> bytes{0xA1, 0xA1, 0xA1};
    std::size_t size = 3;
};

// Decodes `count` bytes from the word at p onwards into `field` after the A1 bytes; returns
// whether the two CRC bytes that follow match.
bool decodeField(std::span<const std::uint8_t> stream, std::size_t p, std::size_t count, Field& field) {
    for (std::size_t i = 0; i < count; ++i) field.bytes[3 + i] = decode(stream, p + 2 * i);
    field.size = 3 + count;
    const std::array<std::uint8_t, 2> stored = {decode(stream, p + 2 * count), decode(stream, p + 2 * count + 2)};
    return crc(std::span(field.bytes).first(field.size)) == stored;
}

struct Rebuild {
    std::span<const std::uint8_t> raw;
    Bytes image;
    std::vector<bool> seen;
    std::size_t seenCount = 0;
};

// Scans one side's stream word by word, filling the rebuilt image from its sectors.
void scanSide(std::span<const std::uint8_t> stream, std::size_t cylinder, std::size_t head, Rebuild& rebuild) {
    const std::size_t n = stream.size();
    if (n < shortestScanned) return;
    const std::size_t sectorBase = (2 * cylinder + head) * sectorsPerTrack;
    Field field;
    std::size_t p = 0;
    bool awaitingId = true;
    std::size_t current = 0;
    while (p + shortestScanned <= n) {
        if (!atAddressMarks(stream, p)) {
            p += 2;
            continue;
        }
        const std::uint8_t mark = decode(stream, p + markRunBytes);
        if (mark == idMark && p + idFieldBytes <= n) {
            const bool crcMatches = decodeField(stream, p + markRunBytes, 5, field);
            const std::size_t sector = field.bytes[6];
            require(field.bytes[4] == cylinder && field.bytes[5] == head && field.bytes[7] == sizeCode512 && sector >= 1 && sector <= sectorsPerTrack && crcMatches,
                    "HFE sector ID/CRC mismatch.");
            current = sector;
            awaitingId = false;
            p += idFieldBytes;
        } else if (mark == dataMark && !awaitingId && p + dataFieldBytes <= n) {
            require(decodeField(stream, p + markRunBytes, 1 + sectorBytes, field), "HFE data CRC mismatch.");
            const std::size_t absolute = sectorBase + current - 1;
            // A sector the raw image does not have can never read back as it.
            require((absolute + 1) * sectorBytes <= rebuild.raw.size(), roundTripMismatch);
            require(!rebuild.seen[absolute], "Duplicate HFE sector.");
            rebuild.seen[absolute] = true;
            ++rebuild.seenCount;
            std::copy_n(field.bytes.begin() + 4, sectorBytes, rebuild.image.begin() + static_cast<std::ptrdiff_t>(absolute * sectorBytes));
            current = 0;
            awaitingId = true;
            p += dataFieldBytes;
        } else {
            // Any other mark, a data field without its ID, or a field cut off by the end.
            p += 2;
        }
    }
}

}  // namespace

void verifyHFE(std::span<const std::uint8_t> hfe, std::span<const std::uint8_t> raw, const Cancelled& cancelled) {
    require(hfe.size() >= blockBytes, roundTripMismatch);
    const std::size_t cylinders = hfe[9];
    const std::size_t listStart = u16(hfe, 18) * blockBytes;
    require(listStart + 4 * cylinders <= hfe.size(), roundTripMismatch);

    Rebuild rebuild{raw, Bytes(raw.size(), 0), std::vector<bool>(raw.size() / sectorBytes, false)};
    Bytes stream;
    for (std::size_t cylinder = 0; cylinder < cylinders; ++cylinder) {
        checkCancelled(cancelled);
        const std::size_t trackStart = u16(hfe, listStart + 4 * cylinder) * blockBytes;
        const std::size_t n = u16(hfe, listStart + 4 * cylinder + 2) / 2;
        // The last byte of side 1 lies furthest into the file; refuse a track that ends past it.
        if (n > 0) {
            const std::size_t last = n - 1;
            require(trackStart + last / halfBlockBytes * blockBytes + halfBlockBytes + last % halfBlockBytes < hfe.size(), roundTripMismatch);
        }
        for (std::size_t head = 0; head < 2; ++head) {
            // Undo the 256-byte side interleave.
            stream.resize(n);
            for (std::size_t j = 0; j < n; j += halfBlockBytes) {
                const std::uint8_t* from = hfe.data() + trackStart + j / halfBlockBytes * blockBytes + head * halfBlockBytes;
                std::copy_n(from, std::min(halfBlockBytes, n - j), stream.begin() + static_cast<std::ptrdiff_t>(j));
            }
            scanSide(stream, cylinder, head, rebuild);
        }
    }
    require(rebuild.seenCount == raw.size() / sectorBytes && std::ranges::equal(rebuild.image, raw), roundTripMismatch);
}

}  // namespace quorvane::Disk
