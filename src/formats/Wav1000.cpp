#include "formats/Wav1000.h"

#include "core/Failure.h"
#include "core/Layouts.h"
#include "formats/Snd.h"
#include "formats/Wav.h"

#include <algorithm>
#include <string_view>

namespace quorvane::Formats {

namespace {

constexpr auto wavHeaderBytes = static_cast<std::int64_t>(Layout::Wav::headerBytes);
constexpr auto samplerChunkBytes = static_cast<std::int64_t>(Layout::Wav::samplerChunkBytes);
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
    const std::int64_t n = u32(rendered, Layout::Snd::framesAt);
    // The readers guarantee start < end ≤ frames; anything else cannot become a valid file.
    require(sound.start >= 0 && sound.start < sound.end && sound.end <= n, "Invalid MPC WAV size.");
    const std::int64_t frames = sound.end - sound.start;
    const std::int64_t dataBytes = 2 * frames * channels;
    const std::int64_t total = wavHeaderBytes + dataBytes + (sound.loop ? samplerChunkBytes : 0);

    // Built at its final size; fields the table leaves out stay zero.
    Bytes out(static_cast<std::size_t>(total), 0);
    putWavHeader(out, channels, outputRate, dataBytes);

    // The rendered audio is channel-planar; the WAV interleaves one frame of every channel.
    std::uint8_t* at = out.data() + wavHeaderBytes;
    const std::uint8_t* planar = rendered.data() + Layout::Snd::headerBytes;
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
        const std::size_t body = chunk + Layout::Wav::chunkHeaderBytes;
        putText(out, "smpl", chunk);
        put(out, samplerChunkBytes - static_cast<std::int64_t>(Layout::Wav::chunkHeaderBytes), chunk + 4, 4);
        put(out, samplePeriod, body + Layout::Wav::samplePeriodAt, 4);
        put(out, unityNote, body + Layout::Wav::unityNoteAt, 4);
        // One sample loop, forward (type 0), endless (play count 0).
        put(out, 1, body + Layout::Wav::loopCountAt, 4);
        put(out, sound.loopStart - sound.start, body + Layout::Wav::loopStartAt, 4);
        put(out, frames - 1, body + Layout::Wav::loopEndAt, 4);  // the last frame of the file, inclusive
    }
    const std::int64_t written = at - out.data() + (sound.loop ? samplerChunkBytes : 0);
    require(written == total && static_cast<std::int64_t>(out.size()) == total, "Invalid MPC WAV size.");
    return out;
}

}  // namespace quorvane::Formats
