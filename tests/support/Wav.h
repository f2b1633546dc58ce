#pragma once

#include "core/Bytes.h"

#include <cstdint>
#include <string>
#include <vector>

namespace quorvane::test {

// A RIFF/WAVE file built in memory: `fmt ` then `data`, with extra chunks before the data.
struct WavSpec {
    std::uint16_t formatTag = 1;
    std::uint16_t channels = 1;
    std::uint32_t sampleRate = 44100;
    std::uint16_t bits = 16;
    Bytes data;                       // the raw audio bytes
    std::vector<Bytes> chunksBefore;  // complete chunks placed between fmt and data
};

Bytes wavBytes(const WavSpec& spec);

// A complete chunk: identifier, size and body, with the pad byte when the body is odd.
Bytes chunk(const std::string& id, const Bytes& body);

// Interleaved 16-bit samples as little-endian bytes.
Bytes pcm16(const std::vector<std::int16_t>& samples);

// Interleaved 32-bit float samples as little-endian bytes.
Bytes float32(const std::vector<float>& samples);

}  // namespace quorvane::test
