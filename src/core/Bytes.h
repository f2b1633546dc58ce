#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace quorvane {

// The growable buffer every file is built in.
using Bytes = std::vector<std::uint8_t>;

// Little-endian reads. The caller has checked that the bytes exist.
inline std::uint32_t u16(std::span<const std::uint8_t> bytes, std::size_t at) {
    return static_cast<std::uint32_t>(bytes[at]) | static_cast<std::uint32_t>(bytes[at + 1]) << 8;
}
inline std::uint32_t u32(std::span<const std::uint8_t> bytes, std::size_t at) {
    return static_cast<std::uint32_t>(bytes[at]) | static_cast<std::uint32_t>(bytes[at + 1]) << 8 |
           static_cast<std::uint32_t>(bytes[at + 2]) << 16 | static_cast<std::uint32_t>(bytes[at + 3]) << 24;
}

// Overwrites `count` existing bytes from `at` with the low-order bytes of `value`, least
// significant first, in two's complement; bytes beyond the eighth repeat the sign.
inline void put(std::span<std::uint8_t> bytes, std::int64_t value, std::size_t at, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) {
        const std::int64_t shifted = i < 8 ? value >> (8 * i) : (value < 0 ? -1 : 0);
        bytes[at + i] = static_cast<std::uint8_t>(shifted & 0xFF);
    }
}

// Appends `count` bytes holding `value` little-endian: add(x) a 16-bit value, add(x, 4) a 32-bit one.
inline void add(Bytes& bytes, std::int64_t value, std::size_t count = 2) {
    const std::size_t at = bytes.size();
    bytes.resize(at + count);
    put(bytes, value, at, count);
}

}  // namespace quorvane
