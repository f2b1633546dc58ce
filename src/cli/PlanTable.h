#pragma once

#include "core/Options.h"
#include "core/Records.h"
#include "planning/Fit.h"

#include <optional>

#include <cstddef>
#include <string>
#include <vector>

namespace quorvane::Cli {

// The program list as the window shows it, as text: a header with the number of programs to
// convert (and of HFE files), then per row the name, the size ("—" for a program that could not be
// read), the output column ("Skipped", the disk parts or the file kinds), and an indented line with
// the pads and the program file or the reason it is skipped, plus the summary of missing samples
// and a line for each pad padded with silence so that the sampler plays it. Under a row that loses
// pads to the target's limits comes what would keep it whole, from `fits` (one per row, or none).
// With a `width` (a terminal's columns), names too long for the table rows to fit in it are
// shortened in the middle; without one (0: a pipe or a file) every name is printed whole.
std::string planTable(const std::vector<Planned>& rows, const std::vector<Planned>& ready, const Options& options,
                      const std::vector<std::optional<Planner::Fit>>& fits = {}, std::size_t width = 0);

}  // namespace quorvane::Cli
