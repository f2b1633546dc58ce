#pragma once

#include "core/Bytes.h"
#include "core/Cancellation.h"
#include "core/Records.h"

#include <cstdint>
#include <span>
#include <vector>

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

// An SND file read back: its stored audio and the playback range and loop of its header.
struct SndFile {
    int channels = 1;
    std::int64_t frames = 0;  // stored frames per channel
    std::int64_t start = 0;
    std::int64_t end = 0;  // exclusive
    bool loop = false;
    std::int64_t loopStart = 0;         // start when the sample does not loop
    std::vector<std::int16_t> samples;  // channel-planar: all frames of channel 0, then of channel 1

    std::int16_t at(int ch, std::int64_t frame) const { return samples[static_cast<std::size_t>(ch * frames + frame)]; }

    bool operator==(const SndFile&) const = default;
};

// Reads an SND file as snd() writes it. Throws Failure("Unreadable sample file.") for bytes that
// are not one: a wrong signature or size, or a range or loop outside the stored audio.
SndFile readSnd(std::span<const std::uint8_t> file);

}  // namespace quorvane::Formats
