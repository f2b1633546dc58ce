#pragma once

#include "core/Bytes.h"
#include "core/Options.h"
#include "core/Records.h"

#include <vector>

namespace quorvane::Formats {

// The 10,756-byte "MPC1000 PGM 1.00" program for the WAV models. Each sound names its WAV file
// (without extension) in the first layer of the pad record of its source pad, with its tuning in
// cents, play mode, voice overlap and the mute group planned for it; everything else holds fixed
// neutral defaults. Throws Failure("Pad exceeds {model name} capacity.") or
// Failure("Invalid MPC filename.") for the first sound that cannot be placed.
Bytes pgm1000(const Planned& planned, const std::vector<Sound>& sounds, const Options& options);

}  // namespace quorvane::Formats
