#include "disk/VerifyHfe.h"

#include "core/Bytes.h"
#include "core/Failure.h"
#include "disk/Cells.h"
#include "disk/Hfe.h"
#include "disk/TrackFormat.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace quorvane::Disk {

namespace {

using namespace track_format;

// Cell bytes of a mark field, in stream units (two bytes per encoded byte).
constexpr std::size_t markRunBytes = 6;       // three A1 with a missing clock
constexpr std::size_t idFieldBytes = 20;      // marks, FE, c, h, s, size, two CRC bytes
constexpr std::size_t dataFieldBytes = 1036;  // marks, FB, 512 bytes, two CRC bytes
constexpr std::size_t shortestScanned = 14;

constexpr const char* roundTripMismatch = "HFE round-trip mismatch.";

// A side's stream lies in the file in 256-byte pieces 512 bytes apart, in stored bit order (the
// first cell in bit 0). Each cylinder is decoded whole, both sides, reading its blocks once in file
// order; the same pass marks every cell word that is an A1 with a missing clock (44 89 in encoding
// order), so the scan for the fields' marks reads only those bits.
constexpr std::uint16_t storedMark = reversed[0x44] | reversed[0x89] << 8;

// One side: its decoded bytes (byte k the data of the word at position 2k), which of its words
// are marks (bit k % 64 of marks[k / 64]), and its length in stored bytes.
struct SideStream {
    const std::uint8_t* decoded;
    const std::uint64_t* marks;
    std::size_t size;
};

// The first word position q ≥ p (p even) where a run of address marks starts with q + 14 ≤ n,
// or the first position past that range: 64 positions at a time, a run being three marks in a row.
std::size_t nextMarks(const SideStream& stream, std::size_t p) {
    const std::size_t n = stream.size;
    for (std::size_t k = p / 2; 2 * k + shortestScanned <= n; k = (k / 64 + 1) * 64) {
        const std::size_t w = k / 64;
        const std::uint64_t here = stream.marks[w];
        const std::uint64_t next = stream.marks[w + 1];
        std::uint64_t runs = here & (here >> 1 | next << 63) & (here >> 2 | next << 62);
        runs &= ~0ull << (k % 64);
        if (runs != 0) return 2 * (w * 64 + static_cast<std::size_t>(__builtin_ctzll(runs)));
    }
    return n;
}

// Which sectors were found, and whether every one found equals the raw image's: with every
// sector found exactly once, that is the rebuilt image equal to the raw one.
//
// The data CRCs of a cylinder are checked together once it is scanned, many sums side by side
// being much faster than one after another. What the scan does meanwhile never depends on them:
// a field with a wrong CRC is refused whatever follows it. So that the first fault of the file is
// still the one reported, every refusal first checks the CRCs still pending, which all come
// before it.
struct Rebuild {
    std::span<const std::uint8_t> raw;
    std::vector<bool> seen;
    std::size_t seenCount = 0;
    bool differs = false;
    cells::Unit unit = cells::best();
    std::uint16_t idPrefixCrc = cells::crcUpdate(0xFFFF, idPrefix, unit);
    std::uint16_t dataPrefixCrc = cells::crcUpdate(0xFFFF, dataPrefix, unit);

    // The data byte of every whole cell word of each side, and which words are marks; an element
    // to spare after the marks, as the scan looks one ahead.
    static constexpr std::size_t longestSide = 0xFFFF / 2;
    std::array<Bytes, 2> decoded = {Bytes(longestSide / 2), Bytes(longestSide / 2)};
    std::array<std::vector<std::uint64_t>, 2> marks = {std::vector<std::uint64_t>(longestSide / 2 / 64 + 2),
                                                       std::vector<std::uint64_t>(longestSide / 2 / 64 + 2)};

    // No more data fields than this fit in a cylinder's two sides.
    static constexpr std::size_t pendingCapacity = 2 * (longestSide / dataFieldBytes + 1);
    std::array<const std::uint8_t*, pendingCapacity> pendingData{};
    std::array<std::uint16_t, pendingCapacity> pendingCrcs{};
    std::size_t pending = 0;

    // Throws the data CRC mismatch if one of the pending fields has one.
    void checkPending() {
        if (pending == 0) return;
        std::array<std::uint16_t, pendingCapacity> sums{};
        cells::crcEach(dataPrefixCrc, std::span(pendingData).first(pending), sectorBytes, sums.data(), unit);
        const std::size_t count = pending;
        pending = 0;
        for (std::size_t k = 0; k < count; ++k) quorvane::require(sums[k] == pendingCrcs[k], "HFE data CRC mismatch.");
    }
    // require(), after the pending CRCs.
    void check(bool condition, const char* message) {
        if (condition) return;
        checkPending();
        quorvane::require(false, message);
    }

    // Decodes the whole cell words of both sides of the cylinder whose blocks start at `blocks`.
    void decodeCylinder(const std::uint8_t* blocks, std::size_t n) {
        cells::decodeHalves(blocks, n / 2, decoded[0].data(), decoded[1].data(), storedMark, marks[0].data(),
                            marks[1].data(), unit);
    }
};

// Scans one side's stream for runs of marks, word position by word position as a floppy
// controller would, checking its sectors against the raw image; the bytes of its fields come from
// the side's decoded words.
void scanSide(const SideStream& stream, std::size_t cylinder, std::size_t head, Rebuild& rebuild) {
    const std::size_t n = stream.size;
    if (n < shortestScanned) return;
    const std::size_t sectorBase = (2 * cylinder + head) * sectorsPerTrack;
    const std::uint8_t* const decoded = stream.decoded;
    bool awaitingId = true;
    std::size_t current = 0;
    for (std::size_t p = nextMarks(stream, 0); p + shortestScanned <= n; p = nextMarks(stream, p)) {
        // The field's mark, then its bytes.
        const std::uint8_t* const field = decoded + (p + markRunBytes) / 2;
        if (field[0] == idMark && p + idFieldBytes <= n) {
            const std::uint8_t* const id = field + 1;
            const std::uint16_t sum = cells::crcUpdate(rebuild.idPrefixCrc, std::span(id, 4), cells::Unit::plain);
            const std::size_t sector = id[2];
            rebuild.check(id[0] == cylinder && id[1] == head && id[3] == sizeCode512 && sector >= 1 &&
                              sector <= sectorsPerTrack && id[4] == (sum >> 8) && id[5] == (sum & 0xFF),
                          "HFE sector ID/CRC mismatch.");
            current = sector;
            awaitingId = false;
            p += idFieldBytes;
        } else if (field[0] == dataMark && !awaitingId && p + dataFieldBytes <= n) {
            if (rebuild.pending == Rebuild::pendingCapacity) rebuild.checkPending();
            const std::uint8_t* const data = field + 1;
            rebuild.pendingData[rebuild.pending] = data;
            rebuild.pendingCrcs[rebuild.pending++] =
                static_cast<std::uint16_t>(data[sectorBytes] << 8 | data[sectorBytes + 1]);
            const std::size_t absolute = sectorBase + current - 1;
            // A sector the raw image does not have can never read back as it.
            rebuild.check((absolute + 1) * sectorBytes <= rebuild.raw.size(), roundTripMismatch);
            rebuild.check(!rebuild.seen[absolute], "Duplicate HFE sector.");
            rebuild.seen[absolute] = true;
            ++rebuild.seenCount;
            if (std::memcmp(data, rebuild.raw.data() + absolute * sectorBytes, sectorBytes) != 0)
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
    for (std::size_t cylinder = 0; cylinder < cylinders; ++cylinder) {
        checkCancelled(cancelled);
        const std::size_t trackStart = u16(list, 4 * cylinder) * blockBytes;
        const std::size_t n = u16(list, 4 * cylinder + 2) / 2;
        // The last byte of side 1 lies furthest into the file; refuse a track that ends past it.
        const std::size_t end =
            n == 0 ? trackStart
                   : trackStart + (n - 1) / halfBlockBytes * blockBytes + halfBlockBytes + (n - 1) % halfBlockBytes;
        if (n > 0) require(end < size, roundTripMismatch);
        if (n < shortestScanned) continue;
        rebuild.decodeCylinder(bytes(trackStart, end + 1 - trackStart), n);
        for (std::size_t head = 0; head < 2; ++head)
            scanSide(SideStream{rebuild.decoded[head].data(), rebuild.marks[head].data(), n}, cylinder, head, rebuild);
        rebuild.checkPending();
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
            // Lent in whole blocks: a track ends inside its last block, and a range that stops
            // short of a cylinder's end would have the cylinder made aside and copied.
            const std::size_t end = std::min(hfe.size(), (offset + count + blockBytes - 1) / blockBytes * blockBytes);
            piece.resize(end - offset);
            hfe.read(offset, piece);
            return piece.data();
        },
        raw, cancelled);
}

}  // namespace quorvane::Disk
