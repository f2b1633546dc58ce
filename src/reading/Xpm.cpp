/*
 * Turns the XML of a drum program into sounds. The entry function checks the document, then walks
 * the instruments in file order; one with a playing layer ends as a sound or as a missing-sample
 * record, and one without is passed over. An unsupported or invalid setting throws and ends the
 * whole conversion, while a sample that cannot be fetched normally costs only its own pad. Within
 * an instrument the order is fixed: playback mode, sample, remaining numbers, range checks, sound,
 * warnings. That order decides which message a program with several problems gets.
 */
#include "reading/Xpm.h"

#include "core/Failure.h"
#include "core/Labels.h"
#include "reading/Pads.h"
#include "reading/XMLReader.h"

#include <algorithm>
#include <limits>

namespace quorvane::programs {

namespace fs = std::filesystem;

namespace {

// An instrument's pad number: a whole decimal number with an optional sign and nothing else,
// within 64 bits; anything else (including a missing attribute) reads as 0.
std::int64_t padNumber(const XMLNode& instrument) {
    const auto found = instrument.attributes.find("number");
    if (found == instrument.attributes.end()) return 0;
    std::string_view text = found->second;
    bool negative = false;
    // One sign at most is removed, so "+-5" reaches the digit loop with "-5" and reads as 0.
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    if (text.empty()) return 0;
    // The magnitude may reach 2^63, the most negative 64-bit value.
    constexpr std::uint64_t limit = std::uint64_t{1} << 63;
    std::uint64_t magnitude = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') return 0;
        const auto digit = static_cast<std::uint64_t>(c - '0');
        // Tests before multiplying, so the magnitude never passes 2^63. With 922337203685477580
        // read so far, a next digit 8 gives exactly 2^63 and is accepted; a 9 lowers the quotient
        // to 922337203685477579 and the result is 0.
        if (magnitude > (limit - digit) / 10) return 0;
        magnitude = magnitude * 10 + digit;
    }
    if (!negative) return magnitude < limit ? static_cast<std::int64_t>(magnitude) : 0;
    // 2^63 has no positive signed counterpart to negate, so the minimum is returned directly.
    return magnitude == limit ? std::numeric_limits<std::int64_t>::min() : -static_cast<std::int64_t>(magnitude);
}

// A pad number as stored in a missing-sample record; numbers beyond an int are pinned to its range.
int recordedPad(std::int64_t pad) {
    return static_cast<int>(
        std::clamp<std::int64_t>(pad, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
}

// The tuning of one element in semitones: coarse plus fine cents when it has TuneCoarse, else Pitch.
// Coarse is read before fine, so its message wins when both are invalid.
double tuning(const XMLNode& element) {
    // Pitch is ignored once TuneCoarse exists. TuneCoarse 1 with TuneFine 50 gives 1.5 semitones.
    if (element.child("TuneCoarse") == nullptr) return element.number("Pitch");
    const double coarse = element.number("TuneCoarse");
    return coarse + element.number("TuneFine") / 100.0;
}

// The single layer that plays, or nullptr when none does. Several fail the program.
const XMLNode* activeLayer(const XMLNode& instrument) {
    const XMLNode* layers = instrument.child("Layers");
    if (layers == nullptr) return nullptr;
    const XMLNode* active = nullptr;
    for (const auto& layer : layers->children) {
        // A layer without an Active element counts as active; only "false", in any letter case,
        // turns it off.
        std::string enabled = layer->value("Active", "True");
        std::transform(enabled.begin(), enabled.end(), enabled.begin(),
                       [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; });
        if (layer->value("SampleName").empty() || enabled == "false") continue;
        // Layers without a sample name were skipped above, so they never count as a second active
        // one.
        require(active == nullptr, "Multiple active layers are not supported.");
        active = layer.get();
    }
    return active;
}

}  // namespace

void xpm(std::span<const std::uint8_t> bytes, Program& program, const fs::path& root, Samples& samples) {
    const auto document = XMLReader::read(bytes);
    const XMLNode* drum = document->child("Program");
    const bool isDrum = drum != nullptr && drum->attributes.contains("type") && drum->attributes.at("type") == "Drum";
    require(isDrum, "Requires a drum XPM program.");
    program.name = drum->value("ProgramName", program.name);
    const XMLNode* instruments = drum->child("Instruments");
    if (instruments == nullptr) return;
    const fs::path near = program.url.parent_path();

    for (const auto& child : instruments->children) {
        if (child->name != "Instrument") continue;
        const XMLNode& instrument = *child;
        const XMLNode* layer = activeLayer(instrument);
        if (layer == nullptr) continue;
        const std::int64_t pad = padNumber(instrument);

        const std::int64_t direction = layer->integer("Direction");
        const std::int64_t offset = direction == 0 ? layer->integer("Offset") : 0;
        const std::int64_t slices = direction == 0 && offset == 0 ? layer->integer("SliceIndex", 129) : 129;
        require(direction == 0 && offset == 0 && (slices == 128 || slices == 129),
                "Unsupported reverse, offset or slice map.");

        const std::string name = layer->value("SampleName");
        Wave wave;
        try {
            wave = samples.sample(name, layer->value("SampleFile"), near, root);
        } catch (const std::exception& error) {
            // Runs before the failure is recorded: if this call throws, the exception leaves the
            // function instead of becoming a missing sample.
            samples.check();
            program.missing.push_back({.pad = recordedPad(pad), .name = name, .reason = messageOf(error)});
            // Skips the remaining reads too, so an invalid tuning or range on a pad without its
            // sample does not fail the program.
            continue;
        }

        const std::int64_t sampleStart = layer->integer("SampleStart");
        // The Slice values take precedence; the Sample values serve only where a Slice element is
        // absent.
        const std::int64_t sliceStart = layer->integer("SliceStart", sampleStart);
        const std::int64_t sampleEnd = layer->integer("SampleEnd");
        const std::int64_t sliceEnd = layer->integer("SliceEnd", sampleEnd);
        const std::int64_t sliceLoopStart = layer->integer("SliceLoopStart", sliceStart);
        const std::int64_t sliceLoop = layer->integer("SliceLoop");
        // Program, instrument, then layer: the first invalid tuning names the message.
        const double programTune = tuning(*drum);
        // Held in a variable because C++ does not fix the order in which the operands of + are
        // evaluated.
        const double instrumentTune = tuning(instrument);
        const double semitones = (programTune + instrumentTune) + tuning(*layer);
        const bool mono = instrument.yes("Mono");
        const std::int64_t group = instrument.integer("MuteGroup");

        pads::requireUnique(program.sounds, pad);
        // The stored end is inclusive and may run one past the file; 0 means to the end.
        const std::int64_t frames = wave.sourceFrames;
        // With 1000 frames, a stored end of 499 gives 500, while 999 and 1000 both give 1000; 1001
        // is refused below.
        const std::int64_t end = sliceEnd != 0 ? std::min(sliceEnd + 1, frames) : frames;
        // Without a loop the stored loop start is dropped, so a stale value cannot fail the range
        // check.
        const std::int64_t loopStart = sliceLoop != 0 ? sliceLoopStart : sliceStart;
        // Also refuses an empty wave, where end is 0, and a negative stored end: -1 gives end 0,
        // which no valid start lies below.
        require(sliceStart >= 0 && sliceStart < end && sliceEnd <= frames && loopStart >= sliceStart && loopStart < end,
                "Invalid sample range.");
        pads::requireTuning(semitones);
        const int muteGroup = pads::requireGroup(group);

        const Sound& added = program.sounds.emplace_back(pads::sound({.pad = static_cast<int>(pad),
                                                                      .name = name,
                                                                      .wave = wave,
                                                                      .first = sliceStart,
                                                                      .end = end,
                                                                      .loopStart = loopStart,
                                                                      .loop = sliceLoop != 0,
                                                                      .semitones = semitones,
                                                                      .mono = mono,
                                                                      .group = muteGroup},
                                                                     program.code));
        pads::addSourceWarnings(program.warnings, added);
        const std::string padLabel = label(added.pad);
        if (instrument.yes("WarpEnable")) program.warnings.push_back(padLabel + ": warp omitted.");
        if (instrument.integer("TriggerMode") != 0)
            program.warnings.push_back(padLabel + ": trigger mode changed to one-shot.");
        // The first non-zero target ends the search, so a pad gets this warning once however many
        // targets it has.
        for (int target = 1; target <= 4; ++target) {
            const std::string index = std::to_string(target);
            if (instrument.integer("MuteTarget" + index) != 0 || instrument.integer("SimultTarget" + index) != 0) {
                program.warnings.push_back(padLabel + ": individual mute/simult targets omitted.");
                break;
            }
        }
    }
}

}  // namespace quorvane::programs
