#pragma once

#include "core/Options.h"
#include "core/Records.h"
#include "core/WorkerPool.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace quorvane::Planner {

// A choice of the target that can keep a program whole.
enum class Change {
    mono,
    octaveCompression,
    extendedFloppies,  // 4.42 MB floppies, with the mod pack when the sampler lacks it
    memory,            // more sample memory, a size the model holds
};

// What would keep one program whole: planned again with `changes` made, it loses no pad to memory,
// floppy size or the disk limit. `changes` is empty when nothing this sampler can take does it.
struct Fit {
    std::vector<Change> changes;  // in the order of preference, see fit()
    std::int64_t memoryMB = 0;    // with Change::memory: the smallest size that holds the program
    bool modPack = false;         // with Change::extendedFloppies: the sampler needs the mod pack
    int floppies = 0;             // images the program then takes; 0 for plain files or when not whole
    std::int64_t bytes = 0;       // Planned::bytes then; 0 when not whole
    // "Fits whole with mono and octave compression: 2 floppies."
    std::string text;

    bool whole() const { return !changes.empty(); }
    bool operator==(const Fit&) const = default;
};

// The row lost pads to the sample memory, the floppy size or the three-disk limit, or was skipped
// for them. Pads beyond the MPC 500's 48 and samples the reader could not use are no such loss, nor
// is a row skipped for its mute groups: no choice here brings them back.
bool losesToLimits(const Planned& row);

// For a row that losesToLimits, the smallest set of changes that keeps `program` whole, found by
// planning it again; std::nullopt for any other row. A change is offered only when it is not
// already on, the target takes it and it can change this program: mono when a sound is stereo;
// octave compression on the MPC 2000XL; 4.42 MB floppies for floppy output when `options.modded`
// or `allowModPack` (the person would fit the mod pack); memory sizes above the current one that
// the model holds, when the samples take more than the current one. The same goes for the changes
// a fit that keeps nothing whole names as tried. Among sets of one size the first in this
// order of preference wins, compared change by change: 4.42 MB floppies on a sampler that has the
// mod pack (lossless, nothing to buy), mono, octave compression (lossy), 4.42 MB floppies with the
// mod pack to fit, more memory. `row` is plan(program, options).
std::optional<Fit> fit(const Program& program, const Planned& row, const Options& options, bool allowModPack = false);

// fit() of every row, spread over the pool's threads and the caller, in row order. `rows` are
// planAll(programs, options). Not to be called from a task of the same pool.
std::vector<std::optional<Fit>> fitAll(const std::vector<Program>& programs, const std::vector<Planned>& rows,
                                       const Options& options, WorkerPool& pool, bool allowModPack = false);

// `options` with the fit's changes made: the target the one-click choice plans for.
Options applyFit(const Fit& fit, Options options);

}  // namespace quorvane::Planner
