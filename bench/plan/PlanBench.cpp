// Re-planning a whole expansion: 500 programs of 16–64 sounds under every option combination, as
// the application does on each option change, against the 16 ms of one display frame.

#include "common/Peer.h"
#include "core/Failure.h"
#include "planning/Planner.h"

#include <algorithm>
#include <cstdio>
#include <random>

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

// The sounds the planner hands to its first disk allocation: those it did not drop for the pad
// count, the disk size or the memory.
std::vector<std::int64_t> firstAllocation(const Program& source, const Planned& planned, const Options& options) {
    std::vector<std::int64_t> sizes;
    for (const Sound& sound : source.sounds) {
        const bool dropped =
            std::any_of(planned.program.missing.begin(), planned.program.missing.end(), [&](const MissingSample& m) {
                return m.pad == sound.pad && (m.tooLongForDisk || m.omittedForRAM || m.omittedForPadLimit);
            });
        if (!dropped) sizes.push_back(options.sampleSize(sound));
    }
    return sizes;
}

std::string describe(const Options& options) {
    return options.model + " " + options.format() + (options.octaveCompression ? " octave" : "") +
           (options.modded ? " modded" : "") + " " + options.capacity + (options.mono ? " mono" : "");
}

}  // namespace

int main() {
    const std::vector<Program> programs = makeExpansion();
    const std::vector<Options> options = everyOption();

    std::size_t planned = 0;
    std::size_t failed = 0;
    double worstReplan = 0.0;
    double totalReplan = 0.0;
    double worstPlan = 0.0;
    double worstAllocate = 0.0;
    std::size_t allocations = 0;
    std::vector<std::pair<double, std::string>> slowest;
    for (const Options& option : options) {
        std::vector<Planned> rows;
        const double replan = bench::best(15, [&] {
            return bench::seconds([&] {
                rows.clear();
                for (const Program& program : programs) rows.push_back(Planner::plan(program, option));
            });
        });
        worstReplan = std::max(worstReplan, replan);
        slowest.emplace_back(replan, describe(option));
        totalReplan += replan;
        for (std::size_t i = 0; i < programs.size(); ++i) {
            ++planned;
            if (rows[i].error) ++failed;
            worstPlan = std::max(worstPlan, bench::seconds([&] { (void)Planner::plan(programs[i], option); }));
            if (option.format() != "HFE" || programs[i].error) continue;
            const std::vector<std::int64_t> sizes = firstAllocation(programs[i], rows[i], option);
            if (sizes.empty()) continue;
            ++allocations;
            worstAllocate = std::max(worstAllocate, bench::seconds([&] {
                                         try {
                                             (void)Planner::allocate(
                                                 sizes, option.programSize(static_cast<std::int64_t>(sizes.size())),
                                                 option.diskBytes(), option.cluster());
                                         } catch (const Failure&) {
                                         }
                                     }));
        }
    }

    // The longest one allocation can take: a set with no arrangement that exhausts the step bound.
    std::vector<std::int64_t> hard;
    for (std::int64_t units = 172; units <= 248; units += 2) hard.push_back(units * 512);
    hard.push_back(346 * 512);
    const double bound = bench::best(15, [&] {
        return bench::seconds([&] {
            try {
                (void)Planner::allocate(hard, 4 * 512, 1457664, 512);
            } catch (const Failure&) {
            }
        });
    });

    std::sort(slowest.rbegin(), slowest.rend());
    for (std::size_t i = 0; i < 3; ++i)
        std::printf("slow: %s %.2fms\n", slowest[i].second.c_str(), slowest[i].first * 1e3);
    const double meanReplan = totalReplan / static_cast<double>(options.size());
    std::printf("programs=%d combinations=%zu plans=%zu failed=%zu allocations=%zu\n", programCount, options.size(),
                planned, failed, allocations);
    std::printf("replan mean=%.2fms worst=%.2fms; worst single plan=%.2fms; worst allocate in the kits=%.3fms\n",
                meanReplan * 1e3, worstReplan * 1e3, worstPlan * 1e3, worstAllocate * 1e3);
    // The speedup is taken from the slowest option combination, the re-plan a user can meet.
    std::printf("BENCH plan speedup=%.2f replan_ms=%.2f worst_allocate_ms=%.2f frame_share=%.1f%%\n",
                frameSeconds / worstReplan, worstReplan * 1e3, std::max(worstAllocate, bound) * 1e3,
                worstReplan / frameSeconds * 100);
    return 0;
}
