/*
 * Turns a pad into a Playback and delivers that as 16-bit frames at a chosen output rate. A
 * Playback comes either from sample file bytes rendered in memory and decoded again, or straight
 * from the source audio. Stream maps an output position to an index in an endless played sequence,
 * through the voice when pitchStep is set and by plain frame lookup otherwise, and resamples only
 * when the rates differ. Its position carries over from one read to the next, and render drains a
 * Stream once into a finite buffer.
 */
#include "audition/Audition.h"

#include "core/Failure.h"
#include "core/Voice.h"
#include "formats/Snd.h"
#include "formats/SourceAudio.h"
#include "formats/Wav.h"
#include "formats/Wav1000.h"

#include <algorithm>
#include <cmath>
#include <string_view>
#include <utility>

namespace quorvane::Audition {

namespace {

constexpr double fileRate = 44100.0;
constexpr int lowestRate = 1000;
constexpr int highestRate = 768000;
// Frames decoded between two cancellation polls.
constexpr std::int64_t pollFrames = 16384;
// Output frames resampled in one piece; the window read for a piece spans about this many source
// frames times the rate ratio, plus the kernel.
constexpr std::int64_t pieceFrames = 1024;

// An octave is 120 tenths of a semitone, so a tune of -120 halves the rate: 44100 becomes 22050.
double tuned(double rate, int tuneTenths) { return rate * std::exp2(static_cast<double>(tuneTenths) / 120.0); }

// SND: the whole stored audio, with the playback range and loop of its header.
Playback fromSnd(const Formats::SndFile& snd, int tuneTenths) {
    Playback playback;
    playback.channels = snd.channels;
    playback.start = snd.start;
    playback.end = snd.end;
    playback.loop = snd.loop;
    playback.loopStart = snd.loopStart;
    // The voice reads the stored audio with the step of the tune and puts out 44,100 frames a second.
    playback.rate = fileRate;
    playback.pitchStep = Voice::pitchStep(tuneTenths);
    // A looping voice has no last frame, so its count stays 0 and voiced() tests the loop flag
    // before using it.
    playback.voiceFrames = playback.loop ? 0 : Voice::oneShotFrames(playback.end - playback.start, playback.pitchStep);
    // Everything stored is kept, not just start to end, because start, end and loopStart index the
    // whole audio and interpolation at the last frame of a one-shot reads the one after it.
    playback.samples.resize(snd.samples.size());
    for (int ch = 0; ch < snd.channels; ++ch) {
        for (std::int64_t i = 0; i < snd.frames; ++i) {
            playback.samples[static_cast<std::size_t>(i * snd.channels + ch)] = snd.at(ch, i);
        }
    }
    return playback;
}

// MPC1000 WAV: the playback range alone, with its loop in the sampler chunk.
Playback fromWav(const Formats::WavFile& wav, int tuneTenths) {
    Playback playback;
    playback.channels = wav.channels;
    // The tune goes into the rate here and pitchStep stays 0, so Stream reads the frames directly
    // instead of through the voice.
    playback.rate = tuned(static_cast<double>(wav.rate), tuneTenths);
    playback.end = wav.frames();
    if (wav.loop) {
        // The loop end is inclusive; the sampler stops reading the range there.
        playback.loop = true;
        playback.loopStart = wav.loopStart;
        // A loopEnd of 999 gives an end of 1000, and frames after it are never played.
        playback.end = wav.loopEnd + 1;
    }
    playback.samples.assign(wav.samples.begin(), wav.samples.end());
    return playback;
}

// A 44.1 kHz position of the sound on the source's own timeline.
std::int64_t atSourceRate(std::int64_t frame, const Wave& wave) {
    // Frame 22050 lies half a second in, which is frame 24000 of a 48000 Hz source.
    return std::llround(static_cast<double>(frame) * static_cast<double>(wave.sampleRate) / fileRate);
}

// Clamping comes before the cast because converting a double outside the 16-bit range is
// undefined; 40000 becomes 32767.
std::int16_t quantise(double value) {
    return static_cast<std::int16_t>(std::nearbyint(std::clamp(value, -32768.0, 32767.0)));
}

}  // namespace

Playback decode(std::span<const std::uint8_t> file, int tuneTenths) {
    constexpr std::string_view riff = "RIFF";
    // The size is tested first so that the comparison never reads past a file shorter than four
    // bytes.
    if (file.size() >= riff.size() && std::equal(riff.begin(), riff.end(), file.begin())) {
        return fromWav(Formats::readWav(file), tuneTenths);
    }
    return fromSnd(Formats::readSnd(file), tuneTenths);
}

Playback exported(const Sound& sound, const Options& options, const Cancelled& cancelled) {
    const Bytes file = options.usesWavProgram()
                           ? Formats::wav1000(sound, options.mono, cancelled)
                           : Formats::snd(sound, options.mono, options.storedPitch(sound), cancelled);
    return decode(file, options.programTune(sound));
}

Playback source(const Sound& sound, const Cancelled& cancelled) {
    const Wave& wave = sound.wave;
    const Formats::SourceAudio audio(wave, cancelled);
    // The two clamps keep at least one frame: with 1000 source frames and a start past the end,
    // first is 999 and last is 1000. They need sourceFrames to be at least 1, or the bounds would
    // cross.
    const std::int64_t first = std::clamp<std::int64_t>(atSourceRate(sound.start, wave), 0, wave.sourceFrames - 1);
    const std::int64_t last = std::clamp<std::int64_t>(atSourceRate(sound.end, wave), first + 1, wave.sourceFrames);
    Playback playback;
    playback.channels = wave.channels;
    playback.rate = static_cast<double>(wave.sampleRate);
    playback.end = last - first;
    playback.loop = sound.loop;
    // Made relative to first, since samples begins there, and held below end so that the loop has
    // at least one frame and the modulo in played() never divides by zero.
    playback.loopStart =
        sound.loop ? std::clamp<std::int64_t>(atSourceRate(sound.loopStart, wave) - first, 0, playback.end - 1) : 0;
    playback.samples.resize(static_cast<std::size_t>(playback.end * wave.channels));
    for (std::int64_t i = 0; i < playback.end; ++i) {
        if (i % pollFrames == 0) checkCancelled(cancelled);
        for (int ch = 0; ch < wave.channels; ++ch) {
            playback.samples[static_cast<std::size_t>(i * wave.channels + ch)] =
                static_cast<float>(audio.at(first + i, ch));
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
    // The exact comparison holds for an untuned 44100 Hz file at 44100 Hz output, because a tune
    // of 0 multiplies the rate by exactly 1.
    if (p.rate == static_cast<double>(outputRate_)) {
        passFrames_ = pass;
    } else {
        // The resampler converts to 44,100 Hz; a source rate scaled by 44,100 ÷ output rate gives
        // it the ratio and the pass band of this conversion (and at 44,100 Hz the rate itself).
        resampler_.emplace(p.rate * (fileRate / static_cast<double>(outputRate_)), Cancelled{});
        // The ratio is played frames per output frame, so 1000 frames at ratio 2 give 500. A very
        // short pass still yields one frame, while a voice that does not sound keeps 0 and is
        // finished at once.
        passFrames_ =
            pass > 0 ? std::max<std::int64_t>(1, std::llround(static_cast<double>(pass) / resampler_->ratio)) : 0;
    }
}

double Stream::loopFrames() const {
    const Playback& p = *playback_;
    if (!p.loop) return 0.0;
    auto length = static_cast<double>(p.end - p.loopStart);
    // Converts stored frames to voice output frames: a step of twice unitStep goes round the loop
    // in half as many.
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
        // With start 0, loopStart 40, end 100 and a step of two frames, k = 55 reaches 110 frames;
        // 10 past the first pass lands on frame 50.
        offset = (p.loopStart - p.start) * unit + (offset - firstPass) % ((p.end - p.loopStart) * unit);
    }
    const std::int64_t frame = p.start + offset / unit;
    std::int64_t next = frame + 1;
    // The last frame of a loop blends into the loop's first one, not into the audio stored after
    // end.
    if (p.loop && next == p.end) next = p.loopStart;
    const std::int64_t frames = p.frames();
    const auto at = [&](std::int64_t f) {
        return f < frames ? static_cast<double>(p.samples[static_cast<std::size_t>(f * p.channels + ch)]) : 0.0;
    };
    const double a = at(frame);
    // The remainder of offset is the fraction between the two frames; the wrap above keeps it, as
    // it only adds and removes whole frames.
    double value = a + (at(next) - a) * static_cast<double>(offset % unit) / static_cast<double>(unit);
    if (k < Voice::onsetFrames) value *= static_cast<double>(k) / static_cast<double>(Voice::onsetFrames);
    if (!p.loop) {
        // A voice shorter than the fade fades over its whole length. The last frame has left = 1,
        // so it is scaled to 1 ÷ fade and silence follows.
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
        // With start 0, loopStart 40 and end 100, k = 100 and k = 160 both read frame 40. Negative
        // k, which the resampler's window asks for at the beginning, stays on the start frame.
        frame = p.loop ? p.loopStart + (k - pass) % (p.end - p.loopStart) : p.end - 1;
    } else if (k > 0) {
        frame = p.start + k;
    }
    return p.samples[static_cast<std::size_t>(frame * p.channels + ch)];
}

std::size_t Stream::read(std::span<std::int16_t> out) {
    const int c = channels();
    // The division drops an incomplete frame at the end of out, whose samples are left untouched.
    auto frames = static_cast<std::int64_t>(out.size() / static_cast<std::size_t>(c));
    if (!playback_->loop) frames = std::min(frames, std::max<std::int64_t>(0, passFrames_ - position_));
    for (std::int64_t done = 0; done < frames;) {
        const std::int64_t i0 = position_ + done;
        // Only resampled output is cut into pieces, which bounds the size of window_.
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
            // The elements past top are not filled below and stay zero as slack for the resampler.
            // Reassigning for each piece reuses the vector's storage once it is large enough.
            window_.assign(static_cast<std::size_t>(top - base + 1 + Resampler::windowSlack), 0.0);
            sums_.resize(static_cast<std::size_t>(n));
            for (int ch = 0; ch < c; ++ch) {
                // The window holds one channel at a time and is overwritten for the next, with
                // element 0 standing for played index base.
                for (std::int64_t k = base; k <= top; ++k) window_[static_cast<std::size_t>(k - base)] = played(ch, k);
                resampler_->sum(window_.data(), base, i0, i0 + n, sums_.data());
                for (std::int64_t i = 0; i < n; ++i) to[i * c + ch] = quantise(sums_[static_cast<std::size_t>(i)]);
            }
        }
        done += n;
    }
    // Advanced only after the loop, because i0 is counted from the old position plus done.
    position_ += frames;
    return static_cast<std::size_t>(frames);
}

std::vector<std::int16_t> render(std::shared_ptr<const Playback> playback, int outputRate, double seconds) {
    Stream stream(std::move(playback), outputRate);
    std::int64_t frames = stream.passFrames();
    if (stream.loopFrames() > 0.0) {
        // At 44100 Hz and 10 seconds, a 400000-frame range with a 100000-frame loop gives 500000
        // frames rather than 441000. Rounding the loop up covers a fractional repeat.
        frames = std::max<std::int64_t>(std::llround(seconds * outputRate),
                                        frames + static_cast<std::int64_t>(std::ceil(stream.loopFrames())));
    }
    std::vector<std::int16_t> samples(static_cast<std::size_t>(frames * stream.channels()));
    // One read fills the buffer, since a one-shot was sized to its pass and a loop does not run
    // out.
    stream.read(samples);
    return samples;
}

}  // namespace quorvane::Audition
