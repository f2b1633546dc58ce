/*
 * Gathers values program by program and turns them into a JSON report and a plain-text readme.
 * addPad and addDisk fill buffers that belong to the program in progress; finishProgram moves them
 * into that program's entries and text block and leaves them empty for the next. A program's pads
 * and disks must therefore be added before its finishProgram call, and whatever no such call has
 * closed appears in neither output. json() and text() only read the closed entries, so they may be
 * called repeatedly.
 */
#include "export/Report.h"

#include "core/Labels.h"
#include "core/Visible.h"

#include <fmt/format.h>

#include <algorithm>

namespace quorvane::Exporter {

using nlohmann::json;

int partOf(const Planned& planned, int pad) {
    const auto& sounds = planned.program.sounds;
    for (std::size_t d = 0; d < planned.groups.size(); ++d) {
        // A group holds indices into program.sounds, not pads, and at() throws for an index out of
        // range. With groups {0, 1} and {2}, where only sound 2 is on pad 7, pad 7 is found at d =
        // 1 and gives part 2.
        for (const int index : planned.groups[d]) {
            if (sounds.at(static_cast<std::size_t>(index)).pad == pad) return static_cast<int>(d) + 1;
        }
    }
    // Also reached when there are no groups at all, so the result is at least 1.
    return 1;
}

namespace {

json missingEntries(const Planned& planned, const Options& options) {
    std::vector<MissingSample> sorted = planned.program.missing;
    // Sorts a copy by source pad; being stable, it keeps samples missing from the same pad in the
    // program's order.
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](const MissingSample& a, const MissingSample& b) { return a.pad < b.pad; });
    json entries = json::array();
    for (const MissingSample& m : sorted) {
        // A source pad beyond the target's count has no output pad to name or to leave empty: with
        // a padCount() of 48, pad 49 gets a null output_pad and a false output_pad_empty.
        const bool onTarget = m.pad <= options.padCount();
        // The braces become one JSON object only because each element is a pair that starts with a
        // string; an element of another shape would turn the entry into an array.
        entries.push_back({
            {"pad", label(m.pad)},
            {"source_pad", label(m.pad)},
            {"output_pad", onTarget ? json(options.outputPadLabel(m.pad)) : json(nullptr)},
            {"sample", m.name},
            {"reason", m.reason},
            {"too_long_for_hfe", m.tooLongForDisk},
            {"omitted_for_ram", m.omittedForRAM},
            {"omitted_for_pad_limit", m.omittedForPadLimit},
            {"omitted_for_three_hfe_limit", m.omittedForDiskSet},
            {"output_pad_empty", onTarget},
        });
    }
    return entries;
}

std::string pgmName(const Planned& planned) { return planned.program.code + ".PGM"; }

// The JSON text with the marks that turn the direction of text (U+061C, U+200E, U+200F,
// U+202A–U+202E, U+2066–U+2069) written as \uXXXX escapes: the same strings to a JSON reader, but a
// report shown in a terminal or an editor cannot turn its lines around. They occur only inside
// strings, where an escape is as valid as the character.
std::string withTurningMarksEscaped(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t at = 0; at < text.size(); ++at) {
        // The cast matters where char is signed: 0xD8 would otherwise compare as a negative number
        // and never match.
        const auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(text[at + i]); };
        char32_t mark = 0;
        if (byte(0) == 0xD8 && at + 1 < text.size() && byte(1) == 0x9C) {
            mark = 0x061C;
        } else if (byte(0) == 0xE2 && at + 2 < text.size()) {
            // The lead byte E2 supplies 0x2000 and the next two bytes six bits each: E2 80 AE
            // gives 0x2000 | 0 | 0x2E = U+202E, and E2 81 A6 gives 0x2000 | 0x40 | 0x26 = U+2066.
            const char32_t c = 0x2000 | static_cast<char32_t>(byte(1) & 0x3F) << 6 | (byte(2) & 0x3F);
            if ((byte(1) == 0x80 || byte(1) == 0x81) &&
                (c == 0x200E || c == 0x200F || (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069)))
                mark = c;
        }
        if (mark == 0) {
            out += text[at];
            continue;
        }
        // JSON wants exactly four hex digits, so 0x061C is padded to 061c.
        out += fmt::format("\\u{:04x}", static_cast<std::uint32_t>(mark));
        // Skips the mark's remaining bytes, one for U+061C and two for the others; the loop's own
        // step passes the first.
        at += mark == 0x061C ? 1 : 2;
    }
    return out;
}

}  // namespace

std::string jsonText(const nlohmann::json& document) {
    // Escaping comes after dump(), which would double the backslash of an escape put in earlier.
    // The false leaves non-ASCII text as UTF-8, and the replace handler keeps dump() from throwing
    // on invalid bytes.
    return withTurningMarksEscaped(document.dump(2, ' ', false, nlohmann::json::error_handler_t::replace));
}

void Report::addPad(const Planned& planned, const Sound& sound, const std::string& file, const std::string& sha256) {
    const Wave& wave = sound.wave;
    const auto mute = planned.mute.find(sound.group);
    // A WAV program stores just the playback range, so start 1000 and end 5000 give 4000 frames;
    // otherwise the count is the stored audio plus its added silence.
    const std::int64_t frames =
        options_.usesWavProgram() ? sound.end - sound.start : options_.storedAudio(sound).frames + sound.silenceFrames;
    const int part = partOf(planned, sound.pad);
    // Stored pitch is counted in tenths of a semitone, so 125 is written as 12.5. A mute group
    // without an entry in planned.mute is reported as native group 0.
    pads_.push_back({
        {"pad", options_.outputPadLabel(sound.pad)},
        {"source_pad", label(sound.pad)},
        {"pad_mapping", options_.padMappingLabel(sound.pad)},
        {"sample", sound.name},
        {"file", file},
        {"part", part},
        {"source", wave.url.string()},
        {"source_sha256", wave.sourceHash},
        {"sha256", sha256},
        {"source_encoding", wave.encoding == 3 ? "IEEE Float" : "PCM"},
        {"source_bits", wave.bits},
        {"source_sample_rate", wave.sampleRate},
        {"sample_rate", 44100},
        {"stored_pitch_semitones", static_cast<double>(options_.storedPitch(sound)) / 10.0},
        {"source_tune", sound.tune},
        {"program_tune", options_.programTune(sound)},
        {"source_frames", wave.sourceFrames},
        {"frames", frames},
        {"source_mute_group", sound.group},
        {"native_mute_group", mute == planned.mute.end() ? 0 : mute->second},
    });
    // Kept in the order of the calls, not sorted by pad; finishProgram empties the list.
    padLines_.push_back(
        fmt::format("{}: {} \u2192 {} \u00B7 Part {}", options_.padMappingLabel(sound.pad), sound.name, file, part));
}

void Report::addDisk(DiskEntry disk) {
    // The entry has no part number of its own, so disks are listed in the order they were added.
    disks_.push_back(
        {{"file", disk.file}, {"sha256", disk.sha256}, {"files", disk.files}, {"used_bytes", disk.usedBytes}});
}

void Report::finishProgram(const Planned& planned) {
    const Program& program = planned.program;
    // Only missing samples make a program incomplete; warnings do not.
    const bool complete = program.missing.empty();
    const bool hfe = options_.hfe();
    programs_.push_back({
        {"name", program.name},
        {"pgm", pgmName(planned)},
        {"bytes", planned.bytes},
        {"missing_samples", missingEntries(planned, options_)},
        {"complete", complete},
        {"hfe_count", hfe ? static_cast<std::int64_t>(planned.groups.size()) : 0},
    });
    // std::exchange hands over the pads and disks and puts empty arrays back. A plain move would
    // leave null, and a next program without disks would then show null instead of [].
    programReports_.push_back({
        {"program", program.name},
        {"pgm", pgmName(planned)},
        {"source", program.url.string()},
        {"source_sha256", program.sourceHash},
        {"model", options_.modelName()},
        {"ram_mb", options_.ramMB()},
        {"sample_format", options_.sampleExtension()},
        {"mono", options_.mono},
        {"octave_compression", options_.compressSamples()},
        {"format", options_.format()},
        {"native_mute", options_.nativeMute() || options_.usesWavProgram()},
        {"pads", std::exchange(pads_, json::array())},
        {"disks", std::exchange(disks_, json::array())},
        {"warnings", planned.warnings},
        {"missing_samples", missingEntries(planned, options_)},
        {"complete", complete},
        {"hardware_tested", false},
    });

    std::vector<std::string> lines = {program.name, pgmName(planned), ""};
    for (std::string& line : padLines_) lines.push_back(std::move(line));
    // The moved-from strings are still elements of the vector; left there, they would open the
    // next program's list with stray lines.
    padLines_.clear();
    lines.push_back("");
    lines.push_back(fmt::format("Omitted samples ({}) \u2014 source pads", program.missing.size()));
    // Listed in the program's own order, unlike the JSON entries, which are sorted by pad.
    for (const MissingSample& m : program.missing) lines.push_back(m.description());
    lines.push_back("");
    lines.push_back("Sound differences");
    for (const std::string& warning : planned.warnings) lines.push_back(warning);
    // Names come from files: each line stays one line of the text, whatever they hold.
    std::string block;
    // The line feed goes before each line but the first, so a block ends without one and text()
    // alone decides the gap between blocks.
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (i > 0) block += '\n';
        block += visible(lines[i]);
    }
    blocks_.push_back(std::move(block));
}

std::string Report::json() const {
    // The type is spelled in full because inside this class the plain name json finds this method,
    // not the alias.
    const nlohmann::json document = {
        {"expansion", expansion_.title}, {"model", options_.modelName()},      {"ram_mb", options_.ramMB()},
        {"programs", programs_},         {"program_reports", programReports_}, {"format", options_.format()},
        {"hardware_tested", false},
    };
    return jsonText(document);
}

std::string Report::text() const {
    const bool hfe = options_.hfe();
    std::string out = visible(expansion_.title) + "\n";
    out += options_.modelName() + " \u2014 " + options_.format() + "\n\n";
    out += hfe ? "Choose Part 1 and load its PGM with samples. When asked for a missing sample, switch to the next HFE "
                 "part "
                 "and LOAD; do not SKIP."
               : "All " + options_.fileLabel() +
                     " files are together in this folder. Load a PGM with its samples. The export report maps "
                     "filenames to "
                     "program names.";
    out += "\nAudio: 44.1 kHz / 16-bit, ";
    out += options_.mono ? "mono (L+R)/2" : "original channels";
    out += ". ";
    out += options_.usesWavProgram() ? "Source pad playback ranges are rendered into WAV."
                                     : "Full sample lengths retained.";
    out += "\nEffects and warp are omitted. See the export report for each program's sound differences.\n";
    if (options_.compressSamples()) {
        out +=
            "Octave compression enabled: source tuning baked into shortened audio, plus 12 semitones; PGM TUNE -120 "
            "compensates playback. Lossy, with reduced bandwidth. Savings depend on source tuning.";
    }
    // The leading line feed ends the octave compression paragraph when there is one; otherwise it
    // leaves a blank line.
    out +=
        "\nPrograms marked with missing samples are incomplete: any corresponding destination pads are empty.\nThe "
        "export report lists every omitted sample, its pad and the reason.\n";
    // Tested before nativeMute(), since a WAV program has its mute groups in the PGM whatever that
    // option says; the JSON's native_mute is true in both cases.
    if (options_.usesWavProgram()) {
        out += "Native mute groups are included in MPC1000-compatible PGM format; no firmware mod required.";
    } else if (options_.nativeMute()) {
        out += "Native MUTE 1\u20134 requires the Selvorn mod pack.";
    } else {
        out += "Stock mute targets are used where representable.";
    }
    out += fmt::format("\nTarget RAM: {} MB. Programs require sufficient free sample memory{}.\n", options_.ramMB(),
                       options_.expandedMemory() ? "; this target assumes expanded RAM" : "");
    if (options_.remapsPads()) {
        // The figures follow from 12 pads a bank: position 13 is the first pad of the second bank,
        // B01, and position 48 the last of the fourth, D12. They are fixed text and must agree
        // with the mapping in Options.
        out +=
            "MPC 500: 12 pads per bank. Source A13\u2013A16 map to B01\u2013B04; subsequent positions continue "
            "consecutively "
            "through D12. Source positions 49\u201364 are omitted and listed in the export report. Empty positions are "
            "preserved.";
    }
    out += "\nSource files are unchanged. Hardware loading/playback remains to be checked.";
    out += "\n\n";
    // The text so far already ends in a blank line, so the first block gets no separator. The
    // parentheses are needed because + binds tighter than ?:.
    for (std::size_t i = 0; i < blocks_.size(); ++i) out += (i == 0 ? "" : "\n\n") + blocks_[i];
    return out;
}

}  // namespace quorvane::Exporter
