#pragma once

// The layout shared by the HFE writer and its read-back: HFE blocks, and the sectors and address
// marks of an IBM-style high-density track.

#include <array>
#include <cstddef>
#include <cstdint>

namespace quorvane::Disk::track_format {

inline constexpr std::size_t blockBytes = 512;      // HFE file unit
inline constexpr std::size_t halfBlockBytes = 256;  // one side's share of a track block
inline constexpr std::size_t sectorBytes = 512;
inline constexpr std::size_t sectorsPerTrack = 18;
inline constexpr std::uint8_t idMark = 0xFE;
inline constexpr std::uint8_t dataMark = 0xFB;
inline constexpr std::uint8_t sizeCode512 = 2;  // the ID's size code for 512-byte sectors
// The CRC of every field starts with the three A1 bytes and the field's mark byte.
inline constexpr std::array<std::uint8_t, 4> idPrefix = {0xA1, 0xA1, 0xA1, idMark};
inline constexpr std::array<std::uint8_t, 4> dataPrefix = {0xA1, 0xA1, 0xA1, dataMark};

}  // namespace quorvane::Disk::track_format
