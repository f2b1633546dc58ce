#pragma once

#include "core/Bytes.h"
#include "core/Options.h"
#include "core/Records.h"

#include <vector>

namespace quorvane::Formats {

// The program file of one planned program. For the WAV models it is pgm1000(). For the classic
// target it is the MPC 2000XL program: the sample names in the order of `sounds` (a sound's sample
// number is its position), the program name `planned.program.code`, one note record per MIDI note
// 35–98 with tuning, voice overlap and mute targets (stock notes, or native MUTE 1–4 when
// `options.nativeMute()`), fixed mixer and program blocks, the pad-to-note table and the 200 bytes
// of the resource "pgm-fx.bin"; 2,290 + 17 × n bytes. Throws Failure("Invalid MPC filename."),
// Failure("Pad exceeds {model name} capacity."), Failure("Program tuning exceeds the Classic MPC
// range."), Failure("Missing PGM resource."), Failure("Invalid PGM resource."), Failure("Invalid
// PGM size.") or the platform's error when the resource cannot be read.
Bytes pgm(const Planned& planned, const std::vector<Sound>& sounds, const Options& options);

}  // namespace quorvane::Formats
