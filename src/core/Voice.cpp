#include "core/Voice.h"

#include <algorithm>
#include <cmath>

namespace quorvane::Voice {

namespace {

// Frames per 10 milliseconds at 44.1 kHz: a millisecond is 44.1 frames.
constexpr std::int64_t framesPer10ms = 441;
constexpr std::int64_t highestStep = 65535;

}  // namespace

int pitchStep(int tuneTenths) {
    const double step = std::round(std::exp2(static_cast<double>(tuneTenths) / 120.0) * unitStep);
    return static_cast<int>(std::clamp(step, 1.0, static_cast<double>(highestStep)));
}

std::int64_t rangeMilliseconds(std::int64_t frames) { return frames * 10 / framesPer10ms; }

std::int64_t oneShotFrames(std::int64_t frames, int step) {
    const std::int64_t playedMs = rangeMilliseconds(frames) - cutMilliseconds;
    if (playedMs <= 0 || step <= 0) return 0;
    // playedMs × 4096 ÷ step milliseconds of output, at 44.1 frames per millisecond.
    return playedMs * unitStep * framesPer10ms / (10 * static_cast<std::int64_t>(step));
}

std::int64_t passFrames(std::int64_t frames, int step) {
    if (frames <= 0 || step <= 0) return 0;
    return (frames * unitStep + step - 1) / step;
}

std::int64_t silenceFrames(std::int64_t frames, int step) {
    if (frames <= 0 || step <= 0) return 0;
    const std::int64_t needed = passFrames(frames, step) + fadeFrames;
    if (oneShotFrames(frames, step) >= needed) return 0;
    // The voice's length grows with each whole millisecond of range; the first length that holds
    // the pass and the fade decides the range, the shortest range of that many milliseconds the
    // silence.
    for (std::int64_t ms = std::max(rangeMilliseconds(frames), cutMilliseconds) + 1;; ++ms) {
        const std::int64_t range = (ms * framesPer10ms + 9) / 10;
        if (oneShotFrames(range, step) >= needed) return std::max<std::int64_t>(0, range - frames);
    }
}

}  // namespace quorvane::Voice
