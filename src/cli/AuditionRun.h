#pragma once

#include "cli/Arguments.h"
#include "cli/Console.h"
#include "core/Cancellation.h"
#include "core/Options.h"
#include "core/Records.h"

#include <cstdint>
#include <filesystem>
#include <span>
#include <vector>

namespace quorvane::Cli {

// Writes what the requested pad of the planned `rows` plays on the sampler for `options` (or its
// source range) as a 16-bit 44.1 kHz WAV file, never replacing a file, and returns the file's path.
// Throws UsageError when the program or the pad names nothing, Failure with the plan's reason when
// the program or the pad is not converted, "… already exists; choose another file with --out." for
// an existing file, "Cannot write “{file}”: there is no folder “{folder}”." before any work when
// the file's folder is missing, and the rendering's or the platform's failures unchanged.
// Convert::writeWhole with the sentence for a taken name: "{file} already exists; choose another
// file with --out."
void writeWhole(const std::filesystem::path& file, std::span<const std::uint8_t> bytes);

std::filesystem::path writeAudition(const std::vector<Planned>& rows, const AuditionRequest& asked,
                                    const Options& options, Console& console, const Cancelled& cancelled);

}  // namespace quorvane::Cli
