#include "formats/Snd.h"

#include "core/Digest.h"
#include "core/Failure.h"
#include "core/Layouts.h"
#include "core/WorkerPool.h"
#include "formats/Name.h"
#include "formats/Resampler.h"
#include "formats/SourceAudio.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <optional>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace quorvane::Formats {

namespace {

using Layout::Snd::headerBytes;
constexpr std::uint8_t level = 100;
constexpr std::int64_t outputRate = 44100;
constexpr int maxPitchTenths = 240;
// Frames between two cancellation polls when the source is copied without resampling.
constexpr std::int64_t copyPollFrames = 16384;
// Sources from this size on are hashed on a thread of their own while they are copied.
constexpr std::uint64_t hashBesideBytes = std::uint64_t{4} << 20;

// The dither generator: seeded from the output name with 64-bit FNV-1a steps from our own basis,
// then advanced as a 64-bit linear congruential generator.
constexpr std::uint64_t ditherBasis = 0x14650FB0739D0383ull;
constexpr std::uint64_t fnvPrime = 0x100000001B3ull;
constexpr std::uint64_t lcgMultiplier = 0x5851F42D4C957F2Dull;

// Nearest integer with ties to even (the default rounding mode), exact for |v| ≤ 2^51: adding
// 1.5 × 2^52 leaves no fraction bits, so the addition itself rounds.
inline double roundEven(double v) {
    constexpr double shift = 0x1.8p52;
    return (v + shift) - shift;
}

// The `write` step of rendering: dithers (when asked), quantises and appends one 16-bit sample.
class SampleWriter {
public:
    SampleWriter(std::uint8_t* at, std::uint8_t* end, std::uint64_t state, bool dither)
        : at_(at), end_(end), state_(state), dither_(dither) {}

    void operator()(double value) {
        if (dither_) {
            // Triangular dither of ±1 LSB: the difference of two uniform numbers in [0, 1).
            const std::uint64_t s1 = state_ * lcgMultiplier + 1;
            const std::uint64_t s2 = s1 * lcgMultiplier + 1;
            state_ = s2;
            value = value + (static_cast<double>(s1 >> 11) * 0x1p-53 - static_cast<double>(s2 >> 11) * 0x1p-53);
        }
        std::int32_t sample = 0;
        if (value >= 32767.0) {
            sample = 32767;
        } else if (value >= -32768.0) {
            sample = static_cast<std::int32_t>(roundEven(value));
        } else if (value < -32768.0) {
            sample = -32768;
        }
        require(at_ != end_, "Invalid SND size.");
        at_[0] = static_cast<std::uint8_t>(sample & 0xFF);
        at_[1] = static_cast<std::uint8_t>((sample >> 8) & 0xFF);
        at_ += 2;
    }

    std::uint8_t* at() const { return at_; }

private:
    std::uint8_t* at_;
    std::uint8_t* end_;
    std::uint64_t state_;
    bool dither_;
};

// What the channel renderers share.
struct Job {
    const std::uint8_t* audio;  // the first audio byte of the source
    std::int64_t blockAlign;
    std::int64_t sourceFrames;
    std::int64_t frames;  // stored frames per channel
    int channels;         // output channels
    bool mix;             // stereo source mixed to one channel
    const Resampler* resampler;
    const Cancelled& cancelled;
};

template <typename Read>
void renderChannel(const Job& job, SampleWriter& writer, Read&& read) {
    if (job.resampler != nullptr) {
        job.resampler->convert(job.frames, job.sourceFrames, read, writer, job.cancelled);
        return;
    }
    for (std::int64_t l = 0; l < job.frames; ++l) {
        if (l % copyPollFrames == 0) checkCancelled(job.cancelled);
        writer(read(l));
    }
}

template <typename Decode>
void render(const Job& job, SampleWriter& writer) {
    for (int ch = 0; ch < job.channels; ++ch) {
        if (job.mix) {
            renderChannel(job, writer, [&job](std::int64_t frame) {
                const std::uint8_t* p = job.audio + frame * job.blockAlign;
                return (Decode::at(p) + Decode::at(p + Decode::bytes)) * 0.5;
            });
        } else {
            const std::uint8_t* channel = job.audio + ch * Decode::bytes;
            renderChannel(job, writer,
                          [&job, channel](std::int64_t frame) { return Decode::at(channel + frame * job.blockAlign); });
        }
    }
}

// The frames l0 … l1 − 1 of channel `ch` of 16-bit audio, moved unchanged.
std::uint8_t* copyFrames(const Job& job, int ch, std::int64_t l0, std::int64_t l1, std::uint8_t* out) {
    const std::uint8_t* in = job.audio + ch * Pcm16::bytes;
    if (job.blockAlign == Pcm16::bytes) {
        std::memcpy(out, in + 2 * l0, static_cast<std::size_t>(2 * (l1 - l0)));
        return out + 2 * (l1 - l0);
    }
    std::int64_t l = l0;
#if defined(__SSE2__)
    // Stereo: eight frames per step. Each 32-bit frame holds left in its low and right in its
    // high half; shifting keeps the wanted half sign-extended, and packing cannot saturate.
    for (; job.blockAlign == 4 && l + 8 <= l1; l += 8, out += 16) {
        const __m128i first = _mm_loadu_si128(reinterpret_cast<const __m128i*>(job.audio + 4 * l));
        const __m128i second = _mm_loadu_si128(reinterpret_cast<const __m128i*>(job.audio + 4 * l + 16));
        const __m128i a = ch == 0 ? _mm_srai_epi32(_mm_slli_epi32(first, 16), 16) : _mm_srai_epi32(first, 16);
        const __m128i b = ch == 0 ? _mm_srai_epi32(_mm_slli_epi32(second, 16), 16) : _mm_srai_epi32(second, 16);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_packs_epi32(a, b));
    }
#endif
    for (; l < l1; ++l, out += 2) std::memcpy(out, in + l * job.blockAlign, 2);
    return out;
}

Bytes header(const Sound& sound, const StoredAudio& stored, int channels) {
    using namespace Layout::Snd;
    Bytes out(headerBytes, 0);
    out[signatureAt] = 0x01;
    out[signatureAt + 1] = 0x04;
    const Bytes field = name(sound.output);
    std::copy(field.begin(), field.end(), out.begin() + static_cast<std::ptrdiff_t>(nameAt));
    out[levelAt] = level;
    out[tuneAt] = 0;  // the program carries the tuning
    out[stereoAt] = static_cast<std::uint8_t>(channels - 1);
    put(out, stored.start, startAt, 4);
    put(out, stored.end, endAt, 4);
    put(out, stored.frames, framesAt, 4);
    put(out, sound.loop ? stored.end - stored.loopStart : 0, loopLengthAt, 4);
    out[loopAt] = sound.loop ? 1 : 0;
    out[loopAt + 1] = 1;
    put(out, outputRate, rateAt, 2);
    return out;
}

// The file with `silence` zero frames put after the playback range of every channel: the range's
// end and the frame count move on by that much, the audio after the range follows the silence.
Bytes withSilence(const Bytes& file, const StoredAudio& stored, int channels, std::int64_t silence) {
    const auto n = static_cast<std::size_t>(stored.frames), cut = static_cast<std::size_t>(stored.end);
    const auto padded = static_cast<std::size_t>(stored.frames + silence);
    Bytes out(headerBytes + 2 * padded * static_cast<std::size_t>(channels), 0);
    std::copy_n(file.begin(), headerBytes, out.begin());
    put(out, stored.end + silence, Layout::Snd::endAt, 4);
    put(out, stored.frames + silence, Layout::Snd::framesAt, 4);
    for (std::size_t ch = 0; ch < static_cast<std::size_t>(channels); ++ch) {
        const auto from = file.begin() + static_cast<std::ptrdiff_t>(headerBytes + 2 * ch * n);
        const auto to = out.begin() + static_cast<std::ptrdiff_t>(headerBytes + 2 * ch * padded);
        std::copy(from, from + static_cast<std::ptrdiff_t>(2 * cut), to);
        std::copy(from + static_cast<std::ptrdiff_t>(2 * cut), from + static_cast<std::ptrdiff_t>(2 * n),
                  to + static_cast<std::ptrdiff_t>(2 * (padded - n + cut)));
    }
    return out;
}

// A 16-bit source copied without mixing or resampling passes through unchanged: without dither,
// quantising a 16-bit value gives the value itself, so the samples are moved as they are. They are
// moved into their channels while the file is read: each piece is hashed and its frames split
// while it is still in the cache, so the audio crosses memory once and no copy of the source is
// kept. Nothing is returned unless the digest then matches the scanned one.
Bytes copiedWhileRead(const Sound& sound, const StoredAudio& stored, int channels, const Cancelled& cancelled) {
    const Wave& wave = sound.wave;
    const std::int64_t blockAlign = static_cast<std::int64_t>(wave.channels) * Pcm16::bytes;
    const std::int64_t n = stored.frames;
    Bytes out(headerBytes + static_cast<std::size_t>(2 * n * channels));
    std::uint8_t* const audio = out.data() + headerBytes;
    const auto audioStart = static_cast<std::uint64_t>(wave.offset);
    const std::uint64_t audioEnd = audioStart + static_cast<std::uint64_t>(wave.length);

    std::int64_t frame = 0;  // frames moved so far
    // Whole frames from `from` into their channels, asking `cancelled` in each channel at every
    // frame that is a multiple of the poll interval, as a copy channel after channel does.
    const auto move = [&](const std::uint8_t* from, std::int64_t count) {
        count = std::min(count, n - frame);
        for (std::int64_t done = 0; done < count;) {
            const std::int64_t step = std::min(count - done, copyPollFrames - frame % copyPollFrames);
            const Job job{
                from + done * blockAlign, blockAlign, wave.sourceFrames, step, channels, false, nullptr, cancelled};
            for (int ch = 0; ch < channels; ++ch) {
                if (frame % copyPollFrames == 0) checkCancelled(cancelled);
                copyFrames(job, ch, 0, step, audio + 2 * (ch * n + frame));
            }
            frame += step;
            done += step;
        }
    };
    // A large source is hashed on a second thread while this one reads on and splits the frames:
    // one SHA-256 stream alone takes longer than reading and splitting, so the copy then lasts
    // about as long as its digest. A small one is not worth starting a thread for, nor is a
    // process confined to one processor, where the two threads would take turns (a 21 MB copy on
    // one core measured 0.5 ms slower with the thread).
    std::optional<Sha256> hash;
    std::optional<Sha256Thread> hashBeside;
    if (audioEnd >= hashBesideBytes && WorkerPool::defaultThreads() > 1) {
        hashBeside.emplace();
    } else {
        hash.emplace();
    }
    std::uint64_t at = 0;          // the file position of the next piece
    std::uint64_t audioBytes = 0;  // of the audio range, as far as the file holds it
    std::array<std::uint8_t, 4> partial{};
    std::size_t partialBytes = 0;  // of a frame split between two pieces
    const LoadedFile file(
        wave.url,
        [&](std::span<const std::uint8_t> piece) {
            if (hashBeside) {
                hashBeside->update(piece);
            } else {
                hash->update(piece);
            }
            const std::uint64_t first = std::max(at, audioStart), last = std::min(at + piece.size(), audioEnd);
            at += piece.size();
            if (first >= last) return;
            std::span<const std::uint8_t> bytes = piece.subspan(first - (at - piece.size()), last - first);
            audioBytes += bytes.size();
            if (partialBytes > 0) {
                const std::size_t take = std::min(bytes.size(), static_cast<std::size_t>(blockAlign) - partialBytes);
                std::copy_n(bytes.begin(), take, partial.begin() + static_cast<std::ptrdiff_t>(partialBytes));
                bytes = bytes.subspan(take);
                partialBytes += take;
                if (partialBytes < static_cast<std::size_t>(blockAlign)) return;
                move(partial.data(), 1);
                partialBytes = 0;
            }
            const auto whole = static_cast<std::int64_t>(bytes.size()) / blockAlign;
            move(bytes.data(), whole);
            bytes = bytes.subspan(static_cast<std::size_t>(whole * blockAlign));
            std::copy(bytes.begin(), bytes.end(), partial.begin());
            partialBytes = bytes.size();
        },
        {audioStart, 0}, cancelled);
    require((hashBeside ? hashBeside->finish() : hash->finish()) == wave.sourceHash,
            "Source changed. Choose the expansion folder again.");
    // The scanned description must still fit the file.
    require(wave.sourceFrames >= 1 && static_cast<std::uint64_t>(wave.sourceFrames) <= audioBytes / blockAlign,
            "Source changed. Choose the expansion folder again.");
    // Copying directly reads frame l for stored frame l: both counts agree.
    require(n <= wave.sourceFrames && frame == n, "Invalid SND size.");
    const Bytes head = header(sound, stored, channels);
    std::copy(head.begin(), head.end(), out.begin());
    return out;
}

}  // namespace

Bytes snd(const Sound& sound, bool mono, int pitchTenths, const Cancelled& cancelled) {
    require(pitchTenths >= 0 && pitchTenths <= maxPitchTenths, "Invalid sample pitch compression.");
    const StoredAudio stored(sound, pitchTenths);
    const Wave& wave = sound.wave;
    const bool resample = stored.effectiveRate != static_cast<double>(outputRate);
    const bool mix = mono && wave.channels == 2;
    const bool dither = wave.bits > 16 || mix || resample;
    require(sound.silenceFrames >= 0, "Invalid SND size.");
    const int channels = mono ? 1 : wave.channels;
    if (sampleFormat(wave) == SampleFormat::pcm16 && !dither && (wave.channels == 1 || wave.channels == 2)) {
        Bytes out = copiedWhileRead(sound, stored, channels, cancelled);
        if (sound.silenceFrames > 0) return withSilence(out, stored, channels, sound.silenceFrames);
        return out;
    }
    const SourceAudio source(wave, cancelled);
    const SampleFormat format = source.format();
    const std::int64_t blockAlign = source.blockAlign();

    Bytes out = header(sound, stored, channels);
    const std::int64_t n = stored.frames;
    const std::size_t total = headerBytes + static_cast<std::size_t>(2 * n * channels);
    out.reserve(total);
    out.resize(total);

    std::uint64_t state = ditherBasis;
    for (const char c : sound.output) state = (state ^ static_cast<std::uint8_t>(c)) * fnvPrime;

    // Copying directly reads frame l for stored frame l: both counts agree.
    require(resample || n <= wave.sourceFrames, "Invalid SND size.");
    std::optional<Resampler> resampler;
    if (resample) resampler.emplace(stored.effectiveRate, cancelled);

    const Job job{source.data(), blockAlign, wave.sourceFrames, n, channels, mix, resampler ? &*resampler : nullptr,
                  cancelled};
    std::uint8_t* const audio = out.data() + headerBytes;
    SampleWriter writer(audio, out.data() + total, state, dither);
    switch (format) {
        case SampleFormat::pcm16:
            render<Pcm16>(job, writer);
            break;
        case SampleFormat::pcm24:
            render<Pcm24>(job, writer);
            break;
        case SampleFormat::pcm32:
            render<Pcm32>(job, writer);
            break;
        case SampleFormat::float32:
            render<Float32>(job, writer);
            break;
        case SampleFormat::unknown:
            break;
    }
    require(writer.at() == out.data() + total, "Invalid SND size.");
    if (sound.silenceFrames > 0) return withSilence(out, stored, channels, sound.silenceFrames);
    return out;
}

SndFile readSnd(std::span<const std::uint8_t> file) {
    using namespace Layout::Snd;
    constexpr const char* unreadable = "Unreadable sample file.";
    require(
        file.size() >= headerBytes && file[signatureAt] == 0x01 && file[signatureAt + 1] == 0x04 && file[stereoAt] <= 1,
        unreadable);
    SndFile snd;
    snd.channels = file[stereoAt] + 1;
    snd.frames = u32(file, framesAt);
    const auto channels = static_cast<std::int64_t>(snd.channels);
    require(file.size() == headerBytes + static_cast<std::size_t>(2 * snd.frames * channels), unreadable);
    snd.start = u32(file, startAt);
    snd.end = u32(file, endAt);
    snd.loop = file[loopAt] != 0;
    snd.loopStart = snd.loop ? snd.end - u32(file, loopLengthAt) : snd.start;
    require(snd.start < snd.end && snd.end <= snd.frames && snd.loopStart >= snd.start && snd.loopStart < snd.end,
            unreadable);
    snd.samples.resize(static_cast<std::size_t>(snd.frames * channels));
    for (std::size_t i = 0; i < snd.samples.size(); ++i) {
        snd.samples[i] = static_cast<std::int16_t>(u16(file, headerBytes + 2 * i));
    }
    return snd;
}

}  // namespace quorvane::Formats
