#include "disk/VerifyHfe.h"

#include "core/Bytes.h"
#include "core/Failure.h"
#include "disk/Cells.h"
#include "disk/Hfe.h"
#include "disk/TrackFormat.h"

#include <algorithm>
#include <cstring>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace quorvane::Disk {

namespace {

using namespace track_format;

// Cell bytes of a mark field, in stream units (two bytes per encoded byte).
constexpr std::size_t markRunBytes = 6;       // three A1 with a missing clock
constexpr std::size_t idFieldBytes = 20;      // marks, FE, c, h, s, size, two CRC bytes
constexpr std::size_t dataFieldBytes = 1036;  // marks, FB, 512 bytes, two CRC bytes
constexpr std::size_t shortestScanned = 14;

constexpr const char* roundTripMismatch = "HFE round-trip mismatch.";

// The side stream is kept in stored bit order (the first cell in bit 0); comparing marks with
// their stored form and decoding through tables that include the reversal reads exactly what
// the encoding order holds, without rewriting every byte first.
constexpr std::uint8_t markHigh = reversed[0x44];  // A1 with a missing clock: 44 89
constexpr std::uint8_t markLow = reversed[0x89];

bool atAddressMarks(std::span<const std::uint8_t> stream, std::size_t p) {
    for (std::size_t i = 0; i < markRunBytes; i += 2) {
        if (stream[p + i] != markHigh || stream[p + i + 1] != markLow) return false;
    }
    return true;
}

// The first word position q ≥ p (p even) where a run of address marks starts with q + 14 ≤ n,
// or the first position past that range. Positions are tried in 2-byte steps, eight at a time.
std::size_t nextMarks(std::span<const std::uint8_t> stream, std::size_t p) {
    const std::size_t n = stream.size();
#if defined(__SSE2__)
    const __m128i mark = _mm_set1_epi16(static_cast<short>(markHigh | markLow << 8));
    while (p + 16 <= n && p + shortestScanned <= n) {
        const __m128i words = _mm_loadu_si128(reinterpret_cast<const __m128i*>(stream.data() + p));
        auto hits = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi16(words, mark)));
        // A word matches when both of its bytes do.
        hits &= hits >> 1;
        hits &= 0x5555u;
        while (hits != 0) {
            const std::size_t q = p + static_cast<std::size_t>(__builtin_ctz(hits));
            if (q + shortestScanned > n) return q;
            if (atAddressMarks(stream, q)) return q;
            hits &= hits - 1;
        }
        p += 16;
    }
#endif
    for (; p + shortestScanned <= n; p += 2) {
        if (atAddressMarks(stream, p)) return p;
    }
    return p;
}

// The three A1 bytes that every field's CRC covers, then the field's mark, its bytes and the
// two CRC bytes as stored.
struct Field {
    std::array<std::uint8_t, 3 + 1 + sectorBytes + 2> bytes{0xA1, 0xA1, 0xA1};
    std::size_t size = 3;
};

// Decodes `count` bytes from the word at p onwards into `field` after the A1 bytes; returns
// whether the two CRC bytes that follow match. `prefixCrc` is the CRC state after the A1 bytes
// and the field's mark, which the caller has already read.
bool decodeField(std::span<const std::uint8_t> stream, std::size_t p, std::size_t count, std::uint16_t prefixCrc,
                 Field& field, cells::Unit unit) {
    cells::decode(stream.data() + p, count + 2, field.bytes.data() + 3, unit);
    field.size = 3 + count;
    const std::uint16_t sum = cells::crcUpdate(prefixCrc, std::span(field.bytes).subspan(4, count - 1), unit);
    return field.bytes[field.size] == (sum >> 8) && field.bytes[field.size + 1] == (sum & 0xFF);
}

// Which sectors were found, and whether every one found equals the raw image's: with every
// sector found exactly once, that is the rebuilt image equal to the raw one.
struct Rebuild {
    std::span<const std::uint8_t> raw;
    std::vector<bool> seen;
    std::size_t seenCount = 0;
    bool differs = false;
    cells::Unit unit = cells::best();
    std::uint16_t idPrefixCrc = cells::crcUpdate(0xFFFF, idPrefix, unit);
    std::uint16_t dataPrefixCrc = cells::crcUpdate(0xFFFF, dataPrefix, unit);
};

// Scans one side's stream word by word, checking its sectors against the raw image.
void scanSide(std::span<const std::uint8_t> stream, std::size_t cylinder, std::size_t head, Rebuild& rebuild) {
    const std::size_t n = stream.size();
    if (n < shortestScanned) return;
    const std::size_t sectorBase = (2 * cylinder + head) * sectorsPerTrack;
    Field field;
    bool awaitingId = true;
    std::size_t current = 0;
    for (std::size_t p = nextMarks(stream, 0); p + shortestScanned <= n; p = nextMarks(stream, p)) {
        std::uint8_t mark = 0;
        cells::decode(stream.data() + p + markRunBytes, 1, &mark, cells::Unit::plain);
        if (mark == idMark && p + idFieldBytes <= n) {
            const bool crcMatches = decodeField(stream, p + markRunBytes, 5, rebuild.idPrefixCrc, field, rebuild.unit);
            const std::size_t sector = field.bytes[6];
            require(field.bytes[4] == cylinder && field.bytes[5] == head && field.bytes[7] == sizeCode512 &&
                        sector >= 1 && sector <= sectorsPerTrack && crcMatches,
                    "HFE sector ID/CRC mismatch.");
            current = sector;
            awaitingId = false;
            p += idFieldBytes;
        } else if (mark == dataMark && !awaitingId && p + dataFieldBytes <= n) {
            require(decodeField(stream, p + markRunBytes, 1 + sectorBytes, rebuild.dataPrefixCrc, field, rebuild.unit),
                    "HFE data CRC mismatch.");
            const std::size_t absolute = sectorBase + current - 1;
            // A sector the raw image does not have can never read back as it.
            require((absolute + 1) * sectorBytes <= rebuild.raw.size(), roundTripMismatch);
            require(!rebuild.seen[absolute], "Duplicate HFE sector.");
            rebuild.seen[absolute] = true;
            ++rebuild.seenCount;
            if (std::memcmp(field.bytes.data() + 4, rebuild.raw.data() + absolute * sectorBytes, sectorBytes) != 0)
                rebuild.differs = true;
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

namespace {

// The checks of verifyHFE over a file of `size` bytes whose bytes `bytes(offset, count)` lends:
// a pointer to `count` bytes from `offset`, valid until the next call.
template <typename Lend>
void verifyFile(std::size_t size, Lend&& bytes, std::span<const std::uint8_t> raw, const Cancelled& cancelled) {
    require(size >= blockBytes, roundTripMismatch);
    const std::span<const std::uint8_t> header(bytes(0, blockBytes), blockBytes);
    const std::size_t cylinders = header[9];
    const std::size_t listStart = u16(header, 18) * blockBytes;
    require(listStart + 4 * cylinders <= size, roundTripMismatch);
    std::vector<std::uint8_t> list(4 * cylinders);
    if (!list.empty()) std::memcpy(list.data(), bytes(listStart, list.size()), list.size());

    Rebuild rebuild{raw, std::vector<bool>(raw.size() / sectorBytes, false)};
    Bytes streams[2];
    for (std::size_t cylinder = 0; cylinder < cylinders; ++cylinder) {
        checkCancelled(cancelled);
        const std::size_t trackStart = u16(list, 4 * cylinder) * blockBytes;
        const std::size_t n = u16(list, 4 * cylinder + 2) / 2;
        if (n == 0) {
            streams[0].clear();
            streams[1].clear();
        } else {
            // The last byte of side 1 lies furthest into the file; refuse a track that ends past it.
            const std::size_t last = n - 1;
            const std::size_t end =
                trackStart + last / halfBlockBytes * blockBytes + halfBlockBytes + last % halfBlockBytes;
            require(end < size, roundTripMismatch);
            // Undo the 256-byte side interleave, reading the cylinder's blocks once in file order.
            streams[0].resize(n);
            streams[1].resize(n);
            const std::uint8_t* from = bytes(trackStart, end + 1 - trackStart);
            std::size_t j = 0;
            for (; j + halfBlockBytes <= n; j += halfBlockBytes, from += blockBytes) {
                std::memcpy(streams[0].data() + j, from, halfBlockBytes);
                std::memcpy(streams[1].data() + j, from + halfBlockBytes, halfBlockBytes);
            }
            if (j < n) {
                std::memcpy(streams[0].data() + j, from, n - j);
                std::memcpy(streams[1].data() + j, from + halfBlockBytes, n - j);
            }
        }
        for (std::size_t head = 0; head < 2; ++head) scanSide(streams[head], cylinder, head, rebuild);
    }
    require(rebuild.seenCount == raw.size() / sectorBytes && !rebuild.differs, roundTripMismatch);
}

}  // namespace

void verifyHFE(std::span<const std::uint8_t> hfe, std::span<const std::uint8_t> raw, const Cancelled& cancelled) {
    verifyFile(
        hfe.size(), [&](std::size_t offset, std::size_t) { return hfe.data() + offset; }, raw, cancelled);
}

void verifyHFE(const HfeImage& hfe, std::span<const std::uint8_t> raw, const Cancelled& cancelled) {
    Bytes piece;
    verifyFile(
        hfe.size(),
        [&](std::size_t offset, std::size_t count) {
            piece.resize(count);
            hfe.read(offset, piece);
            return piece.data();
        },
        raw, cancelled);
}

}  // namespace quorvane::Disk
