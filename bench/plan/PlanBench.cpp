// Re-planning a whole expansion: 500 programs of 16–64 sounds under every option combination, as
// the application does on each option change, against the 16 ms of one display frame.

#include "common/Peer.h"
#include "core/Failure.h"
#include "core/WorkerPool.h"
#include "planning/Planner.h"

#include <algorithm>
#include <cstdio>
#include <numeric>
#include <random>
#include <span>

namespace {

using namespace quorvane;

constexpr double frameSeconds = 0.016;
constexpr int programCount = 500;

// Drum kits as they come: mostly short hits, some loops and long textures, stereo and mono at the
// common rates, a few mute groups, reader entries and failed programs.
std::vector<Program> makeExpansion() {
    std::mt19937 random(1234);
    const auto pick = [&](std::int64_t low, std::int64_t high) {
        return std::uniform_int_distribution<std::int64_t>(low, high)(random);
    };
    const std::int64_t rates[] = {44100, 48000, 96000, 22050};
    std::vector<Program> programs;
    for (int p = 0; p < programCount; ++p) {
        Program program;
        program.id = "/kit/Program" + std::to_string(p) + ".xpm";
        program.url = program.id;
        program.name = "Program " + std::to_string(p);
        program.code = "PROG" + std::to_string(p);
        program.warnings = {
            "Effects, warp/time-stretch, gain, pan, filters, envelopes, LFO, modulation and automation are omitted. "
            "Mixer: 100, pan: centre.",
            "Full sample audio is retained; slice end is treated as inclusive and capped at the WAV length.",
            "Physical pads are preserved; MIDI uses the classic MPC pad mapping. Sequences are not converted.",
            "Hardware loading and playback have not been verified."};
        std::vector<int> pads(64);
        for (int i = 0; i < 64; ++i) pads[static_cast<std::size_t>(i)] = i + 1;
        std::shuffle(pads.begin(), pads.end(), random);
        const auto count = static_cast<std::size_t>(pick(16, 64));
        pads.resize(count);
        std::sort(pads.begin(), pads.end());
        // Some kits are all short hits, some carry loops, a few long textures.
        const int kind = static_cast<int>(pick(0, 9));
        for (int pad : pads) {
            Sound sound;
            sound.pad = pad;
            sound.name = "Sample " + std::to_string(pad);
            sound.output = "S" + std::to_string(pad);
            sound.wave.url = "/kit/Samples/" + sound.name + ".wav";
            sound.wave.sourceHash = std::string(64, 'a');
            sound.wave.channels = pick(0, 9) < 7 ? 2 : 1;
            sound.wave.bits = 24;
            sound.wave.encoding = 1;
            sound.wave.sampleRate = rates[pick(0, 3)];
            const double seconds = kind < 5   ? 0.05 + static_cast<double>(pick(0, 1000)) / 1000.0 * 1.5
                                   : kind < 9 ? 0.1 + static_cast<double>(pick(0, 1000)) / 1000.0 * 6.0
                                              : 1.0 + static_cast<double>(pick(0, 1000)) / 1000.0 * 40.0;
            sound.wave.sourceFrames = static_cast<std::int64_t>(seconds * static_cast<double>(sound.wave.sampleRate));
            const std::int64_t frames = sound.wave.frames();
            sound.start = pick(0, frames / 10);
            sound.end = std::max(sound.start + 1, frames - pick(0, frames / 10));
            sound.loopStart = sound.start;
            sound.loop = pick(0, 5) == 0;
            sound.tune = pick(0, 3) == 0 ? static_cast<int>(pick(-240, 240)) : 0;
            sound.group = pick(0, 4) == 0 ? static_cast<int>(pick(1, 6)) : 0;
            if (pick(0, 60) == 0) sound.group = static_cast<int>(pick(33, 40));
            program.sounds.push_back(std::move(sound));
        }
        if (pick(0, 9) == 0) program.missing.push_back({.pad = 64, .name = "Lost", .reason = "Sample file not found."});
        if (pick(0, 99) == 0) program.error = "Unsupported program version.";
        programs.push_back(std::move(program));
    }
    return programs;
}

std::vector<Options> everyOption() {
    std::vector<Options> all;
    for (const char* model : {"classic", "1000", "500", "5000"}) {
        for (const char* format : {"FILES", "HFE"}) {
            for (int flags = 0; flags < 16; ++flags) {
                Options options;
                options.model = model;
                options.selectedFormat = format;
                options.octaveCompression = flags & 1;
                options.modded = flags & 2;
                options.capacity = flags & 4 ? "4.42 MB" : "1.44 MB";
                options.mono = flags & 8;
                all.push_back(options);
            }
        }
    }
    return all;
}

// Every sound set the planner hands to the disk allocation: first those it did not drop for the pad
// count, the disk size or the memory, then that set without each sample dropped for the disk set.
std::vector<std::vector<std::int64_t>> allocationsOf(const Program& source, const Planned& planned,
                                                     const Options& options) {
    const auto droppedBefore = [&](const Sound& sound) {
        return std::any_of(planned.program.missing.begin(), planned.program.missing.end(), [&](const MissingSample& m) {
            return m.pad == sound.pad && (m.tooLongForDisk || m.omittedForRAM || m.omittedForPadLimit);
        });
    };
    std::vector<const Sound*> sounds;
    for (const Sound& sound : source.sounds) {
        if (!droppedBefore(sound)) sounds.push_back(&sound);
    }
    std::vector<std::vector<std::int64_t>> sets;
    const auto addSet = [&] {
        std::vector<std::int64_t> sizes;
        for (const Sound* sound : sounds) sizes.push_back(options.sampleSize(*sound));
        if (!sizes.empty()) sets.push_back(std::move(sizes));
    };
    addSet();
    for (const MissingSample& m : planned.program.missing) {
        if (!m.omittedForDiskSet) continue;
        std::erase_if(sounds, [&](const Sound* sound) { return sound->pad == m.pad; });
        addSet();
    }
    return sets;
}

std::string describe(const Options& options) {
    return options.model + " " + options.format() + (options.octaveCompression ? " octave" : "") +
           (options.modded ? " modded" : "") + " " + options.capacity + (options.mono ? " mono" : "");
}

}  // namespace

// Seconds of one call of `work`, the best of three so that a moment of other load does not count.
template <typename Work>
double timeOnce(Work&& work) {
    return bench::best(3, [&] { return bench::seconds(work); });
}

// One allocation, its failure included: a failing search is as much the planner's cost as a success.
void allocateQuietly(std::span<const std::int64_t> sizes, std::int64_t pgm, std::int64_t capacity,
                     std::int64_t cluster) {
    try {
        (void)Planner::allocate(sizes, pgm, capacity, cluster);
    } catch (const Failure&) {
    }
}

int main() {
    const std::vector<Program> programs = makeExpansion();
    const std::vector<Options> options = everyOption();

    // Each combination is re-planned once per round and keeps its fastest round: spreading the
    // rounds over the whole run keeps a burst of other load from landing on one combination only.
    // A re-plan is what the application runs: every program on the shared pool, one thread per
    // core; the same on one thread is measured beside it.
    WorkerPool& pool = WorkerPool::shared();
    WorkerPool single(1);
    std::vector<double> fastest(options.size(), 1e300), fastestSingle(options.size(), 1e300);
    for (int round = 0; round < 12; ++round) {
        for (std::size_t o = 0; o < options.size(); ++o) {
            std::vector<Planned> rows;
            fastest[o] =
                std::min(fastest[o], bench::seconds([&] { rows = Planner::planAll(programs, options[o], pool); }));
            fastestSingle[o] = std::min(fastestSingle[o],
                                        bench::seconds([&] { rows = Planner::planAll(programs, options[o], single); }));
        }
    }

    // Single calls: every plan, and every disk allocation the planner makes for floppy output.
    std::size_t failed = 0, allocations = 0;
    double worstPlan = 0.0, worstAllocate = 0.0;
    for (const Options& option : options) {
        for (const Program& program : programs) {
            Planned row;
            worstPlan = std::max(worstPlan, timeOnce([&] { row = Planner::plan(program, option); }));
            if (row.error) ++failed;
            if (option.format() != "HFE" || program.error) continue;
            for (const std::vector<std::int64_t>& sizes : allocationsOf(program, row, option)) {
                ++allocations;
                const std::int64_t pgm = option.programSize(static_cast<std::int64_t>(sizes.size()));
                worstAllocate =
                    std::max(worstAllocate,
                             timeOnce([&] { allocateQuietly(sizes, pgm, option.diskBytes(), option.cluster()); }));
            }
        }
    }

    // The longest one allocation can take: a set with no arrangement that exhausts the step bound.
    std::vector<std::int64_t> hard;
    for (std::int64_t units = 172; units <= 248; units += 2) hard.push_back(units * 512);
    hard.push_back(346 * 512);
    const double bound = timeOnce([&] { allocateQuietly(hard, 4 * 512, 1457664, 512); });

    std::vector<std::pair<double, std::string>> slowest;
    for (std::size_t o = 0; o < options.size(); ++o) slowest.emplace_back(fastest[o], describe(options[o]));
    std::sort(slowest.rbegin(), slowest.rend());
    for (std::size_t i = 0; i < 3; ++i) {
        std::printf("slow: %s %.2fms\n", slowest[i].second.c_str(), slowest[i].first * 1e3);
    }
    const double worstReplan = slowest.front().first;
    const double worstSingle = *std::max_element(fastestSingle.begin(), fastestSingle.end());
    const double meanReplan =
        std::accumulate(fastest.begin(), fastest.end(), 0.0) / static_cast<double>(fastest.size());
    std::printf("programs=%d combinations=%zu plans=%zu failed=%zu allocations=%zu\n", programCount, options.size(),
                options.size() * programs.size(), failed, allocations);
    std::printf(
        "replan mean=%.2fms worst=%.2fms; worst single plan=%.2fms; worst allocate in the kits=%.3fms; "
        "step-bound allocate=%.2fms\n",
        meanReplan * 1e3, worstReplan * 1e3, worstPlan * 1e3, worstAllocate * 1e3, bound * 1e3);
    // The speedup is taken from the slowest option combination, the re-plan a user can meet.
    std::printf(
        "BENCH plan speedup=%.2f threads=%u replan_ms=%.2f one_thread_replan_ms=%.2f worst_allocate_ms=%.2f "
        "frame_share=%.1f%%\n",
        frameSeconds / worstReplan, pool.threads(), worstReplan * 1e3, worstSingle * 1e3,
        std::max(worstAllocate, bound) * 1e3, worstReplan / frameSeconds * 100);
    return 0;
}
