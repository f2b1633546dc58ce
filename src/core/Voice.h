#pragma once

#include <cstdint>

// How the MPC 2000 / MPC 2000XL voice plays a stored sound, in as far as it decides what is
// heard: the pitch step it reads the audio with, how long a one-shot lasts, and the envelope.
// Positions are 44.1 kHz frames; the voice's output also runs at 44,100 frames per second.
namespace quorvane::Voice {

// The pitch step is fixed point: a step of 4096 reads one stored frame per output frame.
inline constexpr int unitStep = 4096;
// A one-shot stops this many milliseconds before the end of its stored range.
inline constexpr std::int64_t cutMilliseconds = 30;
// Output frames of the rise that starts every voice, even at attack 0.
inline constexpr std::int64_t onsetFrames = 105;
// Output frames of the fade that ends a one-shot.
inline constexpr std::int64_t fadeFrames = 105;

// round(2^(tune ÷ 120) × 4096), within 1…65535.
int pitchStep(int tuneTenths);

// Whole milliseconds (truncated) of a stored range of `frames` frames.
std::int64_t rangeMilliseconds(std::int64_t frames);

// Output frames a one-shot voice lasts when it plays a stored range of `frames` frames with `step`:
// its range less the cut, in milliseconds of output, truncated to whole frames. 0 when the range
// is no longer than the cut: the voice does not sound at all.
std::int64_t oneShotFrames(std::int64_t frames, int step);

// Output frames a one-shot voice takes to read all of a range of `frames` frames with `step`.
std::int64_t passFrames(std::int64_t frames, int step);

// Frames of silence to store after a one-shot range of `frames` frames so that the voice, playing
// it with `step`, reads all of the range before its end fade begins: what the voice cuts and fades
// is then silence. 0 when it already does.
std::int64_t silenceFrames(std::int64_t frames, int step);

}  // namespace quorvane::Voice
