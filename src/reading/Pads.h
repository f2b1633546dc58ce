#pragma once

#include "core/Records.h"

#include <cstdint>
#include <string>
#include <vector>

// The pad rules the XPM and XTD readers share: the checks of a playable pad, the Sound on the
// 44.1 kHz timeline and the notes about its source audio.
namespace quorvane::pads {

// Throws Failure("Only unique pads A01–D16 are supported.") unless `pad` is 1–64 and no sound
// has it yet.
void requireUnique(const std::vector<Sound>& sounds, std::int64_t pad);

// Throws Failure("Tuning exceeds ±12 semitones.") unless the total is finite and within one octave.
void requireTuning(double semitones);

// The mute group as stored in a Sound. Throws Failure("Invalid mute group.") for a negative group
// or one beyond the range of a Sound's group.
int requireGroup(std::int64_t group);

// What a reader knows about one playable pad: source-rate positions already checked against the
// source (`first` < `end` ≤ source frames, `first` ≤ `loopStart` < `end`), tuning in semitones.
struct Source {
    int pad = 0;
    std::string name;
    Wave wave;
    std::int64_t first = 0;
    std::int64_t end = 0;
    std::int64_t loopStart = 0;
    bool loop = false;
    double semitones = 0.0;
    bool mono = false;
    int group = 0;
};

// The Sound of a pad: positions on the 44.1 kHz timeline clamped to the converted length, tune in
// tenths of a semitone, output name from the program's provisional code.
Sound sound(const Source& source, const std::string& provisionalCode);

// Appends the notes about a pad's source audio: resampling, float conversion, clipping.
void addSourceWarnings(std::vector<std::string>& warnings, const Sound& sound);

}  // namespace quorvane::pads
