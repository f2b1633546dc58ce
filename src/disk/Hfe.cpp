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

// Writes one side into `side` (sideBytes long).
void buildTrack(std::span<std::uint8_t> side, std::span<const std::uint8_t> raw, std::size_t cylinder, std::size_t head,
                cells::Unit unit) {
    CellWriter out(side, unit);
    const std::uint16_t idPrefixCrc = cells::crcUpdate(0xFFFF, idPrefix, unit);
    const std::uint16_t dataPrefixCrc = cells::crcUpdate(0xFFFF, dataPrefix, unit);
    out.repeat(gapByte, 80);  // gap 4a
    out.repeat(0x00, 12);
    out.sync(indexMarkCells, 0);
    out.byte(indexMark);
    out.repeat(gapByte, 50);  // gap 1
    for (std::size_t sector = 1; sector <= sectorsPerTrack; ++sector) {
        const std::uint8_t id[] = {static_cast<std::uint8_t>(cylinder), static_cast<std::uint8_t>(head),
                                   static_cast<std::uint8_t>(sector), sizeCode512};
        out.repeat(0x00, 12);
        out.sync(addressMarkCells, 1);
        out.byte(idMark);
        out.bytes(id);
        out.bytes(crcBytes(cells::crcUpdate(idPrefixCrc, id, unit)));
        out.repeat(gapByte, 22);  // gap 2

        const auto data =
            raw.subspan(((cylinder * 2 + head) * sectorsPerTrack + sector - 1) * sectorBytes, sectorBytes);
        out.repeat(0x00, 12);
        out.sync(addressMarkCells, 1);
        out.byte(dataMark);
        out.bytes(data);
        out.bytes(crcBytes(cells::crcUpdate(dataPrefixCrc, data, unit)));
        out.repeat(gapByte, 84);  // gap 3
    }
    out.repeat(gapByte, (sideBytes - out.size()) / 2);  // gap 4b fills the side
    assert(out.size() == sideBytes);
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

// Writes one cylinder's blocks (cylinderBytes) to `out`: block k holds bytes 256k… of side 0,
// then the same range of side 1; the last block's halves end in zeros. `sides` is scratch of
// 2 × sideBytes.
void writeCylinder(std::span<const std::uint8_t> raw, std::size_t cylinder, std::uint8_t* out,
                   std::span<std::uint8_t> sides, cells::Unit unit) {
    const std::span<std::uint8_t> side0 = sides.first(sideBytes), side1 = sides.subspan(sideBytes, sideBytes);
    buildTrack(side0, raw, cylinder, 0, unit);
    buildTrack(side1, raw, cylinder, 1, unit);
    std::size_t from = 0;
    for (; from + halfBlockBytes <= sideBytes; from += halfBlockBytes, out += blockBytes) {
        std::memcpy(out, side0.data() + from, halfBlockBytes);
        std::memcpy(out + halfBlockBytes, side1.data() + from, halfBlockBytes);
    }
    const std::size_t rest = sideBytes - from;
    for (const std::span<std::uint8_t> side : {side0, side1}) {
        std::memcpy(out, side.data() + from, rest);
        std::memset(out + rest, 0, halfBlockBytes - rest);
        out += halfBlockBytes;
    }
}

}  // namespace

HfeImage::HfeImage(std::span<const std::uint8_t> raw, bool extended)
    : raw_(raw), cylinders_(extended ? extendedCylinders : standardCylinders) {
    require(raw.size() == (extended ? Layout::extendedFloppy : Layout::standardFloppy).imageBytes,
            "Invalid raw image size.");
    head_ = fileHead(extended, cylinders_);
}

std::size_t HfeImage::cylinderBytes() { return Disk::cylinderBytes; }

void HfeImage::read(std::size_t offset, std::span<std::uint8_t> into) const {
    require(offset <= size() && into.size() <= size() - offset, "Invalid HFE range.");
    if (offset < head_.size()) {
        const std::size_t n = std::min(into.size(), head_.size() - offset);
        std::memcpy(into.data(), head_.data() + offset, n);
        into = into.subspan(n);
        offset += n;
    }
    if (into.empty()) return;
    const cells::Unit unit = cells::best();
    Bytes sides(2 * sideBytes);
    Bytes part;
    while (!into.empty()) {
        const std::size_t cylinder = (offset - head_.size()) / Disk::cylinderBytes;
        const std::size_t within = (offset - head_.size()) % Disk::cylinderBytes;
        const std::size_t n = std::min(into.size(), Disk::cylinderBytes - within);
        if (n == Disk::cylinderBytes) {
            writeCylinder(raw_, cylinder, into.data(), sides, unit);
        } else {
            part.resize(Disk::cylinderBytes);
            writeCylinder(raw_, cylinder, part.data(), sides, unit);
            std::memcpy(into.data(), part.data() + within, n);
        }
        into = into.subspan(n);
        offset += n;
    }
}

Bytes hfe(std::span<const std::uint8_t> raw, bool extended, const Cancelled& cancelled) {
    require(raw.size() == (extended ? Layout::extendedFloppy : Layout::standardFloppy).imageBytes,
            "Invalid raw image size.");
    const std::size_t cylinders = extended ? extendedCylinders : standardCylinders;
    Bytes file = extended ? headerTemplate() : standardHeader();

    const std::size_t listStart = file.size();
    const std::size_t listBytes = (cylinders * 4 + blockBytes - 1) / blockBytes * blockBytes;
    const std::size_t firstTrackBlock = listBytes / blockBytes + 1;
    const std::size_t tracksStart = listStart + listBytes;
    file.reserve(tracksStart + cylinders * cylinderBytes);
    file.resize(tracksStart, 0);
    for (std::size_t cylinder = 0; cylinder < cylinders; ++cylinder) {
        put(file, static_cast<std::int64_t>(cylinder * blocksPerCylinder + firstTrackBlock), listStart + 4 * cylinder,
            2);
        put(file, 2 * sideBytes, listStart + 4 * cylinder + 2, 2);
    }

    // Block k holds bytes 256k… of side 0, then the same range of side 1; the last block's halves
    // end in zeros. The file is appended to half by half into its reserved space, so no byte of
    // it is cleared first only to be overwritten.
    const cells::Unit unit = cells::best();
    Bytes sides[2] = {Bytes(sideBytes), Bytes(sideBytes)};
    const std::array<std::uint8_t, halfBlockBytes> zeros{};
    const auto append = [&file](const std::uint8_t* from, std::size_t count) {
        file.insert(file.end(), from, from + count);
    };
    for (std::size_t cylinder = 0; cylinder < cylinders; ++cylinder) {
        checkCancelled(cancelled);
        for (std::size_t head = 0; head < 2; ++head) buildTrack(sides[head], raw, cylinder, head, unit);
        std::size_t from = 0;
        for (; from + halfBlockBytes <= sideBytes; from += halfBlockBytes) {
            append(sides[0].data() + from, halfBlockBytes);
            append(sides[1].data() + from, halfBlockBytes);
        }
        for (const Bytes& side : sides) {
            append(side.data() + from, sideBytes - from);
            append(zeros.data(), halfBlockBytes - (sideBytes - from));
        }
    }
    return file;
}

}  // namespace quorvane::Disk
