#pragma once

#include "core/Cancellation.h"
#include "core/Options.h"
#include "core/Records.h"
#include "formats/Resampler.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

// What a pad sounds like on the target, decided without any audio device: the sample file the
// export writes, decoded and played the way the sampler plays it, or the source beside it.
namespace quorvane::Audition {

// The frames of one pad and how they are played: from `start` up to `end` at `rate` frames per
// second; a looping pad then repeats loopStart … end − 1 until it is stopped. Positions are frame
// indexes into `samples`.
//
// With a `pitchStep` the MPC 2000XL voice plays them instead: at 44,100 output frames per second
// (`rate`), each output frame steps pitchStep ÷ 4096 stored frames on and interpolates linearly
// between the two it lies between; the voice rises over its onset; a one-shot lasts `voiceFrames`
// output frames, the last of them fading, and reads silence where the stored audio ends; a loop
// goes on from loopStart whenever it reaches end.
struct Playback {
    std::vector<float> samples;  // interleaved frames in 16-bit units (full scale ±32768)
    int channels = 1;            // 1 or 2
    double rate = 44100.0;       // frames per second, the pitch the pad is played at
    std::int64_t start = 0;
    std::int64_t end = 0;  // exclusive
    bool loop = false;
    std::int64_t loopStart = 0;
    int pitchStep = 0;             // the voice's step, 1–65535; 0 when no voice plays the frames
    std::int64_t voiceFrames = 0;  // a one-shot voice's output frames; 0 when it does not sound

    std::int64_t frames() const { return static_cast<std::int64_t>(samples.size()) / channels; }

    bool operator==(const Playback&) const = default;
};

// Decodes the bytes of a sample file as the export writes it (an SND file or an MPC1000 WAV file)
// into the playback the sampler makes of it when the program tunes the pad by `tuneTenths` tenths
// of a semitone: an SND file as the MPC 2000XL voice plays it with the step of that tune; a WAV file
// at its 44,100 Hz shifted by 2^(tuneTenths ÷ 120). Both keep the file's playback range and loop.
// Throws Failure("Unreadable sample file.") when the bytes are neither.
Playback decode(std::span<const std::uint8_t> file, int tuneTenths);

// The pad as the target plays it: the sample file rendered exactly as the export writes it for
// `options` (SND with the stored pitch for the MPC 2000 / 2000XL, WAV otherwise), decoded and tuned
// by the program's tune. With octave compression that is the raised audio played an octave down by
// the voice. The pad's filter, velocity and the sampler's mixer are not modelled.
// Throws the renderer's failures unchanged ("Source changed. Choose the expansion folder again.",
// "Cancelled.", …) or the platform's error when the source cannot be read.
Playback exported(const Sound& sound, const Options& options, const Cancelled& cancelled = {});

// The source as it is: the pad's selected range of its WAV file at the file's own rate and channels,
// with the pad's loop, untouched by any option. Throws Failure("Source changed. Choose the
// expansion folder again.") when the file is no longer the scanned one, Failure("Cancelled."), or
// the platform's error when it cannot be read.
Playback source(const Sound& sound, const Cancelled& cancelled = {});

// A playback delivered at a fixed output rate as interleaved 16-bit frames, pulled piece by piece
// as an audio device asks for them. The played frames (the voice's output where a voice plays them)
// are resampled with the export's resampler where the playback's rate differs from the output rate,
// and copied unchanged where it does not. A one-shot ends after its range (or its voice); a looping
// playback never ends. Holds its playback, so the two may be handed
// to another thread together.
class Stream {
public:
    // Throws Failure("Invalid output rate.") for a rate below 1,000 Hz or above 768,000 Hz.
    Stream(std::shared_ptr<const Playback> playback, int outputRate);

    int channels() const { return playback_->channels; }
    int outputRate() const { return outputRate_; }
    // Output frames of one pass from start to end (all of a one-shot), at least 1 unless a voice
    // that does not sound plays it.
    std::int64_t passFrames() const { return passFrames_; }
    // Output frames of one time round the loop (fractional when resampled); 0 for a one-shot.
    double loopFrames() const;
    // Output frames delivered so far.
    std::int64_t position() const { return position_; }
    // A one-shot that has delivered all of its frames.
    bool finished() const { return !playback_->loop && position_ >= passFrames_; }

    // Fills `out` with up to out.size() ÷ channels() whole frames and returns the number of frames
    // written: fewer only when a one-shot reaches its end, 0 once it has.
    std::size_t read(std::span<std::int16_t> out);

private:
    // The value of channel `ch` at index k of the played sequence: start, start + 1, …, end − 1,
    // then the loop again and again (a one-shot repeats its last frame, as the resampler's edges do);
    // where a voice plays, its output frame k (silence before it starts and after it ends).
    double played(int ch, std::int64_t k) const;
    double voiced(int ch, std::int64_t k) const;

    std::shared_ptr<const Playback> playback_;
    int outputRate_;
    std::int64_t passFrames_ = 1;
    std::int64_t position_ = 0;
    std::optional<Resampler> resampler_;
    std::vector<double> window_;
    std::vector<double> sums_;
};

// Longest written audition of a looping pad, in seconds of output (unless one repeat of its loop
// takes longer).
inline constexpr double loopSeconds = 10.0;

// The whole of a finite rendering at `outputRate`, interleaved: a one-shot's range, or a looping
// playback's range followed by its loop until `seconds` of output have passed (always at least one
// repeat of the loop after the range).
std::vector<std::int16_t> render(std::shared_ptr<const Playback> playback, int outputRate,
                                 double seconds = loopSeconds);

}  // namespace quorvane::Audition
