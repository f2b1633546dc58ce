/*
 * Converts sound lengths and positions to the stored 44.1 kHz audio and words the report of
 * missing samples. Wave handles plain rate conversion, while StoredAudio also applies a pitch
 * rise, which shortens the audio and moves its start, end and loop points with it. Divisions by
 * the sample rate need it to be non-zero.
 */
#include "core/Records.h"

#include "core/Labels.h"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

namespace quorvane {

namespace {

// Nearest integer, halves away from zero.
std::int64_t roundAway(double x) { return static_cast<std::int64_t>(std::round(x)); }

}  // namespace

std::int64_t Wave::frames() const {
    const double scaled = static_cast<double>(sourceFrames) * 44100.0 / static_cast<double>(sampleRate);
    return std::max<std::int64_t>(1, roundAway(scaled));
}

// Unlike frames(), this has no minimum of 1, so position 0 stays 0.
std::int64_t Wave::frameAt44100(std::int64_t n) const {
    return roundAway(static_cast<double>(n) * 44100.0 / static_cast<double>(sampleRate));
}

StoredAudio::StoredAudio(const Sound& sound, int pitchTenths) {
    const Wave& wave = sound.wave;
    // 120 tenths of a semitone make an octave: pitchTenths 120 gives ratio 2, so 44100 source
    // frames at 44100 Hz become 22050 and a start of 1000 becomes 500.
    const double ratio = std::exp2(static_cast<double>(pitchTenths) / 120.0);
    const double divisor =
        pitchTenths == 0 ? static_cast<double>(wave.sampleRate) : static_cast<double>(wave.sampleRate) * ratio;
    frames = std::max<std::int64_t>(1, roundAway(static_cast<double>(wave.sourceFrames) * 44100.0 / divisor));
    // Positions are divided by the ratio alone, without the sample rate, so they must already
    // count 44.1 kHz frames.
    const std::int64_t s = roundAway(static_cast<double>(sound.start) / ratio);
    const std::int64_t e = roundAway(static_cast<double>(sound.end) / ratio);
    const std::int64_t l = roundAway(static_cast<double>(sound.loopStart) / ratio);
    // Clamped in this order so rounding can never push a position past the stored audio.
    start = std::min(frames - 1, s);
    // Keeps at least one frame playable and the loop point inside it: with 100 frames and all
    // three positions at 100, start is 99, end 100 and loopStart 99.
    end = std::min(std::max(e, start + 1), frames);
    loopStart = std::min(std::max(l, start), end - 1);
    effectiveRate = static_cast<double>(wave.sampleRate) * ratio;
}

std::string MissingSample::description() const { return label(pad) + " \u00B7 " + name + ": " + reason; }

std::string Program::missingSummary() const {
    std::int64_t tooLong = 0, ram = 0, padLimit = 0, diskSet = 0;
    for (const MissingSample& m : missing) {
        tooLong += m.tooLongForDisk;
        ram += m.omittedForRAM;
        padLimit += m.omittedForPadLimit;
        diskSet += m.omittedForDiskSet;
    }
    // A record with two flags counts under both, so this can be negative; it is then not shown.
    const std::int64_t unavailable = static_cast<std::int64_t>(missing.size()) - tooLong - ram - padLimit - diskSet;
    std::vector<std::string> parts;
    if (tooLong > 0) parts.push_back(fmt::format("{} too long for HFE", tooLong));
    if (ram > 0) parts.push_back(fmt::format("{} omitted for RAM", ram));
    if (padLimit > 0) parts.push_back(fmt::format("{} beyond 48 pads", padLimit));
    if (diskSet > 0)
        parts.push_back(fmt::format("{} sample{} omitted for 3-HFE limit", diskSet, diskSet == 1 ? "" : "s"));
    if (unavailable > 0) parts.push_back(fmt::format("{} unavailable", unavailable));
    std::string text;
    for (const std::string& part : parts) {
        if (!text.empty()) text += " \u00B7 ";
        text += part;
    }
    return text;
}

}  // namespace quorvane
