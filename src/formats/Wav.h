#pragma once

#include "core/Bytes.h"

#include <cstdint>
#include <span>
#include <vector>

namespace quorvane::Formats {

// A 16-bit PCM WAV file of interleaved samples at `rate` frames per second, with no other chunk.
Bytes wav(std::span<const std::int16_t> samples, int channels, int rate);

// Fills in the RIFF header, the "fmt " chunk of 16-bit PCM and the "data" chunk's header of a WAV
// file built at its final size: `dataBytes` of audio from Layout::Wav::headerBytes on, and whatever
// chunks follow the audio up to out.size().
void putWavHeader(Bytes& out, std::int64_t channels, std::int64_t rate, std::int64_t dataBytes);

// A 16-bit PCM WAV file read back, as wav() and wav1000() write it.
struct WavFile {
    int channels = 1;
    std::int64_t rate = 0;
    std::vector<std::int16_t> samples;  // interleaved
    // The first loop of a "smpl" chunk, when there is one.
    bool loop = false;
    std::int64_t loopStart = 0;
    std::int64_t loopEnd = 0;  // inclusive, as the chunk stores it

    std::int64_t frames() const { return static_cast<std::int64_t>(samples.size()) / channels; }
    std::int16_t at(int ch, std::int64_t frame) const {
        return samples[static_cast<std::size_t>(frame * channels + ch)];
    }

    bool operator==(const WavFile&) const = default;
};

// Reads a RIFF WAVE file of 16-bit integer PCM, mono or stereo, walking its chunks in any order.
// Throws Failure("Unreadable sample file.") for anything else, for a chunk that runs past the end,
// no audio, or a loop outside it.
WavFile readWav(std::span<const std::uint8_t> file);

}  // namespace quorvane::Formats
