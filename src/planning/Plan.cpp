#include "planning/Planner.h"

#include "core/Failure.h"
#include "core/Labels.h"
#include "core/Layouts.h"
#include "core/Voice.h"
#include "planning/Allocation.h"

#include <fmt/compile.h>
#include <fmt/format.h>

#include <algorithm>
#include <map>
#include <numeric>
#include <optional>
#include <set>
#include <string_view>
#include <utility>

namespace quorvane::Planner {

namespace {

// Scanner notes that stop being true on some targets.
constexpr std::string_view physicalPadsNote = "Physical pads are preserved;";
constexpr std::string_view fullAudioNote = "Full sample audio is retained;";

// Bytes of the SND header in front of the 16-bit audio.
constexpr auto sndHeaderBytes = static_cast<std::int64_t>(Layout::Snd::headerBytes);
constexpr int wavMuteGroups = 32;
constexpr int nativeMuteGroups = 4;
// The stock MPC 2000XL gives each pad two mute targets: a group of up to three pads still works.
constexpr int stockMuteLimit = 4;

// The planner's working copy of one program with everything decided so far. `sizes` holds the
// sample file size of each sound and is kept in step with program.sounds.
struct Work {
    const Options& options;
    Program program;
    std::vector<std::int64_t> sizes;
    std::vector<std::string> warnings;
    std::vector<std::vector<int>> groups;
    std::map<int, int> mute;

    // Records a sound taken out by the planner, with the one flag that says why.
    void omit(const Sound& sound, std::string reason, bool MissingSample::*flag) {
        MissingSample entry{.pad = sound.pad, .name = sound.name, .reason = std::move(reason)};
        entry.*flag = true;
        program.missing.push_back(std::move(entry));
    }

    // Drops the sounds marked in `removed`; the others keep their order.
    void drop(const std::vector<bool>& removed) {
        std::size_t kept = 0;
        for (std::size_t i = 0; i < program.sounds.size(); ++i) {
            if (removed[i]) continue;
            if (kept != i) {
                program.sounds[kept] = std::move(program.sounds[i]);
                sizes[kept] = sizes[i];
            }
            ++kept;
        }
        program.sounds.resize(kept);
        sizes.resize(kept);
    }

    // Sound indexes in removal order: larger file first, the lower source pad first on equal sizes.
    std::vector<std::size_t> largestFirst() const {
        std::vector<std::size_t> order(sizes.size());
        std::iota(order.begin(), order.end(), std::size_t{0});
        std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
            if (sizes[a] != sizes[b]) return sizes[a] > sizes[b];
            const int padA = program.sounds[a].pad, padB = program.sounds[b].pad;
            return padA != padB ? padA < padB : a < b;
        });
        return order;
    }

    void removeWarnings(std::string_view prefix) {
        std::erase_if(warnings, [&](const std::string& warning) { return warning.starts_with(prefix); });
    }
};

// The MPC 500 has 48 pads in banks of 12; source pads 1–48 keep their numbers, the rest are dropped.
void limitPads(Work& work) {
    const int padCount = work.options.padCount();
    for (MissingSample& entry : work.program.missing) {
        if (entry.pad <= padCount) continue;
        entry = MissingSample{.pad = entry.pad,
                              .name = entry.name,
                              .reason = entry.reason + " Also outside MPC 500's 48 destination pads.",
                              .omittedForPadLimit = true};
    }
    std::vector<bool> removed(work.program.sounds.size());
    for (std::size_t i = 0; i < removed.size(); ++i) {
        const Sound& sound = work.program.sounds[i];
        if (sound.pad <= padCount) continue;
        removed[i] = true;
        work.omit(sound,
                  fmt::format("MPC 500 has 48 pads (4 banks \u00D7 12). Source position {} has no destination pad "
                              "and is omitted.",
                              sound.pad),
                  &MissingSample::omittedForPadLimit);
    }
    work.drop(removed);
    work.removeWarnings(physicalPadsNote);
    work.warnings.emplace_back(
        "MPC 500: source positions 1\u201348 map consecutively to A01\u2013D12. A13\u2013A16 \u2192 B01\u2013B04; "
        "B01 \u2192 B05. Empty or omitted pads do not shift later positions. Source positions 49\u201364 are "
        "omitted. Warnings use source pad labels; Details and reports show source \u2192 destination. Sequences "
        "are not converted.");
}

// A sample cannot be split across floppy images, so one that needs more than a whole image is dropped.
void limitToOneDisk(Work& work) {
    const Options& options = work.options;
    const std::int64_t cluster = options.cluster();
    const std::int64_t diskBytes = options.diskBytes();
    std::vector<bool> removed(work.program.sounds.size());
    for (std::size_t i = 0; i < removed.size(); ++i) {
        const std::int64_t size = work.sizes[i];
        const std::int64_t rounded = (size + cluster - 1) / cluster * cluster;
        if (rounded <= diskBytes) continue;
        removed[i] = true;
        const Sound& sound = work.program.sounds[i];
        const std::int64_t channels = options.mono ? 1 : sound.wave.channels;
        // Whole 16-bit frames after the SND header: the longest sample one image can hold.
        const std::int64_t maxFrames = (diskBytes - sndHeaderBytes) / (2 * channels);
        work.omit(
            sound,
            fmt::format("Too long for one HFE: stored audio before program TUNE is {:.1f} s / {} SND. The "
                        "selected {} MB disk holds at most {:.1f} s / {} per sample in {}. MPC cannot split "
                        "one sample across disks. This pad will be empty.",
                        static_cast<double>(options.storedAudio(sound).frames + sound.silenceFrames) / 44100.0,
                        sizeLabel(size), options.extended() ? "4.42" : "1.44", static_cast<double>(maxFrames) / 44100.0,
                        sizeLabel(diskBytes), channels == 1 ? "mono" : "stereo"),
            &MissingSample::tooLongForDisk);
    }
    work.drop(removed);
}

// Greedy from the largest sample: as few samples as possible leave to fit the sampler's memory.
void limitToMemory(Work& work) {
    const Options& options = work.options;
    const std::int64_t budget = options.ramBytes();
    std::int64_t remaining = std::accumulate(work.sizes.begin(), work.sizes.end(), std::int64_t{0});
    if (remaining <= budget) return;
    std::vector<bool> removed(work.program.sounds.size());
    int count = 0;
    for (std::size_t i : work.largestFirst()) {
        if (remaining <= budget) break;
        removed[i] = true;
        ++count;
        remaining -= work.sizes[i];
        work.omit(work.program.sounds[i],
                  fmt::format("Omitted to fit MPC sample RAM ({} MiB): this sample is {} {}. Largest samples are "
                              "removed first to omit as few as possible. This pad will be empty.",
                              options.ramMB(), sizeLabel(work.sizes[i]), options.sampleExtension()),
                  &MissingSample::omittedForRAM);
    }
    work.drop(removed);
    work.warnings.push_back(fmt::format(
        "RAM budget: {} largest sample(s) omitted; retained samples use {} of {}. "
        "Requires {}{} MB MPC sample RAM.",
        count, sizeLabel(remaining), sizeLabel(budget), options.expandedMemory() ? "expanded " : "", options.ramMB()));
}

// Plain files form one part; floppy images get the disk-set allocation. With octave compression a
// set that does not fit loses its largest sample until it does.
void divideIntoDisks(Work& work) {
    const Options& options = work.options;
    const std::size_t count = work.program.sounds.size();
    if (!options.hfe()) {
        std::vector<int> all(count);
        std::iota(all.begin(), all.end(), 0);
        work.groups = {std::move(all)};
        return;
    }
    // Sizes do not change as sounds leave, so the removal order is fixed from the start.
    const std::vector<std::size_t> removalOrder = work.largestFirst();
    auto next = removalOrder.begin();
    std::vector<bool> removed(count);
    std::vector<std::int64_t> sizes = work.sizes;
    const char* failure = nullptr;
    for (;;) {
        const auto sounds = static_cast<std::int64_t>(sizes.size());
        Allocation allocation = tryAllocate(sizes, options.programSize(sounds), options.diskBytes(), options.cluster());
        if (!allocation.failure) {
            work.groups = std::move(allocation.disks);
            break;
        }
        if (!options.compressSamples() || sounds < 2) {
            failure = allocation.failure;
            break;
        }
        const std::size_t largest = *next++;
        removed[largest] = true;
        work.omit(work.program.sounds[largest],
                  fmt::format("Omitted to fit the three-HFE set after octave compression: {} SND. Largest samples "
                              "are removed first; this pad stays empty.",
                              sizeLabel(work.sizes[largest])),
                  &MissingSample::omittedForDiskSet);
        sizes.clear();
        for (std::size_t i = 0; i < count; ++i) {
            if (!removed[i]) sizes.push_back(work.sizes[i]);
        }
    }
    work.drop(removed);
    if (failure) throw Failure(failure);
}

// Used groups up to `targets` keep their number; the others take the lowest free numbers in
// ascending order of the source group, each with a note.
void mapGroups(Work& work, const std::set<int>& used, int targets) {
    for (int group : used) {
        if (group <= targets) work.mute[group] = group;
    }
    std::vector<int> free;
    for (int target = 1; target <= targets; ++target) {
        if (!work.mute.contains(target)) free.push_back(target);
    }
    auto next = free.begin();
    for (int group : used) {
        if (group <= targets) continue;
        const int target = *next++;
        work.mute[group] = target;
        work.warnings.push_back(fmt::format("Mute group {} \u2192 MUTE {}.", group, target));
    }
}

void mapMuteGroups(Work& work) {
    const Options& options = work.options;
    std::map<int, int> members;  // source group → sounds in it
    for (const Sound& sound : work.program.sounds) {
        if (sound.group > 0) ++members[sound.group];
    }
    std::set<int> used;
    for (const auto& [group, count] : members) used.insert(group);

    if (options.usesWavProgram()) {
        work.removeWarnings(fullAudioNote);
        require(used.size() <= static_cast<std::size_t>(wavMuteGroups),
                "More than 32 mute groups cannot be preserved.");
        mapGroups(work, used, wavMuteGroups);
        work.warnings.push_back(fmt::format(
            "{}: native mute groups, no firmware mod required. WAV audio contains the source pad's selected playback "
            "range; source files are unchanged. Loop points use WAV smpl metadata and require hardware verification.",
            options.modelName()));
        if (options.legacyImport()) {
            work.warnings.push_back(fmt::format(
                "MPC 5000: compatible MPC1000-format PGM + WAV export, using the documented legacy import support. "
                "Requires {}{} MB RAM; hardware import and mute-group behaviour remain unverified.",
                options.expandedMemory() ? "expanded " : "", options.ramMB()));
        }
    } else if (options.nativeMute()) {
        require(used.size() <= static_cast<std::size_t>(nativeMuteGroups),
                "More than four mute groups; cannot preserve all groups with this mod.");
        mapGroups(work, used, nativeMuteGroups);
        work.warnings.emplace_back("Native MUTE 1\u20134 enabled. Requires the Selvorn mod pack.");
    } else {
        for (const auto& [group, count] : members) {
            if (count >= stockMuteLimit) {
                work.warnings.push_back(
                    fmt::format("Mute group {} omitted: stock MPC supports two mute targets per pad.", group));
            }
        }
    }
}

void noteOctaveCompression(Work& work) {
    const Options& options = work.options;
    work.removeWarnings(fullAudioNote);
    work.warnings.emplace_back(
        "Octave compression: source pad tuning is rendered into audio, then raised another 12 semitones. PGM TUNE "
        "is -120. This is lossy resampling with reduced bandwidth; duration and pitch after MPC playback "
        "compensation are preserved to frame rounding. Trim/loop points and RAM/disk sizes use shortened audio.");
    work.warnings.reserve(work.warnings.size() + work.program.sounds.size());
    fmt::memory_buffer note;
    for (const Sound& sound : work.program.sounds) {
        // Compiled into a stack buffer: this note is written for every sound on every re-plan.
        note.clear();
        fmt::format_to(std::back_inserter(note),
                       FMT_COMPILE("{} \u00B7 {}: stored pitch +{:.1f} semitones; source TUNE {} \u2192 PGM TUNE -120; "
                                   "{} \u2192 {} frames."),
                       label(sound.pad), sound.name, static_cast<double>(options.storedPitch(sound)) / 10.0, sound.tune,
                       sound.wave.frames(), options.storedAudio(sound).frames);
        work.warnings.emplace_back(note.data(), note.size());
    }
}

void noteSilence(Work& work) {
    for (const Sound& sound : work.program.sounds) {
        if (sound.silenceFrames > 0) work.warnings.push_back(silenceNote(sound, work.options));
    }
}

// Everything after the source error check; a Failure from here on becomes the program's error.
void decide(Work& work) {
    const Options& options = work.options;
    if (options.remapsPads()) limitPads(work);
    if (options.hfe()) limitToOneDisk(work);
    limitToMemory(work);
    require(!work.program.sounds.empty(), "No convertible samples remain. See missing samples in Details.");
    divideIntoDisks(work);
    mapMuteGroups(work);
    if (options.compressSamples()) noteOctaveCompression(work);
    noteSilence(work);
    if (options.mono) work.warnings.emplace_back("Stereo \u2192 mono: (L+R)/2, no normalisation.");
}

// The stored range of a one-shot and the pitch step the sampler plays it with; nothing for a sound
// the sampler plays to its end whatever its length (a loop, or any sound on a WAV model).
std::optional<std::pair<std::int64_t, int>> oneShot(const Sound& sound, const Options& options) {
    if (options.usesWavProgram() || sound.loop) return std::nullopt;
    const StoredAudio stored = options.storedAudio(sound);
    return std::pair{stored.end - stored.start, Voice::pitchStep(options.programTune(sound))};
}

}  // namespace

std::int64_t silenceFrames(const Sound& sound, const Options& options) {
    const auto played = oneShot(sound, options);
    if (!played) return 0;
    const auto [frames, step] = *played;
    // Without octave compression a one-shot that sounds keeps its bytes and its usual cut.
    if (!options.compressSamples() && Voice::oneShotFrames(frames, step) > 0) return 0;
    return Voice::silenceFrames(frames, step);
}

std::string silenceNote(const Sound& sound, const Options& options) {
    const auto played = oneShot(sound, options);
    if (!played || sound.silenceFrames <= 0) return {};
    const auto [frames, step] = *played;
    // Whole milliseconds, rounded up so that a few frames never read as none.
    const std::int64_t ms = (sound.silenceFrames * 10 + 440) / 441;
    return fmt::format("{} \u00B7 {}: padded with {} ms of silence so the sampler plays it{}.", label(sound.pad),
                       sound.name, ms, Voice::oneShotFrames(frames, step) > 0 ? " to the end" : "");
}

Planned plan(const Program& program, const Options& options) {
    Work work{.options = options, .program = program, .warnings = program.warnings};
    work.sizes.reserve(work.program.sounds.size());
    for (Sound& sound : work.program.sounds) {
        // Decided first: the sample memory and the floppies hold the silence too.
        sound.silenceFrames = silenceFrames(sound, options);
        work.sizes.push_back(options.sampleSize(sound));
    }
    std::optional<std::string> error = program.error;
    if (!error) {
        try {
            decide(work);
        } catch (const Failure& failure) {
            error = failure.message;
            work.groups.clear();
            work.mute.clear();
        }
    }
    if (!work.program.missing.empty()) {
        work.warnings.push_back(
            fmt::format("Incomplete program: {} sample(s) omitted; any corresponding destination "
                        "pads remain empty. See the missing sample list.",
                        work.program.missing.size()));
    }
    Planned planned;
    // The program file and every sample file: Program::size without computing each size again.
    planned.bytes = options.programSize(static_cast<std::int64_t>(work.sizes.size())) +
                    std::accumulate(work.sizes.begin(), work.sizes.end(), std::int64_t{0});
    planned.program = std::move(work.program);
    planned.groups = std::move(work.groups);
    planned.mute = std::move(work.mute);
    planned.warnings = std::move(work.warnings);
    planned.error = std::move(error);
    return planned;
}

}  // namespace quorvane::Planner
