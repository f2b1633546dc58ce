#pragma once

#include "core/Options.h"
#include "core/Records.h"
#include "planning/Fit.h"

#include <optional>
#include <string>
#include <vector>

// What would keep a program whole, as both front ends show it: under the row in the program table
// and the list, in Details and the row's tooltip.
namespace quorvane::Convert {

// Planner::fit of every row, in row order, on the shared worker pool: none for a row that loses no
// pad to the sample memory, the floppy size or the disk limit. `rows` are planAll(programs,
// options). The mod-pack choice is offered only on a sampler that has the pack, or when
// `allowModPack` says the person would fit it.
std::vector<std::optional<Planner::Fit>> fits(const std::vector<Program>& programs, const std::vector<Planned>& rows,
                                              const Options& options, bool allowModPack = false);

// The sentence for a row: "Fits whole with mono and octave compression: 2 floppies.", or what
// nothing here mends; empty for none.
std::string fitLine(const std::optional<Planner::Fit>& fit);

}  // namespace quorvane::Convert
