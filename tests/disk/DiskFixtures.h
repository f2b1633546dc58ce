#pragma once

// Fixtures shared by the disk tests: volumes of known files, a resource-folder guard, a plain
// bit-by-bit MFM reference, and access to one side's cells inside an HFE file.

#include "core/Bytes.h"
#include "core/Resources.h"
#include "disk/Fat.h"

#include <cstdint>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

namespace quorvane::test {

inline constexpr std::size_t standardImageBytes = 1474560;
inline constexpr std::size_t extendedImageBytes = 4423680;

// Bytes of a given size whose content differs per seed, so misplaced clusters show.
inline Bytes patterned(std::size_t size, unsigned seed) {
    std::mt19937 random(seed);
    Bytes bytes(size);
    for (auto& b : bytes) b = static_cast<std::uint8_t>(random());
    return bytes;
}

// A program and a few samples of assorted sizes: one cluster, exact clusters, several clusters.
inline std::vector<Disk::VolumeFile> sampleFiles() {
    return {
        {"P0000001.PGM", patterned(10756, 1)}, {"S0000101.SND", patterned(42, 2)}, {"S0000102.SND", patterned(2048, 3)},
        {"S0000103.SND", patterned(70001, 4)}, {"9.SND", patterned(513, 5)},
    };
}

// Points the resource lookup at a folder of the test's own and puts it back afterwards.
class ResourceFolder {
public:
    explicit ResourceFolder(const std::filesystem::path& folder) { setResourceFolder(folder); }
    ~ResourceFolder() { setResourceFolder(QUORVANE_RESOURCES_DIR); }
    ResourceFolder(const ResourceFolder&) = delete;
    ResourceFolder& operator=(const ResourceFolder&) = delete;
};

inline std::uint8_t reverseBits(std::uint8_t value) {
    std::uint8_t result = 0;
    for (int bit = 0; bit < 8; ++bit) result = static_cast<std::uint8_t>(result | (((value >> bit) & 1) << (7 - bit)));
    return result;
}

// Encodes MFM cells one bit at a time, clock before data, and stores them bit-reversed: the plain
// reading of the track format that the table-driven encoder must match.
class ReferenceCells {
public:
    explicit ReferenceCells(unsigned previous = 0) : previous_(previous) {}
    void byte(std::uint8_t value) {
        unsigned word = 0;
        for (int bit = 7; bit >= 0; --bit) {
            const unsigned data = (value >> bit) & 1u;
            word = word << 2 | (previous_ == 0 && data == 0 ? 2u : 0u) | data;
            previous_ = data;
        }
        word16(word);
    }
    void repeat(std::uint8_t value, std::size_t count) {
        for (std::size_t i = 0; i < count; ++i) byte(value);
    }
    void bytes(const Bytes& values) {
        for (std::uint8_t v : values) byte(v);
    }
    void marks(unsigned word, unsigned lastData) {
        for (int i = 0; i < 3; ++i) word16(word);
        previous_ = lastData;
    }
    Bytes stored;

private:
    void word16(unsigned word) {
        stored.push_back(reverseBits(static_cast<std::uint8_t>(word >> 8)));
        stored.push_back(reverseBits(static_cast<std::uint8_t>(word & 0xFF)));
    }
    unsigned previous_;
};

// Where the 512 bytes of a sector's data field start, in stored bytes from the start of a side.
inline std::size_t dataFieldAt(std::size_t sector) { return 292 + (sector - 1) * 1316 + 120; }
// Where a sector's ID field (its FE byte) starts.
inline std::size_t idFieldAt(std::size_t sector) { return 292 + (sector - 1) * 1316 + 30; }
// Where a sector's fields (sync before the ID) start.
inline std::size_t sectorAt(std::size_t sector) { return 292 + (sector - 1) * 1316; }

// The data byte of the stored cell word at p: data cells only, read bit by bit.
inline std::uint8_t decodeStored(const Bytes& side, std::size_t p) {
    const unsigned word = static_cast<unsigned>(reverseBits(side[p])) << 8 | reverseBits(side[p + 1]);
    unsigned value = 0;
    for (int bit = 14; bit >= 0; bit -= 2) value = value << 1 | ((word >> bit) & 1u);
    return static_cast<std::uint8_t>(value);
}

inline Bytes decodeStored(const Bytes& side, std::size_t p, std::size_t count) {
    Bytes out;
    for (std::size_t i = 0; i < count; ++i) out.push_back(decodeStored(side, p + 2 * i));
    return out;
}

// The file offset of stored byte j of side `head` of a cylinder, found through the track list.
inline std::size_t cellOffset(const Bytes& hfe, std::size_t cylinder, std::size_t head, std::size_t j) {
    const std::size_t list = u16(hfe, 18) * 512;
    const std::size_t trackStart = u16(hfe, list + 4 * cylinder) * 512;
    return trackStart + j / 256 * 512 + head * 256 + j % 256;
}

inline Bytes sideOf(const Bytes& hfe, std::size_t cylinder, std::size_t head) {
    Bytes side(25004);
    for (std::size_t j = 0; j < side.size(); ++j) side[j] = hfe[cellOffset(hfe, cylinder, head, j)];
    return side;
}

inline void putSide(Bytes& hfe, std::size_t cylinder, std::size_t head, const Bytes& side) {
    for (std::size_t j = 0; j < side.size(); ++j) hfe[cellOffset(hfe, cylinder, head, j)] = side[j];
}

}  // namespace quorvane::test
