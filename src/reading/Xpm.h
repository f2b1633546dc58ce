#pragma once

#include "core/Records.h"
#include "reading/Samples.h"

#include <cstdint>
#include <filesystem>
#include <span>

namespace quorvane::programs {

// Reads a whole XPM drum program into `program`, which the scan has created with the file's name
// and provisional code: may replace its name and appends sounds, missing samples and warnings. Each
// sample is resolved through `samples` inside `root`. Throws Failure for a program that cannot be
// converted; what it appended before stays.
void xpm(std::span<const std::uint8_t> bytes, Program& program, const std::filesystem::path& root, Samples& samples);

}  // namespace quorvane::programs
