#pragma once

#include "core/Bytes.h"

#include <cstdint>
#include <string>
#include <vector>

namespace quorvane::test {

// The layout of a RIFF/WAVE file to build in memory: `fmt ` then `data`, with extra chunks before
// the data.
struct WavLayout {
    std::uint16_t formatTag = 1;
    std::uint16_t channels = 1;
    std::uint32_t sampleRate = 44100;
    std::uint16_t bits = 16;
    Bytes data;                       // the raw audio bytes
    std::vector<Bytes> chunksBefore;  // complete chunks placed between fmt and data
};

// The file of `layout`, built in memory.
Bytes wavBytes(const WavLayout& layout);

// A complete chunk: identifier, size and body, with the pad byte when the body is odd.
Bytes chunk(const std::string& id, const Bytes& body);

// Interleaved 16-bit samples as little-endian bytes.
Bytes pcm16(const std::vector<std::int16_t>& samples);

// Interleaved 32-bit float samples as little-endian bytes.
Bytes float32(const std::vector<float>& samples);

}  // namespace quorvane::test
