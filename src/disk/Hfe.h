#pragma once

#include "core/Bytes.h"
#include "core/Cancellation.h"
#include "disk/Cells.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

namespace quorvane::Disk {

namespace detail {
constexpr std::array<std::uint8_t, 256> makeReversed() {
    std::array<std::uint8_t, 256> table{};
    for (unsigned i = 0; i < 256; ++i) {
        unsigned value = 0;
        for (unsigned bit = 0; bit < 8; ++bit) value |= ((i >> bit) & 1u) << (7 - bit);
        table[i] = static_cast<std::uint8_t>(value);
    }
    return table;
}
}  // namespace detail

// Entry i is i with its 8 bits in reverse order. HFE files store the first bit cell of each byte
// in bit 0, the reverse of the order in which cells are encoded. Built at compile time, so it is
// ready and read-only in every thread.
inline constexpr std::array<std::uint8_t, 256> reversed = detail::makeReversed();

// Bytes of one side of one cylinder as stored in an HFE file (MFM cells, bit-reversed).
inline constexpr std::size_t sideBytes = 25004;

// The floppy CRC-16 of the bytes (polynomial 0x1021, start 0xFFFF, no reflection, no final XOR),
// high byte first. Address-mark CRCs include the three A1 bytes and the mark byte.
std::array<std::uint8_t, 2> crc(std::span<const std::uint8_t> bytes);

// The 25,004 stored bytes of one side (head 0 or 1) of one cylinder of the raw sector image: an
// IBM-style high-density track of 18 sectors of 512 bytes, MFM-encoded and bit-reversed for the
// HFE file. Throws Failure("Invalid raw image size.") when the image does not hold that cylinder.
Bytes track(std::span<const std::uint8_t> raw, std::size_t cylinder, std::size_t head);

// The HFE file (revision 0, two sides, MFM) of a raw FAT12 volume image: 80 cylinders for the
// 1,474,560-byte form (4,015,104 bytes), 240 cylinders for the 4,423,680-byte `extended` form
// (12,043,776 bytes, header from the resource "hfe442-header.bin"). Polls `cancelled` once per
// cylinder. Throws Failure("Invalid raw image size.", "Missing HFE header.", "Invalid HFE
// header." or "Cancelled."); a header that cannot be read throws the system's error unchanged.
Bytes hfe(std::span<const std::uint8_t> raw, bool extended, const Cancelled& cancelled);

// The same HFE file, produced on request a range at a time, so that the whole of it need never be
// held: `read` encodes the cylinders a range covers, and gives exactly the bytes hfe() would.
// Keeps `raw`, which must outlive it, by reference. Throws as hfe() does on construction.
class HfeImage {
public:
    HfeImage(std::span<const std::uint8_t> raw, bool extended);

    std::size_t size() const { return head_.size() + cylinders_ * cylinderBytes(); }
    // Where the first cylinder starts: every cylinder after it takes cylinderBytes().
    std::size_t tracksStart() const { return head_.size(); }
    // Writes bytes [offset, offset + into.size()) of the file, which must lie within size().
    void read(std::size_t offset, std::span<std::uint8_t> into) const;

    // Both sides of one cylinder as the file stores them.
    static std::size_t cylinderBytes();

private:
    friend Bytes hfe(std::span<const std::uint8_t> raw, bool extended, const Cancelled& cancelled);

    // Writes cylinder `number`'s blocks, cylinderBytes() of them, to `out`.
    void cylinder(std::size_t number, std::uint8_t* out) const;

    std::span<const std::uint8_t> raw_;
    std::size_t cylinders_;
    cells::Unit unit_;
    Bytes head_;   // the header block and the track list
    Bytes first_;  // the first cylinder's blocks, the ground every cylinder is written on
};

}  // namespace quorvane::Disk
