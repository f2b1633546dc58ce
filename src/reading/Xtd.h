#pragma once

#include "core/Records.h"
#include "reading/Samples.h"

#include <cstdint>
#include <filesystem>
#include <span>

namespace quorvane::programs {

// XTD files of this size or more are refused before they are read.
inline constexpr std::uint64_t maxXtdBytes = 0x2000000;
// Throws Failure("XTD is too large.") for an XTD file of `bytes` bytes that is refused.
void requireXtdSize(std::uint64_t bytes);

// Reads a whole gzip-compressed XTD drum track into `program`, as xpm() reads an XPM program;
// samples are searched first in the "{stem}_[TrackData]" folder beside the program file. Throws
// Failure for a program that cannot be converted; what it appended before stays.
void xtd(std::span<const std::uint8_t> bytes, Program& program, const std::filesystem::path& root, Samples& samples);

}  // namespace quorvane::programs
