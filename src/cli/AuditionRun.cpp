#include "cli/AuditionRun.h"

#include "audition/Audition.h"
#include "cli/Selection.h"
#include "convert/WholeFile.h"
#include "core/Failure.h"
#include "core/Files.h"
#include "core/Labels.h"
#include "formats/Wav.h"

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>

namespace quorvane::Cli {

namespace {

namespace fs = std::filesystem;

// Every file is written at this rate, so any player plays it at the pitch the sampler would.
constexpr int fileRate = 44100;

// The one planned program the name selects, which must be convertible.
Planned programNamed(const std::vector<Planned>& rows, const std::string& name) {
    const std::vector<Planned> matched = select(rows, {name});
    if (matched.size() > 1) {
        throw UsageError("--audition: more than one program is named \"" + name + "\"; give its file name.");
    }
    return matched.front();
}

// The pad's sound as planned; a pad the plan drops fails with the reason it gives.
Sound padOf(const Planned& planned, int pad) {
    const Program& program = planned.program;
    const auto sound =
        std::find_if(program.sounds.begin(), program.sounds.end(), [pad](const Sound& s) { return s.pad == pad; });
    if (sound != program.sounds.end()) return *sound;
    const auto missing = std::find_if(program.missing.begin(), program.missing.end(),
                                      [pad](const MissingSample& m) { return m.pad == pad; });
    if (missing != program.missing.end()) throw Failure(program.name + ": " + missing->description());
    throw UsageError("--audition: " + program.name + " has no sample on pad " + label(pad) + ".");
}

std::string taken(const fs::path& file) { return file.string() + " already exists; choose another file with --out."; }

}  // namespace

void writeWhole(const fs::path& file, std::span<const std::uint8_t> bytes) {
    Convert::writeWhole(file, bytes, taken(file));
}

fs::path writeAudition(const std::vector<Planned>& rows, const AuditionRequest& asked, const Options& options,
                       Console& console, const Cancelled& cancelled) {
    const Planned planned = programNamed(rows, asked.program);
    const Sound sound = padOf(planned, asked.pad);
    const std::string suffix = asked.source ? "-source" : "";
    fs::path file = asked.out.value_or(planned.program.code + "-" + label(asked.pad) + suffix + ".wav");
    // Told before the work, and again when the finished file takes its name without replacing one.
    require(!fs::exists(fs::symlink_status(file)), taken(file));
    if (file.has_parent_path()) {
        std::error_code unknown;
        require(fs::is_directory(file.parent_path(), unknown), "Cannot write \u201C" + file.string() +
                                                                   "\u201D: there is no folder \u201C" +
                                                                   file.parent_path().string() + "\u201D.");
    }

    console.status(planned.program.name + " \u00B7 " + options.padMappingLabel(sound.pad));
    const auto playback = std::make_shared<const Audition::Playback>(
        asked.source ? Audition::source(sound, cancelled) : Audition::exported(sound, options, cancelled));
    const std::vector<std::int16_t> samples = Audition::render(playback, fileRate);
    checkCancelled(cancelled);
    writeWhole(file, Formats::wav(samples, playback->channels, fileRate));
    console.finish();
    return file;
}

}  // namespace quorvane::Cli
