#include "formats/Pgm1000.h"

#include "core/Failure.h"
#include "core/Labels.h"
#include "core/Layouts.h"
#include "formats/Name.h"

#include <algorithm>
#include <array>
#include <string_view>
#include <utility>

namespace quorvane::Formats {

namespace {

using Layout::Program::mpc1000Bytes;
constexpr std::string_view signature = "MPC1000 PGM 1.00";
constexpr std::size_t signatureAt = 4;

// Pad records: 64 of 164 bytes, each opening with four sample layers of 24 bytes.
constexpr std::size_t padsAt = 24;
constexpr std::size_t padBytes = 164;
constexpr std::size_t padRecords = 64;
constexpr std::size_t layerBytes = 24;
constexpr std::size_t layers = 4;

// Within a layer.
constexpr std::size_t layerLevelAt = 17;
constexpr std::size_t layerRangeLowAt = 18;
constexpr std::size_t layerRangeHighAt = 19;
constexpr std::size_t layerTuningAt = 20;
constexpr std::size_t layerPlayModeAt = 22;

// Within a pad record: the sound's settings, then the values every pad carries.
constexpr std::size_t voiceOverlapAt = 98;
constexpr std::size_t muteGroupAt = 99;
constexpr std::array<std::pair<std::size_t, std::uint8_t>, 7> padDefaults = {{
    {101, 1},
    {103, 100},
    {107, 100},
    {114, 100},
    {122, 100},
    {143, 100},  // mixer level
    {144, 50},   // pan centre
}};

// Pad → MIDI note, then MIDI note → 0-based pad (64 where no pad plays the note).
constexpr std::size_t padNotesAt = 10520;
constexpr std::size_t notePadsAt = 10584;
constexpr std::size_t noteCount = 128;
constexpr std::uint8_t noPad = 64;

// Two identical sliders: pad 0, parameter 0, then the low and high ends of tune (−120 … 120),
// filter (−50 … 50), layer (0 … 127), attack (0 … 100) and decay (0 … 100).
constexpr std::array<std::size_t, 2> slidersAt = {10713, 10726};
constexpr std::array<std::uint8_t, 13> slider = {0, 1, 0, 136, 120, 206, 50, 0, 127, 0, 100, 0, 100};

}  // namespace

Bytes pgm1000(const Planned& planned, const std::vector<Sound>& sounds, const Options& options) {
    Bytes out(mpc1000Bytes, 0);
    put(out, static_cast<std::int64_t>(mpc1000Bytes), 0, 2);
    std::copy(signature.begin(), signature.end(), out.begin() + signatureAt);

    for (std::size_t p = 0; p < padRecords; ++p) {
        const std::size_t pad = padsAt + padBytes * p;
        for (std::size_t j = 0; j < layers; ++j) {
            const std::size_t layer = pad + layerBytes * j;
            out[layer + layerLevelAt] = 100;
            out[layer + layerRangeLowAt] = 0;
            out[layer + layerRangeHighAt] = 127;
        }
        for (const auto& [at, value] : padDefaults) out[pad + at] = value;
    }

    for (const Sound& sound : sounds) {
        require(sound.pad >= 1 && sound.pad <= options.padCount(), "Pad exceeds " + options.modelName() + " capacity.");
        (void)name(sound.output);
        const std::size_t pad = padsAt + padBytes * static_cast<std::size_t>(sound.pad - 1);
        // Unlike the MPC 2000XL formats, the name is not padded with spaces.
        std::copy(sound.output.begin(), sound.output.end(), out.begin() + static_cast<std::ptrdiff_t>(pad));
        put(out, static_cast<std::int64_t>(sound.tune) * 10, pad + layerTuningAt, 2);  // cents
        out[pad + layerPlayModeAt] = sound.loop ? 1 : 0;
        out[pad + voiceOverlapAt] = sound.monoVoice ? 1 : 0;
        const auto mute = planned.mute.find(sound.group);
        out[pad + muteGroupAt] = mute != planned.mute.end() ? static_cast<std::uint8_t>(mute->second) : 0;
    }

    std::fill_n(out.begin() + notePadsAt, noteCount, noPad);
    const int pads = std::min(options.padCount(), static_cast<int>(padRecords));
    for (int i = 0; i < pads; ++i) {
        const auto note = static_cast<std::size_t>(padNotes[static_cast<std::size_t>(i)]);
        out[padNotesAt + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(note);
        out[notePadsAt + note] = static_cast<std::uint8_t>(i);
    }

    for (const std::size_t at : slidersAt)
        std::copy(slider.begin(), slider.end(), out.begin() + static_cast<std::ptrdiff_t>(at));
    return out;
}

}  // namespace quorvane::Formats
