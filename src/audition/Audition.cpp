#include "audition/Audition.h"

#include "core/Digest.h"
#include "core/Failure.h"
#include "core/Files.h"
#include "core/Voice.h"
#include "formats/Snd.h"
#include "formats/Wav1000.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <string_view>
#include <utility>

namespace quorvane::Audition {

namespace {

constexpr const char* unreadable = "Unreadable sample file.";
constexpr const char* sourceChanged = "Source changed. Choose the expansion folder again.";
constexpr double fileRate = 44100.0;
constexpr int lowestRate = 1000;
constexpr int highestRate = 768000;
// Frames decoded between two cancellation polls.
constexpr std::int64_t pollFrames = 16384;
// Output frames resampled in one piece; the window read for a piece spans about this many source
// frames times the rate ratio, plus the kernel.
constexpr std::int64_t pieceFrames = 1024;

// The SND header: 0x01 0x04, the name, then these fields.
constexpr std::size_t sndHeaderBytes = 42;
constexpr std::size_t sndStereoAt = 21;
constexpr std::size_t sndStartAt = 22;
constexpr std::size_t sndEndAt = 26;
constexpr std::size_t sndFramesAt = 30;
constexpr std::size_t sndLoopLengthAt = 34;
constexpr std::size_t sndLoopAt = 38;

// The RIFF WAVE chunks read back: "fmt " fields, and the first loop of "smpl".
constexpr std::size_t riffHeaderBytes = 12;
constexpr std::size_t chunkHeaderBytes = 8;
constexpr std::size_t fmtBytes = 16;
constexpr std::size_t wavHeaderBytes = 44;
constexpr std::size_t smplLoopCountAt = 28;
constexpr std::size_t smplLoopStartAt = 44;
constexpr std::size_t smplLoopEndAt = 48;
constexpr std::size_t smplFirstLoopBytes = 60;

bool textAt(std::span<const std::uint8_t> bytes, std::size_t at, std::string_view text) {
    return at + text.size() <= bytes.size() &&
           std::equal(text.begin(), text.end(), bytes.begin() + static_cast<std::ptrdiff_t>(at));
}

float sample16(std::span<const std::uint8_t> bytes, std::size_t at) {
    return static_cast<float>(static_cast<std::int16_t>(u16(bytes, at)));
}

double tuned(double rate, int tuneTenths) { return rate * std::exp2(static_cast<double>(tuneTenths) / 120.0); }

// SND: the whole stored audio, channel-planar, with the playback range and loop in the header.
Playback decodeSnd(std::span<const std::uint8_t> file, int tuneTenths) {
    require(file.size() >= sndHeaderBytes && file[sndStereoAt] <= 1, unreadable);
    Playback playback;
    playback.channels = file[sndStereoAt] + 1;
    const std::int64_t frames = u32(file, sndFramesAt);
    const auto channels = static_cast<std::int64_t>(playback.channels);
    require(file.size() == sndHeaderBytes + static_cast<std::size_t>(2 * frames * channels), unreadable);
    playback.start = u32(file, sndStartAt);
    playback.end = u32(file, sndEndAt);
    playback.loop = file[sndLoopAt] != 0;
    const std::int64_t loopLength = u32(file, sndLoopLengthAt);
    playback.loopStart = playback.loop ? playback.end - loopLength : playback.start;
    require(playback.start < playback.end && playback.end <= frames && playback.loopStart >= playback.start &&
                playback.loopStart < playback.end,
            unreadable);
    // The voice reads the stored audio with the step of the tune and puts out 44,100 frames a second.
    playback.rate = fileRate;
    playback.pitchStep = Voice::pitchStep(tuneTenths);
    playback.voiceFrames = playback.loop ? 0 : Voice::oneShotFrames(playback.end - playback.start, playback.pitchStep);
    playback.samples.resize(static_cast<std::size_t>(frames * channels));
    for (std::int64_t ch = 0; ch < channels; ++ch) {
        for (std::int64_t i = 0; i < frames; ++i) {
            playback.samples[static_cast<std::size_t>(i * channels + ch)] =
                sample16(file, sndHeaderBytes + static_cast<std::size_t>(2 * (ch * frames + i)));
        }
    }
    return playback;
}

// MPC1000 WAV: the playback range alone, interleaved, with its loop in the sampler chunk.
Playback decodeWav(std::span<const std::uint8_t> file, int tuneTenths) {
    std::optional<std::size_t> format, data, sampler;
    std::size_t dataBytes = 0;
    for (std::size_t at = riffHeaderBytes; at + chunkHeaderBytes <= file.size();) {
        const std::size_t size = u32(file, at + 4);
        const std::size_t body = at + chunkHeaderBytes;
        require(size <= file.size() - body, unreadable);
        if (textAt(file, at, "fmt ") && size >= fmtBytes) format = body;
        if (textAt(file, at, "data")) {
            data = body;
            dataBytes = size;
        }
        if (textAt(file, at, "smpl") && size >= smplFirstLoopBytes) sampler = body;
        at = body + size + size % 2;
    }
    require(format && data && u16(file, *format) == 1 && u16(file, *format + 14) == 16, unreadable);
    Playback playback;
    playback.channels = static_cast<int>(u16(file, *format + 2));
    require(playback.channels == 1 || playback.channels == 2, unreadable);
    const auto frames = static_cast<std::int64_t>(dataBytes / (2 * static_cast<std::size_t>(playback.channels)));
    require(frames >= 1, unreadable);
    playback.rate = tuned(u32(file, *format + 4), tuneTenths);
    playback.end = frames;
    if (sampler && u32(file, *sampler + smplLoopCountAt) >= 1) {
        // The loop end is inclusive; the sampler stops reading the range there.
        const std::int64_t loopStart = u32(file, *sampler + smplLoopStartAt);
        const std::int64_t loopEnd = u32(file, *sampler + smplLoopEndAt);
        require(loopStart <= loopEnd && loopEnd < frames, unreadable);
        playback.loop = true;
        playback.loopStart = loopStart;
        playback.end = loopEnd + 1;
    }
    playback.samples.resize(static_cast<std::size_t>(frames * playback.channels));
    for (std::size_t i = 0; i < playback.samples.size(); ++i) playback.samples[i] = sample16(file, *data + 2 * i);
    return playback;
}

// One source sample at `p` in 16-bit units, so that full scale is ±32768 in every format the
// reader accepts, as the renderer reads it. Returns nothing for a format it does not know.
std::optional<double> sourceSample(const std::uint8_t* p, const Wave& wave) {
    std::uint32_t pattern = 0;
    for (int i = wave.bits / 8 - 1; i >= 0; --i) pattern = pattern << 8 | p[i];
    if (wave.encoding == 3 && wave.bits == 32) return static_cast<double>(std::bit_cast<float>(pattern)) * 32768.0;
    if (wave.encoding != 1) return std::nullopt;
    switch (wave.bits) {
        case 16:
            return static_cast<double>(static_cast<std::int16_t>(pattern));
        case 24:
            return static_cast<double>(static_cast<std::int32_t>(pattern << 8) / 256) / 256.0;
        case 32:
            return static_cast<double>(std::bit_cast<std::int32_t>(pattern)) / 65536.0;
        default:
            return std::nullopt;
    }
}

// A 44.1 kHz position of the sound on the source's own timeline.
std::int64_t atSourceRate(std::int64_t frame, const Wave& wave) {
    return std::llround(static_cast<double>(frame) * static_cast<double>(wave.sampleRate) / fileRate);
}

std::int16_t quantise(double value) {
    return static_cast<std::int16_t>(std::nearbyint(std::clamp(value, -32768.0, 32767.0)));
}

}  // namespace

Playback decode(std::span<const std::uint8_t> file, int tuneTenths) {
    if (textAt(file, 0, "RIFF") && textAt(file, 8, "WAVE")) return decodeWav(file, tuneTenths);
    require(file.size() >= 2 && file[0] == 0x01 && file[1] == 0x04, unreadable);
    return decodeSnd(file, tuneTenths);
}

Playback exported(const Sound& sound, const Options& options, const Cancelled& cancelled) {
    const Bytes file = options.usesWavProgram()
                           ? Formats::wav1000(sound, options.mono, cancelled)
                           : Formats::snd(sound, options.mono, options.storedPitch(sound), cancelled);
    return decode(file, options.programTune(sound));
}

Playback source(const Sound& sound, const Cancelled& cancelled) {
    const Wave& wave = sound.wave;
    // Every byte is hashed as it arrives, but only the audio is kept: other chunks may be
    // gigabytes of nothing, and a long read can be stopped.
    require(wave.offset >= 0 && wave.length >= 0, sourceChanged);
    Sha256 hash;
    const LoadedFile file(
        wave.url, [&hash](std::span<const std::uint8_t> piece) { hash.update(piece); },
        {static_cast<std::uint64_t>(wave.offset), static_cast<std::uint64_t>(wave.length)}, cancelled);
    const std::span<const std::uint8_t> bytes = file.bytes();
    require(hash.finish() == wave.sourceHash, sourceChanged);
    // The scanned description must still fit the file, or decoding would read past its end.
    const std::int64_t blockAlign = static_cast<std::int64_t>(wave.channels) * (wave.bits / 8);
    const auto size = static_cast<std::int64_t>(bytes.size());
    require((wave.channels == 1 || wave.channels == 2) && blockAlign > 0 && wave.sourceFrames >= 1 &&
                wave.sourceFrames <= size / blockAlign && sourceSample(bytes.data(), wave),
            sourceChanged);

    const std::int64_t first = std::clamp<std::int64_t>(atSourceRate(sound.start, wave), 0, wave.sourceFrames - 1);
    const std::int64_t last = std::clamp<std::int64_t>(atSourceRate(sound.end, wave), first + 1, wave.sourceFrames);
    Playback playback;
    playback.channels = wave.channels;
    playback.rate = static_cast<double>(wave.sampleRate);
    playback.end = last - first;
    playback.loop = sound.loop;
    playback.loopStart =
        sound.loop ? std::clamp<std::int64_t>(atSourceRate(sound.loopStart, wave) - first, 0, playback.end - 1) : 0;
    playback.samples.resize(static_cast<std::size_t>(playback.end * wave.channels));
    const int bytesPerSample = wave.bits / 8;
    for (std::int64_t i = 0; i < playback.end; ++i) {
        if (i % pollFrames == 0) checkCancelled(cancelled);
        const std::uint8_t* frame = bytes.data() + (first + i) * blockAlign;
        for (int ch = 0; ch < wave.channels; ++ch) {
            playback.samples[static_cast<std::size_t>(i * wave.channels + ch)] =
                static_cast<float>(*sourceSample(frame + ch * bytesPerSample, wave));
        }
    }
    return playback;
}

Stream::Stream(std::shared_ptr<const Playback> playback, int outputRate)
    : playback_(std::move(playback)), outputRate_(outputRate) {
    require(outputRate_ >= lowestRate && outputRate_ <= highestRate, "Invalid output rate.");
    const Playback& p = *playback_;
    // Played frames of one pass: a voice's output frames, or the range itself.
    std::int64_t pass = p.end - p.start;
    if (p.pitchStep > 0) pass = p.loop ? Voice::passFrames(pass, p.pitchStep) : p.voiceFrames;
    if (p.rate == static_cast<double>(outputRate_)) {
        passFrames_ = pass;
    } else {
        // The resampler converts to 44,100 Hz; a source rate scaled by 44,100 ÷ output rate gives
        // it the ratio and the pass band of this conversion (and at 44,100 Hz the rate itself).
        resampler_.emplace(p.rate * (fileRate / static_cast<double>(outputRate_)), Cancelled{});
        passFrames_ =
            pass > 0 ? std::max<std::int64_t>(1, std::llround(static_cast<double>(pass) / resampler_->ratio)) : 0;
    }
}

double Stream::loopFrames() const {
    const Playback& p = *playback_;
    if (!p.loop) return 0.0;
    auto length = static_cast<double>(p.end - p.loopStart);
    if (p.pitchStep > 0) length = length * Voice::unitStep / p.pitchStep;
    return resampler_ ? length / resampler_->ratio : length;
}

double Stream::voiced(int ch, std::int64_t k) const {
    const Playback& p = *playback_;
    if (k < 0 || (!p.loop && k >= p.voiceFrames)) return 0.0;
    constexpr std::int64_t unit = Voice::unitStep;
    // Where output frame k reads, in 1/4096 frames from start; a loop wraps into loopStart … end.
    std::int64_t offset = k * p.pitchStep;
    const std::int64_t firstPass = (p.end - p.start) * unit;
    if (p.loop && offset >= firstPass) {
        offset = (p.loopStart - p.start) * unit + (offset - firstPass) % ((p.end - p.loopStart) * unit);
    }
    const std::int64_t frame = p.start + offset / unit;
    std::int64_t next = frame + 1;
    if (p.loop && next == p.end) next = p.loopStart;
    const std::int64_t frames = p.frames();
    const auto at = [&](std::int64_t f) {
        return f < frames ? static_cast<double>(p.samples[static_cast<std::size_t>(f * p.channels + ch)]) : 0.0;
    };
    const double a = at(frame);
    double value = a + (at(next) - a) * static_cast<double>(offset % unit) / static_cast<double>(unit);
    if (k < Voice::onsetFrames) value *= static_cast<double>(k) / static_cast<double>(Voice::onsetFrames);
    if (!p.loop) {
        const std::int64_t fade = std::min(Voice::fadeFrames, p.voiceFrames), left = p.voiceFrames - k;
        if (left < fade) value *= static_cast<double>(left) / static_cast<double>(fade);
    }
    return value;
}

double Stream::played(int ch, std::int64_t k) const {
    const Playback& p = *playback_;
    if (p.pitchStep > 0) return voiced(ch, k);
    const std::int64_t pass = p.end - p.start;
    std::int64_t frame = p.start;
    if (k >= pass) {
        frame = p.loop ? p.loopStart + (k - pass) % (p.end - p.loopStart) : p.end - 1;
    } else if (k > 0) {
        frame = p.start + k;
    }
    return p.samples[static_cast<std::size_t>(frame * p.channels + ch)];
}

std::size_t Stream::read(std::span<std::int16_t> out) {
    const int c = channels();
    auto frames = static_cast<std::int64_t>(out.size() / static_cast<std::size_t>(c));
    if (!playback_->loop) frames = std::min(frames, std::max<std::int64_t>(0, passFrames_ - position_));
    for (std::int64_t done = 0; done < frames;) {
        const std::int64_t i0 = position_ + done;
        const std::int64_t n = resampler_ ? std::min(pieceFrames, frames - done) : frames - done;
        std::int16_t* const to = out.data() + done * c;
        if (!resampler_) {
            for (std::int64_t i = 0; i < n; ++i) {
                for (int ch = 0; ch < c; ++ch) to[i * c + ch] = quantise(played(ch, i0 + i));
            }
        } else {
            // Every tap of the piece lies in base … top of the played sequence.
            const std::int64_t base = resampler_->centre(i0) - resampler_->radius;
            const std::int64_t top = resampler_->centre(i0 + n - 1) + resampler_->radius;
            window_.assign(static_cast<std::size_t>(top - base + 1 + Resampler::windowSlack), 0.0);
            sums_.resize(static_cast<std::size_t>(n));
            for (int ch = 0; ch < c; ++ch) {
                for (std::int64_t k = base; k <= top; ++k) window_[static_cast<std::size_t>(k - base)] = played(ch, k);
                resampler_->sum(window_.data(), base, i0, i0 + n, sums_.data());
                for (std::int64_t i = 0; i < n; ++i) to[i * c + ch] = quantise(sums_[static_cast<std::size_t>(i)]);
            }
        }
        done += n;
    }
    position_ += frames;
    return static_cast<std::size_t>(frames);
}

std::vector<std::int16_t> render(std::shared_ptr<const Playback> playback, int outputRate, double seconds) {
    Stream stream(std::move(playback), outputRate);
    std::int64_t frames = stream.passFrames();
    if (stream.loopFrames() > 0.0) {
        frames = std::max<std::int64_t>(std::llround(seconds * outputRate),
                                        frames + static_cast<std::int64_t>(std::ceil(stream.loopFrames())));
    }
    std::vector<std::int16_t> samples(static_cast<std::size_t>(frames * stream.channels()));
    stream.read(samples);
    return samples;
}

Bytes wavFile(std::span<const std::int16_t> samples, int channels, int rate) {
    const std::size_t dataBytes = 2 * samples.size();
    // Built at its final size, the header fields then put in place.
    Bytes out(wavHeaderBytes + dataBytes, 0);
    const auto text = [&out](std::string_view id, std::size_t at) {
        std::copy(id.begin(), id.end(), out.begin() + static_cast<std::ptrdiff_t>(at));
    };
    text("RIFF", 0);
    put(out, static_cast<std::int64_t>(wavHeaderBytes - chunkHeaderBytes + dataBytes), 4, 4);
    text("WAVEfmt ", 8);
    put(out, static_cast<std::int64_t>(fmtBytes), 16, 4);
    put(out, 1, 20, 2);  // integer PCM
    put(out, channels, 22, 2);
    put(out, rate, 24, 4);
    put(out, static_cast<std::int64_t>(rate) * 2 * channels, 28, 4);
    put(out, 2 * channels, 32, 2);
    put(out, 16, 34, 2);
    text("data", 36);
    put(out, static_cast<std::int64_t>(dataBytes), 40, 4);
    for (std::size_t i = 0; i < samples.size(); ++i) put(out, samples[i], wavHeaderBytes + 2 * i, 2);
    return out;
}

}  // namespace quorvane::Audition
