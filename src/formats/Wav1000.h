#pragma once

#include "core/Bytes.h"
#include "core/Cancellation.h"
#include "core/Records.h"

namespace quorvane::Formats {

// The WAV sample file of `sound` for the MPC1000-format models: 16-bit PCM at 44,100 Hz holding
// only the playback range start … end − 1, interleaved, with a "smpl" chunk whose one forward loop
// runs from loopStart to the last frame when the sound loops. The audio is that of snd() without
// pitch shift, so both writers give the same samples. Throws the renderer's failures unchanged,
// Failure("Cancelled.") while the range is copied and Failure("Invalid MPC WAV size.").
Bytes wav1000(const Sound& sound, bool mono, const Cancelled& cancelled = {});

}  // namespace quorvane::Formats
