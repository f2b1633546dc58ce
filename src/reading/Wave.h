#pragma once

#include "core/Cancellation.h"
#include "core/Records.h"

#include <filesystem>

namespace quorvane {

// The WAV file at `url` validated and described, all but its digest (`sourceHash` stays empty).
// Reads the headers and, for float audio, the samples in pieces, never the whole file. Asks
// `cancel` before reading, every 256 chunks and every 64 KiB of float audio. Throws Failure with
// the reader's message, or passes on the file system's error.
Wave parseWave(const std::filesystem::path& url, const Cancelled& cancel);

}  // namespace quorvane
