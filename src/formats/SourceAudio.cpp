/*
 * Loads the audio range of a scanned source WAV and decodes single samples from it. The
 * constructor does all the checking: load() compares the digest first, then the scanned format,
 * channel count and frame count are tested against the bytes kept. at() relies on those checks and
 * tests no bounds itself.
 */
#include "formats/SourceAudio.h"

#include "core/Digest.h"
#include "core/Failure.h"

namespace quorvane::Formats {

namespace {

constexpr const char* sourceChanged = "Source changed. Choose the expansion folder again.";

LoadedFile load(const Wave& wave, const Cancelled& cancelled) {
    // Checked before the casts below, which would turn a negative value into a huge unsigned one.
    require(wave.offset >= 0 && wave.length >= 0, sourceChanged);
    Sha256 hash;
    LoadedFile file(
        wave.url, [&hash](std::span<const std::uint8_t> piece) { hash.update(piece); },
        {static_cast<std::uint64_t>(wave.offset), static_cast<std::uint64_t>(wave.length)}, cancelled);
    require(hash.finish() == wave.sourceHash, sourceChanged);
    return file;
}

}  // namespace

SampleFormat sampleFormat(const Wave& wave) {
    if (wave.encoding == 3 && wave.bits == 32) return SampleFormat::float32;
    if (wave.encoding != 1) return SampleFormat::unknown;
    switch (wave.bits) {
        case 16:
            return SampleFormat::pcm16;
        case 24:
            return SampleFormat::pcm24;
        case 32:
            return SampleFormat::pcm32;
        default:
            return SampleFormat::unknown;
    }
}

double sampleAt(const std::uint8_t* p, SampleFormat format) {
    switch (format) {
        case SampleFormat::pcm16:
            return Pcm16::at(p);
        case SampleFormat::pcm24:
            return Pcm24::at(p);
        case SampleFormat::pcm32:
            return Pcm32::at(p);
        case SampleFormat::float32:
            return Float32::at(p);
        case SampleFormat::unknown:
            break;
    }
    return 0.0;
}

SourceAudio::SourceAudio(const Wave& wave, const Cancelled& cancelled)
    : file_(load(wave, cancelled)),
      format_(sampleFormat(wave)),
      blockAlign_(static_cast<std::int64_t>(wave.channels) * (wave.bits / 8)),
      bytesPerSample_(wave.bits / 8) {
    const auto size = static_cast<std::int64_t>(file_.bytes().size());
    // The order matters: a known format and one or two channels make blockAlign_ non-zero before
    // it divides. Only whole frames count, so 10 bytes of 16-bit stereo hold 2 frames and a
    // scanned count of 3 is refused.
    require(format_ != SampleFormat::unknown && (wave.channels == 1 || wave.channels == 2) && wave.sourceFrames >= 1 &&
                wave.sourceFrames <= size / blockAlign_,
            sourceChanged);
}

double SourceAudio::at(std::int64_t frame, int ch) const {
    // In 24-bit stereo a frame takes 6 bytes, so channel 1 of frame 10 starts at byte 10 * 6 + 3 =
    // 63.
    return sampleAt(data() + frame * blockAlign_ + ch * bytesPerSample_, format_);
}

}  // namespace quorvane::Formats
