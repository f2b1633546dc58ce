/*
 * Checks what a reader found out about a pad and turns it into a Sound. The require functions
 * throw on a bad pad number, tuning or mute group and have to run first, because sound() converts
 * its Source without checking it. addSourceWarnings then works on the finished Sound and its Wave
 * alone.
 */
#include "reading/Pads.h"

#include "core/Failure.h"
#include "core/Labels.h"
#include "reading/ProgramCode.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace quorvane::pads {

void requireUnique(const std::vector<Sound>& sounds, std::int64_t pad) {
    // Compares with the sounds accepted so far, so the check must come before the new sound is
    // added.
    const bool taken = std::any_of(sounds.begin(), sounds.end(), [&](const Sound& s) { return s.pad == pad; });
    require(pad >= 1 && pad <= 64 && !taken, "Only unique pads A01\u2013D16 are supported.");
}

void requireTuning(double semitones) {
    require(std::isfinite(semitones) && std::fabs(semitones) <= 12.0, "Tuning exceeds \u00B112 semitones.");
}

int requireGroup(std::int64_t group) {
    // Checked in 64 bits, since the cast below would otherwise change a larger number into a
    // different group.
    require(group >= 0 && group <= std::numeric_limits<int>::max(), "Invalid mute group.");
    return static_cast<int>(group);
}

// Tune is rounded to the nearest tenth, halves away from zero: 1.25 semitones become 13. The cast
// needs a finite value.
Sound sound(const Source& source, const std::string& provisionalCode) {
    const Wave& wave = source.wave;
    const std::int64_t frames = wave.frames();
    Sound result{
        .pad = source.pad,
        .name = source.name,
        .output = codes::soundOutput(provisionalCode, source.pad),
        .wave = wave,
        .loop = source.loop,
        .tune = static_cast<int>(std::round(source.semitones * 10.0)),
        .monoVoice = source.mono,
        .group = source.group,
    };
    // Rounding to the 44.1 kHz timeline may reach past the converted length; clamp in this order
    // so that start < end <= frames and start <= loopStart < end always hold.
    result.start = std::min(wave.frameAt44100(source.first), frames - 1);
    // If first, end and loopStart all land on 100 in a wave of 100 frames, start becomes 99, end
    // 100 and loopStart 99.
    result.end = std::min(std::max(wave.frameAt44100(source.end), result.start + 1), frames);
    result.loopStart = std::min(std::max(wave.frameAt44100(source.loopStart), result.start), result.end - 1);
    return result;
}

void addSourceWarnings(std::vector<std::string>& warnings, const Sound& sound) {
    const std::string prefix = label(sound.pad) + " \u00B7 " + sound.name + ": ";
    const Wave& wave = sound.wave;
    if (wave.sampleRate != 44100) {
        warnings.push_back(
            prefix + "resampled from " + std::to_string(wave.sampleRate) +
            " Hz to 44100 Hz with anti-alias filtering; trim and loop positions scaled to preserve timing.");
    }
    // A wave without a peak is not float, so it gets neither note; a peak of exactly 1.0 gets just
    // the first.
    if (wave.floatPeak) {
        warnings.push_back(prefix + "Float32 converted to PCM16 with dither; source gain is preserved.");
        if (*wave.floatPeak > 1.0) {
            warnings.push_back(prefix +
                               "source float audio exceeds 0 dBFS; values outside the PCM16 range are clipped during "
                               "conversion. No automatic normalisation.");
        }
    }
}

}  // namespace quorvane::pads
