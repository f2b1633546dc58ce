#include "formats/Wav1000.h"

#include "core/Failure.h"
#include "formats/Snd.h"

#include <algorithm>
#include <string_view>

namespace quorvane::Formats {

namespace {

constexpr std::size_t sndHeaderBytes = 42;
constexpr std::size_t sndFramesAt = 30;
constexpr std::int64_t wavHeaderBytes = 44;
constexpr std::int64_t samplerChunkBytes = 68;
constexpr std::int64_t outputRate = 44100;
// Frames between two cancellation polls, counted on the absolute frame index.
constexpr std::int64_t pollFrames = 16384;
// Nanoseconds per frame at 44.1 kHz, rounded.
constexpr std::int64_t samplePeriod = 22676;
constexpr std::int64_t unityNote = 60;

void putText(Bytes& out, std::string_view text, std::size_t at) {
    std::copy(text.begin(), text.end(), out.begin() + static_cast<std::ptrdiff_t>(at));
}

}  // namespace

Bytes wav1000(const Sound& sound, bool mono, const Cancelled& cancelled) {
    const Bytes rendered = snd(sound, mono, 0, cancelled);
    const std::int64_t channels = mono ? 1 : sound.wave.channels;
    const std::int64_t n = u32(rendered, sndFramesAt);
    // The readers guarantee start < end ≤ frames; anything else cannot become a valid file.
    require(sound.start >= 0 && sound.start < sound.end && sound.end <= n, "Invalid MPC WAV size.");
    const std::int64_t frames = sound.end - sound.start;
    const std::int64_t dataBytes = 2 * frames * channels;
    const std::int64_t total = wavHeaderBytes + dataBytes + (sound.loop ? samplerChunkBytes : 0);

    // Built at its final size; fields the table leaves out stay zero.
    Bytes out(static_cast<std::size_t>(total), 0);
    putText(out, "RIFF", 0);
    put(out, total - 8, 4, 4);
    putText(out, "WAVEfmt ", 8);
    put(out, 16, 16, 4);
    put(out, 1, 20, 2);  // integer PCM
    put(out, channels, 22, 2);
    put(out, outputRate, 24, 4);
    put(out, outputRate * 2 * channels, 28, 4);
    put(out, 2 * channels, 32, 2);
    put(out, 16, 34, 2);
    putText(out, "data", 36);
    put(out, dataBytes, 40, 4);

    // The rendered audio is channel-planar; the WAV interleaves one frame of every channel.
    std::uint8_t* at = out.data() + wavHeaderBytes;
    const std::uint8_t* planar = rendered.data() + sndHeaderBytes;
    for (std::int64_t i = sound.start; i < sound.end; ++i) {
        if (i % pollFrames == 0) checkCancelled(cancelled);
        for (std::int64_t ch = 0; ch < channels; ++ch, at += 2) {
            const std::uint8_t* sample = planar + 2 * (ch * n + i);
            at[0] = sample[0];
            at[1] = sample[1];
        }
    }

    if (sound.loop) {
        const auto chunk = static_cast<std::size_t>(wavHeaderBytes + dataBytes);
        putText(out, "smpl", chunk);
        put(out, samplerChunkBytes - 8, chunk + 4, 4);
        put(out, samplePeriod, chunk + 16, 4);
        put(out, unityNote, chunk + 20, 4);
        put(out, 1, chunk + 36, 4);  // one sample loop, forward (type 0 at 48), endless (count 0 at 64)
        put(out, sound.loopStart - sound.start, chunk + 52, 4);
        put(out, frames - 1, chunk + 56, 4);  // the last frame of the file, inclusive
    }
    const std::int64_t written = at - out.data() + (sound.loop ? samplerChunkBytes : 0);
    require(written == total && static_cast<std::int64_t>(out.size()) == total, "Invalid MPC WAV size.");
    return out;
}

}  // namespace quorvane::Formats
