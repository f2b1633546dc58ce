// What would make each program fit: 500 programs of 16–64 sounds planned for samplers as people
// own them (stock memory, 1.44 MB floppies), then every program that lost pads planned again with
// other choices until the smallest set of changes keeps it whole, against the 16 ms of one frame.

#include "common/Peer.h"
#include "core/WorkerPool.h"
#include "planning/Fit.h"
#include "planning/Planner.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>

namespace {

using namespace quorvane;

constexpr double frameSeconds = 0.016;
constexpr int programCount = 500;

// The same generated expansion as the plan benchmark.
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

struct Setup {
    const char* name;
    Options options;
    bool allowModPack;
};

std::vector<Setup> setups() {
    const auto make = [](const char* model, const char* format, std::int64_t memory, bool modded) {
        Options options;
        options.setModel(model);
        options.setFormat(format);
        options.modded = modded;
        if (memory) options.setMemory(memory);
        return options;
    };
    return {
        {"2000XL stock 2 MB, 1.44 MB floppies, mod pack allowed", make("classic", "HFE", 2, false), true},
        {"2000XL stock 2 MB, 1.44 MB floppies", make("classic", "HFE", 2, false), false},
        {"2000XL 32 MB, 1.44 MB floppies, modded", make("classic", "HFE", 0, true), false},
        {"2000XL stock 2 MB, files", make("classic", "FILES", 2, false), false},
        {"MPC 1000 stock 16 MB", make("1000", "FILES", 16, false), false},
        {"MPC 5000 stock 64 MB", make("5000", "FILES", 64, false), false},
    };
}

}  // namespace

int main(int argc, char** argv) {
    // Rounds per setup; fewer to count instructions under valgrind.
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 12;
    const std::vector<Program> programs = makeExpansion();
    WorkerPool& pool = WorkerPool::shared();
    WorkerPool single(1);
    double worstFit = 0.0, worstTotal = 0.0, worstSingle = 0.0;
    std::size_t mostLosing = 0;
    for (const Setup& setup : setups()) {
        double plan = 1e300, fits = 1e300, fitsSingle = 1e300;
        std::vector<Planned> rows;
        std::vector<std::optional<Planner::Fit>> found;
        // The fastest of several rounds, so that a moment of other load does not count.
        for (int round = 0; round < rounds; ++round) {
            plan = std::min(plan, bench::seconds([&] { rows = Planner::planAll(programs, setup.options, pool); }));
            fits = std::min(fits, bench::seconds([&] {
                                found = Planner::fitAll(programs, rows, setup.options, pool, setup.allowModPack);
                            }));
            fitsSingle = std::min(fitsSingle, bench::seconds([&] {
                                      found =
                                          Planner::fitAll(programs, rows, setup.options, single, setup.allowModPack);
                                  }));
        }
        std::size_t losing = 0, whole = 0;
        for (const auto& fit : found) {
            if (!fit) continue;
            ++losing;
            if (fit->whole()) ++whole;
        }
        std::printf("%s: plan=%.2fms fit=%.2fms one_thread_fit=%.2fms losing=%zu made_whole=%zu\n", setup.name,
                    plan * 1e3, fits * 1e3, fitsSingle * 1e3, losing, whole);
        for (const auto& fit : found) {
            if (fit) {
                std::printf("  e.g. %s\n", fit->text.c_str());
                break;
            }
        }
        worstFit = std::max(worstFit, fits);
        worstTotal = std::max(worstTotal, plan + fits);
        worstSingle = std::max(worstSingle, fitsSingle);
        mostLosing = std::max(mostLosing, losing);
    }
    // The speedup is a frame ÷ the slowest pass of every suggestion on the pool.
    std::printf(
        "BENCH fit speedup=%.2f threads=%u fit_ms=%.2f plan_and_fit_ms=%.2f one_thread_fit_ms=%.2f losing=%zu "
        "frame_share=%.1f%%\n",
        frameSeconds / worstFit, pool.threads(), worstFit * 1e3, worstTotal * 1e3, worstSingle * 1e3, mostLosing,
        worstFit / frameSeconds * 100);
    return 0;
}
