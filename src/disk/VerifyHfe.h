#pragma once

#include "core/Cancellation.h"
#include "disk/Hfe.h"

#include <cstdint>
#include <span>

namespace quorvane::Disk {

// Reads the HFE file the way a floppy controller reads the emulated disk: finds every address
// mark in every side's cell stream, decodes ID and data fields, checks their CRCs and identity,
// and returns only when the sectors found rebuild exactly `raw`. Polls `cancelled` once per
// cylinder. Throws Failure("HFE sector ID/CRC mismatch.", "HFE data CRC mismatch.", "Duplicate
// HFE sector.", "HFE round-trip mismatch." or "Cancelled."); a header, track list or track that
// lies outside the file, or a sector outside the raw image, is a round-trip mismatch.
void verifyHFE(std::span<const std::uint8_t> hfe, std::span<const std::uint8_t> raw, const Cancelled& cancelled);
// The same checks of an image produced piece by piece as they are read.
void verifyHFE(const HfeImage& hfe, std::span<const std::uint8_t> raw, const Cancelled& cancelled);

}  // namespace quorvane::Disk
