#pragma once

#include "core/Bytes.h"
#include "core/Cancellation.h"
#include "core/Records.h"

namespace quorvane::Formats {

// The MPC 2000XL sample file (SND) of `sound`: a 42-byte header carrying the playback range and
// loop of the stored audio, then the whole source audio rendered to 16-bit 44.1 kHz samples,
// channel-planar (all of the left channel, then all of the right). `mono` mixes a stereo source to
// one channel; `pitchTenths` (0–240) raises the stored audio by tenths of a semitone. The sound's
// `silenceFrames` zero frames follow its playback range in every channel: the range ends after
// them, and any audio after the range comes after them. The source is read (a plain 16-bit copy
// straight into its channels as it arrives), checked against its scanned digest, resampled where
// its effective rate is not 44,100 Hz and dithered unless it is a plain 16-bit copy; the same
// sound always gives the same bytes. Throws Failure with
// the user's message ("Invalid sample pitch compression.", "Source changed. Choose the expansion
// folder again.", "Invalid MPC filename.", "Cancelled.", "Invalid SND size.") or the platform's
// error when the source cannot be read.
Bytes snd(const Sound& sound, bool mono, int pitchTenths = 0, const Cancelled& cancelled = {});

}  // namespace quorvane::Formats
