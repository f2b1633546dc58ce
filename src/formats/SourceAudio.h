#pragma once

#include "core/Cancellation.h"
#include "core/Files.h"
#include "core/Records.h"

#include <bit>
#include <cstdint>
#include <span>

// The audio of a scanned source WAV file as the renderers and the audition read it.
namespace quorvane::Formats {

// Source sample decoders: one sample at `p` in 16-bit units, so full scale is ±32768 for every
// format the reader accepts.
struct Pcm16 {
    static constexpr int bytes = 2;
    static double at(const std::uint8_t* p) { return static_cast<std::int16_t>(p[0] | p[1] << 8); }
};
struct Pcm24 {
    static constexpr int bytes = 3;
    static double at(const std::uint8_t* p) {
        const std::int32_t pattern = p[0] | p[1] << 8 | p[2] << 16;
        return static_cast<double>((pattern ^ 0x800000) - 0x800000) / 256.0;
    }
};
struct Pcm32 {
    static constexpr int bytes = 4;
    static std::uint32_t pattern(const std::uint8_t* p) {
        return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
               static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
    }
    static double at(const std::uint8_t* p) {
        return static_cast<double>(std::bit_cast<std::int32_t>(pattern(p))) / 65536.0;
    }
};
struct Float32 {
    static constexpr int bytes = 4;
    static double at(const std::uint8_t* p) {
        return static_cast<double>(std::bit_cast<float>(Pcm32::pattern(p))) * 32768.0;
    }
};

enum class SampleFormat { pcm16, pcm24, pcm32, float32, unknown };

// The decoder a scanned source needs, unknown for an encoding and depth the renderers do not read.
SampleFormat sampleFormat(const Wave& wave);

// One sample at `p` in a known format, in 16-bit units.
double sampleAt(const std::uint8_t* p, SampleFormat format);

// The source's audio read into memory: every byte of the file is hashed as it arrives, but only
// the audio is kept, since other chunks may be gigabytes of nothing. Read, not mapped: a source
// truncated by another program while it is rendered must not crash the process; its digest then
// tells that it changed. Throws Failure("Source changed. Choose the expansion folder again.") when
// the file is no longer the scanned one or the scanned description does not fit it (decoding would
// read past its end), Failure("Cancelled."), or the platform's error when it cannot be read.
class SourceAudio {
public:
    explicit SourceAudio(const Wave& wave, const Cancelled& cancelled = {});

    SampleFormat format() const { return format_; }
    // Bytes of one frame of all channels.
    std::int64_t blockAlign() const { return blockAlign_; }
    // The first byte of the audio; wave.sourceFrames frames follow it.
    const std::uint8_t* data() const { return file_.bytes().data(); }
    // Channel `ch` of source frame `frame`, in 16-bit units.
    double at(std::int64_t frame, int ch) const;

private:
    LoadedFile file_;
    SampleFormat format_;
    std::int64_t blockAlign_;
    int bytesPerSample_;
};

}  // namespace quorvane::Formats
