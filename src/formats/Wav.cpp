/*
 * Builds and parses 16-bit PCM WAV files in memory. Writing allocates the whole buffer first, then
 * putWavHeader() fills in the header fields and wav() puts the samples behind them. readWav()
 * walks the chunks noting only where the useful ones lie, and decodes them after the walk, so
 * their order in the file does not matter.
 */
#include "formats/Wav.h"

#include "core/Failure.h"
#include "core/Layouts.h"

#include <algorithm>
#include <optional>
#include <string_view>

namespace quorvane::Formats {

namespace {

constexpr const char* unreadable = "Unreadable sample file.";

// Does not grow `out`, which must already reach at + text.size().
void putText(Bytes& out, std::string_view text, std::size_t at) {
    std::copy(text.begin(), text.end(), out.begin() + static_cast<std::ptrdiff_t>(at));
}

// False when the text would run past the end, so a file too short for its signature is refused
// without reading beyond it.
bool textAt(std::span<const std::uint8_t> bytes, std::size_t at, std::string_view text) {
    return at + text.size() <= bytes.size() &&
           std::equal(text.begin(), text.end(), bytes.begin() + static_cast<std::ptrdiff_t>(at));
}

}  // namespace

void putWavHeader(Bytes& out, std::int64_t channels, std::int64_t rate, std::int64_t dataBytes) {
    using namespace Layout::Wav;
    putText(out, "RIFF", 0);
    // The RIFF size leaves out its own tag and size field but counts chunks after the audio, which
    // is why `out` must already have its final length.
    put(out, static_cast<std::int64_t>(out.size()) - static_cast<std::int64_t>(chunkHeaderBytes), 4, 4);
    putText(out, "WAVEfmt ", 8);
    put(out, static_cast<std::int64_t>(fmtBytes), fmtAt - 4, 4);
    put(out, 1, fmtAt + encodingAt, 2);  // integer PCM
    put(out, channels, fmtAt + channelsAt, 2);
    put(out, rate, fmtAt + rateAt, 4);
    // Two bytes per sample: 44,100 Hz stereo gives 44100 * 2 * 2 = 176,400 bytes per second.
    put(out, rate * 2 * channels, fmtAt + byteRateAt, 4);
    put(out, 2 * channels, fmtAt + blockAlignAt, 2);
    put(out, 16, fmtAt + bitsAt, 2);
    putText(out, "data", dataSizeAt - 4);
    put(out, dataBytes, dataSizeAt, 4);
}

Bytes wav(std::span<const std::int16_t> samples, int channels, int rate) {
    const std::size_t dataBytes = 2 * samples.size();
    // Built at its final size, the header fields then put in place.
    Bytes out(Layout::Wav::headerBytes + dataBytes, 0);
    putWavHeader(out, channels, rate, static_cast<std::int64_t>(dataBytes));
    for (std::size_t i = 0; i < samples.size(); ++i) put(out, samples[i], Layout::Wav::headerBytes + 2 * i, 2);
    return out;
}

WavFile readWav(std::span<const std::uint8_t> file) {
    using namespace Layout::Wav;
    require(textAt(file, 0, "RIFF") && textAt(file, 8, "WAVE"), unreadable);
    std::optional<std::size_t> format, data, sampler;
    std::size_t dataBytes = 0;
    for (std::size_t at = riffHeaderBytes; at + chunkHeaderBytes <= file.size();) {
        const std::size_t size = u32(file, at + 4);
        const std::size_t body = at + chunkHeaderBytes;
        // The loop condition keeps body within the file, so this subtraction cannot wrap.
        require(size <= file.size() - body, unreadable);
        // A "fmt " or "smpl" chunk too short for the fields read later is passed over; of several
        // usable ones the last counts.
        if (textAt(file, at, "fmt ") && size >= fmtBytes) format = body;
        if (textAt(file, at, "data")) {
            data = body;
            dataBytes = size;
        }
        if (textAt(file, at, "smpl") && size >= samplerFirstLoopBytes) sampler = body;
        // An odd-sized chunk is followed by a pad byte: a 5-byte body at 20 puts the next chunk at
        // 26.
        at = body + size + size % 2;
    }
    require(format && data && u16(file, *format + encodingAt) == 1 && u16(file, *format + bitsAt) == 16, unreadable);
    WavFile wav;
    wav.channels = static_cast<int>(u16(file, *format + channelsAt));
    require(wav.channels == 1 || wav.channels == 2, unreadable);
    wav.rate = u32(file, *format + rateAt);
    // Rounds down: 10 bytes of stereo make 2 frames and the last 2 bytes are dropped.
    const std::size_t frames = dataBytes / (2 * static_cast<std::size_t>(wav.channels));
    require(frames >= 1, unreadable);
    if (sampler && u32(file, *sampler + loopCountAt) >= 1) {
        wav.loop = true;
        wav.loopStart = u32(file, *sampler + loopStartAt);
        wav.loopEnd = u32(file, *sampler + loopEndAt);
        // The end is inclusive, so with 100 frames 99 is the highest one accepted.
        require(wav.loopStart <= wav.loopEnd && wav.loopEnd < static_cast<std::int64_t>(frames), unreadable);
    }
    wav.samples.resize(frames * static_cast<std::size_t>(wav.channels));
    for (std::size_t i = 0; i < wav.samples.size(); ++i) {
        // The cast restores the sign: 0xFFFF becomes -1.
        wav.samples[i] = static_cast<std::int16_t>(u16(file, *data + 2 * i));
    }
    return wav;
}

}  // namespace quorvane::Formats
