#pragma once

#include "cli/Arguments.h"
#include "cli/Console.h"
#include "core/Cancellation.h"
#include "core/Options.h"
#include "core/Records.h"

#include <filesystem>
#include <vector>

namespace quorvane::Cli {

// Writes what the requested pad of the planned `rows` plays on the sampler for `options` (or its
// source range) as a 16-bit 44.1 kHz WAV file, never replacing a file, and returns the file's path.
// Throws UsageError when the program or the pad names nothing, Failure with the plan's reason when
// the program or the pad is not converted, "… already exists; choose another file with --out." for
// an existing file, and the rendering's or the platform's failures unchanged.
std::filesystem::path writeAudition(const std::vector<Planned>& rows, const AuditionRequest& asked,
                                    const Options& options, Console& console, const Cancelled& cancelled);

}  // namespace quorvane::Cli
