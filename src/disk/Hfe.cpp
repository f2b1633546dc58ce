#include "disk/Hfe.h"

#include "core/Failure.h"
#include "core/Files.h"
#include "core/Layouts.h"
#include "core/Resources.h"
#include "disk/Cells.h"
#include "disk/TrackFormat.h"

#include <algorithm>
#include <cassert>
#include <cstring>
#include <string_view>

namespace quorvane::Disk {

namespace {

using namespace track_format;

constexpr std::size_t standardCylinders = 80;
constexpr std::size_t extendedCylinders = 240;
// Both sides of a cylinder interleaved in 256-byte halves of 98 blocks.
constexpr std::size_t blocksPerCylinder = (sideBytes + halfBlockBytes - 1) / halfBlockBytes;
constexpr std::size_t cylinderBytes = blocksPerCylinder * blockBytes;

constexpr std::uint8_t gapByte = 0x4E;
constexpr std::uint16_t indexMarkCells = 0x5224;    // C2 with a missing clock
constexpr std::uint16_t addressMarkCells = 0x4489;  // A1 with a missing clock
constexpr std::uint8_t indexMark = 0xFC;

// The track's gaps and sync runs, in bytes before encoding.
constexpr std::size_t gap4a = 80;
constexpr std::size_t syncZeros = 12;
constexpr std::size_t gap1 = 50;
constexpr std::size_t gap2 = 22;
constexpr std::size_t gap3 = 84;
constexpr std::size_t markRun = 3;
// Where sector 1 starts, how far apart sectors lie, and where in a sector its ID bytes (after the
// FE mark) and its data bytes (after the FB mark) start, all in bytes before encoding.
constexpr std::size_t firstSector = gap4a + syncZeros + markRun + 1 + gap1;
constexpr std::size_t idAt = syncZeros + markRun + 1;
constexpr std::size_t dataAt = idAt + 4 + 2 + gap2 + syncZeros + markRun + 1;
constexpr std::size_t sectorSpan = dataAt + sectorBytes + 2 + gap3;

// Appends MFM cells to one side's stored stream, remembering the previous data bit.
class CellWriter {
public:
    CellWriter(std::span<std::uint8_t> out, cells::Unit unit) : begin_(out.data()), next_(out.data()), unit_(unit) {}

    void bytes(std::span<const std::uint8_t> values) {
        previous_ = cells::encode(values, previous_, next_, unit_);
        next_ += 2 * values.size();
    }
    void byte(std::uint8_t value) { bytes(std::span(&value, 1)); }
    // After the first copy every copy follows the value's own last data bit: one fixed word.
    void repeat(std::uint8_t value, std::size_t count) {
        if (count == 0) return;
        byte(value);
        std::array<std::uint8_t, 2> word{};
        cells::encode(std::span(&value, 1), value & 1u, word.data(), cells::Unit::plain);
        words(word, count - 1);
    }
    // Three marks with a missing clock: the fixed cell word, and its last data bit after it.
    void sync(std::uint16_t word, unsigned lastDataBit) {
        words({reversed[word >> 8], reversed[word & 0xFF]}, 3);
        previous_ = lastDataBit;
    }
    std::size_t size() const { return static_cast<std::size_t>(next_ - begin_); }

private:
    void words(std::array<std::uint8_t, 2> word, std::size_t count) {
        std::array<std::uint8_t, 16> pattern{};
        for (std::size_t i = 0; i < pattern.size(); i += 2) std::memcpy(pattern.data() + i, word.data(), 2);
        std::uint8_t* const end = next_ + 2 * count;
        for (; next_ + pattern.size() <= end; next_ += pattern.size())
            std::memcpy(next_, pattern.data(), pattern.size());
        std::memcpy(next_, pattern.data(), static_cast<std::size_t>(end - next_));
        next_ = end;
    }

    std::uint8_t* begin_;
    std::uint8_t* next_;
    cells::Unit unit_;
    unsigned previous_ = 0;
};

std::array<std::uint8_t, 2> crcBytes(std::uint16_t value) {
    return {static_cast<std::uint8_t>(value >> 8), static_cast<std::uint8_t>(value & 0xFF)};
}

// The first bytes of a side's sectors in the raw image, which holds them one after another.
const std::uint8_t* sectorsOf(std::span<const std::uint8_t> raw, std::size_t cylinder, std::size_t head) {
    return raw.data() + (cylinder * 2 + head) * sectorsPerTrack * sectorBytes;
}

// Writes one side into `side` (sideBytes long), one field after another.
void buildTrack(std::span<std::uint8_t> side, std::span<const std::uint8_t> raw, std::size_t cylinder, std::size_t head,
                cells::Unit unit) {
    CellWriter out(side, unit);
    const std::uint16_t idPrefixCrc = cells::crcUpdate(0xFFFF, idPrefix, unit);
    const std::uint16_t dataPrefixCrc = cells::crcUpdate(0xFFFF, dataPrefix, unit);
    const std::uint8_t* const sectors = sectorsOf(raw, cylinder, head);
    std::array<const std::uint8_t*, sectorsPerTrack> pieces{};
    for (std::size_t k = 0; k < pieces.size(); ++k) pieces[k] = sectors + k * sectorBytes;
    std::array<std::uint16_t, sectorsPerTrack> dataCrcs{};
    cells::crcEach(dataPrefixCrc, pieces, sectorBytes, dataCrcs.data(), unit);
    out.repeat(gapByte, gap4a);
    out.repeat(0x00, syncZeros);
    out.sync(indexMarkCells, 0);
    out.byte(indexMark);
    out.repeat(gapByte, gap1);
    for (std::size_t sector = 1; sector <= sectorsPerTrack; ++sector) {
        const std::uint8_t id[] = {static_cast<std::uint8_t>(cylinder), static_cast<std::uint8_t>(head),
                                   static_cast<std::uint8_t>(sector), sizeCode512};
        assert(out.size() == 2 * (firstSector + (sector - 1) * sectorSpan));
        out.repeat(0x00, syncZeros);
        out.sync(addressMarkCells, 1);
        out.byte(idMark);
        out.bytes(id);
        out.bytes(crcBytes(cells::crcUpdate(idPrefixCrc, id, unit)));
        out.repeat(gapByte, gap2);

        out.repeat(0x00, syncZeros);
        out.sync(addressMarkCells, 1);
        out.byte(dataMark);
        out.bytes(std::span(sectors + (sector - 1) * sectorBytes, sectorBytes));
        out.bytes(crcBytes(dataCrcs[sector - 1]));
        out.repeat(gapByte, gap3);
    }
    out.repeat(gapByte, (sideBytes - out.size()) / 2);  // gap 4b fills the side
    assert(out.size() == sideBytes);
}

// Where position `at` of a side's stream lies in a cylinder's blocks, `side` pointing at the
// side's half of the first block: 256 bytes to a block.
std::uint8_t* inBlocks(std::uint8_t* side, std::size_t at) {
    return side + at / halfBlockBytes * blockBytes + at % halfBlockBytes;
}

// Rewrites, in a cylinder's blocks that already hold a whole track in both halves, what differs
// from one side to the next: each sector's ID bytes and CRC, its data and CRC, and the first gap
// byte after each CRC, whose clock follows the CRC's last bit. Every other cell of a side is the
// same on every side.
void patchCylinder(std::uint8_t* blocks, std::span<const std::uint8_t> raw, std::size_t cylinder, cells::Unit unit) {
    const std::uint16_t idPrefixCrc = cells::crcUpdate(0xFFFF, idPrefix, cells::Unit::plain);
    const std::uint16_t dataPrefixCrc = cells::crcUpdate(0xFFFF, dataPrefix, cells::Unit::plain);
    // Both sides' sectors lie one after another in the raw image; their sums are taken together.
    const std::uint8_t* const sectors = sectorsOf(raw, cylinder, 0);
    std::array<const std::uint8_t*, 2 * sectorsPerTrack> pieces{};
    for (std::size_t k = 0; k < pieces.size(); ++k) pieces[k] = sectors + k * sectorBytes;
    std::array<std::uint16_t, 2 * sectorsPerTrack> dataCrcs{};
    cells::crcEach(dataPrefixCrc, pieces, sectorBytes, dataCrcs.data(), unit);
    for (std::size_t head = 0; head < 2; ++head) {
        std::uint8_t* const side = blocks + head * halfBlockBytes;
        for (std::size_t sector = 1; sector <= sectorsPerTrack; ++sector) {
            const std::size_t start = firstSector + (sector - 1) * sectorSpan;
            std::array<std::uint8_t, 7> id = {static_cast<std::uint8_t>(cylinder), static_cast<std::uint8_t>(head),
                                              static_cast<std::uint8_t>(sector), sizeCode512};
            const auto idCrc = crcBytes(cells::crcUpdate(idPrefixCrc, std::span(id).first(4), cells::Unit::plain));
            id[4] = idCrc[0];
            id[5] = idCrc[1];
            id[6] = gapByte;
            cells::encodeHalves(id, idMark & 1u, side, 2 * (start + idAt), cells::Unit::plain);

            const std::size_t index = head * sectorsPerTrack + sector - 1;
            const auto dataCrc = crcBytes(dataCrcs[index]);
            const std::uint8_t after[] = {dataCrc[0], dataCrc[1], gapByte};
            const unsigned last = cells::encodeHalves(std::span(sectors + index * sectorBytes, sectorBytes),
                                                      dataMark & 1u, side, 2 * (start + dataAt), unit);
            cells::encodeHalves(after, last, side, 2 * (start + dataAt + sectorBytes), cells::Unit::plain);
        }
    }
}

// The 80-cylinder header: every byte 0xFF except the fields the format reads.
Bytes standardHeader() {
    Bytes header(blockBytes, 0xFF);
    const std::string_view signature = "HXCPICFE";
    std::copy(signature.begin(), signature.end(), header.begin());
    header[8] = 0;  // format revision
    header[9] = standardCylinders;
    header[10] = 2;           // sides
    header[11] = 0;           // ISO/IBM MFM
    put(header, 500, 12, 2);  // kbit/s
    put(header, 0, 14, 2);    // rotation speed not given
    header[16] = 1;           // IBM PC high density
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

std::array<std::uint8_t, 2> crc(std::span<const std::uint8_t> bytes) {
    return crcBytes(cells::crcUpdate(0xFFFF, bytes));
}

Bytes track(std::span<const std::uint8_t> raw, std::size_t cylinder, std::size_t head) {
    require(head < 2 && (cylinder * 2 + head + 1) * sectorsPerTrack * sectorBytes <= raw.size(),
            "Invalid raw image size.");
    Bytes side(sideBytes);
    buildTrack(side, raw, cylinder, head, cells::best());
    return side;
}

namespace {

// The header block and the track list of the file of `cylinders` cylinders.
Bytes fileHead(bool extended, std::size_t cylinders) {
    Bytes head = extended ? headerTemplate() : standardHeader();
    const std::size_t listStart = head.size();
    const std::size_t listBytes = (cylinders * 4 + blockBytes - 1) / blockBytes * blockBytes;
    const std::size_t firstTrackBlock = listBytes / blockBytes + 1;
    head.resize(listStart + listBytes, 0);
    for (std::size_t cylinder = 0; cylinder < cylinders; ++cylinder) {
        put(head, static_cast<std::int64_t>(cylinder * blocksPerCylinder + firstTrackBlock), listStart + 4 * cylinder,
            2);
        put(head, 2 * sideBytes, listStart + 4 * cylinder + 2, 2);
    }
    return head;
}

// The blocks of the first cylinder, built whole, field by field: block k holds bytes 256k… of
// side 0, then the same range of side 1; the last block's halves end in zeros. Every other
// cylinder is these blocks with its own sectors' fields rewritten (patchCylinder).
Bytes firstCylinder(std::span<const std::uint8_t> raw, cells::Unit unit) {
    Bytes blocks(cylinderBytes, 0);
    for (std::size_t head = 0; head < 2; ++head) {
        Bytes side(sideBytes);
        buildTrack(side, raw, 0, head, unit);
        for (std::size_t at = 0; at < sideBytes; at += halfBlockBytes)
            std::memcpy(inBlocks(blocks.data() + head * halfBlockBytes, at), side.data() + at,
                        std::min(halfBlockBytes, sideBytes - at));
    }
    return blocks;
}

}  // namespace

HfeImage::HfeImage(std::span<const std::uint8_t> raw, bool extended)
    : raw_(raw), cylinders_(extended ? extendedCylinders : standardCylinders), unit_(cells::best()) {
    require(raw.size() == (extended ? Layout::extendedFloppy : Layout::standardFloppy).imageBytes,
            "Invalid raw image size.");
    head_ = fileHead(extended, cylinders_);
    first_ = firstCylinder(raw_, unit_);
}

std::size_t HfeImage::cylinderBytes() { return Disk::cylinderBytes; }

void HfeImage::cylinder(std::size_t number, std::uint8_t* out) const {
    std::memcpy(out, first_.data(), first_.size());
    if (number > 0) patchCylinder(out, raw_, number, unit_);
}

void HfeImage::read(std::size_t offset, std::span<std::uint8_t> into) const {
    require(offset <= size() && into.size() <= size() - offset, "Invalid HFE range.");
    if (offset < head_.size()) {
        const std::size_t n = std::min(into.size(), head_.size() - offset);
        std::memcpy(into.data(), head_.data() + offset, n);
        into = into.subspan(n);
        offset += n;
    }
    Bytes part;
    while (!into.empty()) {
        const std::size_t number = (offset - head_.size()) / Disk::cylinderBytes;
        const std::size_t within = (offset - head_.size()) % Disk::cylinderBytes;
        const std::size_t n = std::min(into.size(), Disk::cylinderBytes - within);
        if (n == Disk::cylinderBytes) {
            cylinder(number, into.data());
        } else {
            part.resize(Disk::cylinderBytes);
            cylinder(number, part.data());
            std::memcpy(into.data(), part.data() + within, n);
        }
        into = into.subspan(n);
        offset += n;
    }
}

Bytes hfe(std::span<const std::uint8_t> raw, bool extended, const Cancelled& cancelled) {
    const HfeImage image(raw, extended);
    // Appended to its reserved space cylinder by cylinder, so no byte of the file is cleared
    // first only to be overwritten.
    Bytes file;
    file.reserve(image.size());
    file.insert(file.end(), image.head_.begin(), image.head_.end());
    for (std::size_t number = 0; number < image.cylinders_; ++number) {
        checkCancelled(cancelled);
        file.insert(file.end(), image.first_.begin(), image.first_.end());
        if (number > 0) patchCylinder(file.data() + file.size() - cylinderBytes, raw, number, image.unit_);
    }
    return file;
}

}  // namespace quorvane::Disk
