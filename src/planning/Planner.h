#pragma once

#include "core/Options.h"
#include "core/Records.h"
#include "core/WorkerPool.h"

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace quorvane::Planner {

// Decides what the target receives from one program under the given options: which pads survive
// the pad count, the floppy size, the sample memory and the three-disk limit, how mute groups map,
// how the sounds are spread over floppy images, and the notes the user reads. Pure: it reads no
// files and never throws; every reason a program cannot be converted ends up in Planned::error.
Planned plan(const Program& program, const Options& options);

// Frames of silence the MPC 2000XL needs stored after the sound's playback range (the value plan()
// gives Sound::silenceFrames). The sampler stops a one-shot 30 ms short of its range's end and does
// not play one of 30 ms or less at all; a one-shot it would not play, and every one-shot stored an
// octave up (which would lose twice as much of what is heard), gets enough silence to be played to
// its end, the fade included. Loops, other one-shots and the WAV models get none.
std::int64_t silenceFrames(const Sound& sound, const Options& options);

// The note on a sound that plan() padded with silence ("A01 · Kick: padded with 33 ms of silence
// so the sampler plays it."); empty when it has none.
std::string silenceNote(const Sound& sound, const Options& options);

// plan() of every program, spread over the pool's threads and the caller: one row per program, in
// program order, each equal to what plan() gives for it alone. Not to be called from a task of the
// same pool.
std::vector<Planned> planAll(const std::vector<Program>& programs, const Options& options, WorkerPool& pool);

// Spreads sample files of `sizes` bytes (in sound order) and a program file of `pgm` bytes over the
// fewest floppy images (one to three) of `capacity` usable bytes in allocation units of `cluster`
// bytes. Returns one list of sample indexes per image, in the order placed; the first image also
// holds the program file and is the only list that can be empty. Throws Failure when the program
// file or a sample is larger than one image, when the clusters exceed three images, when no
// arrangement on three images exists, or when one attempt needs more than 200,000 search steps.
// `cluster` must be positive.
std::vector<std::vector<int>> allocate(std::span<const std::int64_t> sizes, std::int64_t pgm, std::int64_t capacity,
                                       std::int64_t cluster);

}  // namespace quorvane::Planner
