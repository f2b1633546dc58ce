#pragma once

#include "core/Options.h"
#include "core/Records.h"
#include "core/WorkerPool.h"

#include <cstdint>
#include <span>
#include <vector>

namespace quorvane::Planner {

// Decides what the target receives from one program under the given options: which pads survive
// the pad count, the floppy size, the sample memory and the three-disk limit, how mute groups map,
// how the sounds are spread over floppy images, and the notes the user reads. Pure: it reads no
// files and never throws; every reason a program cannot be converted ends up in Planned::error.
Planned plan(const Program& program, const Options& options);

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
