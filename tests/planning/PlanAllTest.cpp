/*
 * Plans one generated set of 90 programs under each option combination, first one by one through
 * Planner::plan and then as a batch through Planner::planAll on three worker pools, and requires
 * equal plans in equal order. The set is built once from a fixed seed and reused, so a mismatch
 * comes from the planning and not from changed input. Two counters run through the whole test and
 * show at its end that failed plans and plans over several groups did occur.
 */
#include "core/Options.h"
#include "core/WorkerPool.h"
#include "planning/Planner.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

namespace quorvane {
namespace {

// Kits as they come: short hits, loops and long textures, stereo and mono at common rates, mute
// groups beyond what some targets keep, reader entries and failed programs; enough of them that
// every option combination removes sounds, fails programs or spreads them over several floppies.
std::vector<Program> makePrograms(int count) {
    // The fixed seed repeats the same programs from run to run with one standard library. The
    // distribution's algorithm is not standardised, so another library may draw other programs.
    // Adding or moving a pick changes the values drawn after it.
    std::mt19937 random(4321);
    const auto pick = [&](std::int64_t low, std::int64_t high) {
        return std::uniform_int_distribution<std::int64_t>(low, high)(random);
    };
    const std::int64_t rates[] = {44100, 48000, 96000, 22050};
    std::vector<Program> programs;
    for (int p = 0; p < count; ++p) {
        Program program;
        program.id = "/kit/Program" + std::to_string(p) + ".xpm";
        program.url = program.id;
        program.name = "Program " + std::to_string(p);
        program.code = "PROG" + std::to_string(p);
        program.warnings = {
            "Full sample audio is retained; slice end is treated as inclusive and capped at the WAV length.",
            "Physical pads are preserved; MIDI uses the classic MPC pad mapping. Sequences are not converted."};
        // Shuffling 1 to 64, cutting the list and sorting it again gives a random set of distinct
        // pads in ascending order, with at least one pad.
        std::vector<int> pads(64);
        for (int i = 0; i < 64; ++i) pads[static_cast<std::size_t>(i)] = i + 1;
        std::shuffle(pads.begin(), pads.end(), random);
        pads.resize(static_cast<std::size_t>(pick(1, 64)));
        std::sort(pads.begin(), pads.end());
        // Drawn once per program, so its sounds share a length class: values 0 to 4 give 0.05 to
        // 1.55 s, 5 to 8 give 0.1 to 6.1 s and 9 gives 1 to 41 s.
        const int kind = static_cast<int>(pick(0, 9));
        for (const int pad : pads) {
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
            // Up to a tenth is trimmed at either end; the max keeps the range at least one frame
            // long.
            sound.start = pick(0, frames / 10);
            sound.end = std::max(sound.start + 1, frames - pick(0, frames / 10));
            sound.loopStart = sound.start;
            sound.loop = pick(0, 5) == 0;
            sound.tune = pick(0, 3) == 0 ? static_cast<int>(pick(-120, 120)) : 0;
            sound.group = pick(0, 3) == 0 ? static_cast<int>(pick(1, 6)) : 0;
            // Overrides the group drawn above for about one sound in 41, with a number above the
            // 32 that the WAV models can keep.
            if (pick(0, 40) == 0) sound.group = static_cast<int>(pick(33, 40));
            program.sounds.push_back(std::move(sound));
        }
        if (pick(0, 5) == 0) program.missing.push_back({.pad = 64, .name = "Lost", .reason = "Missing WAV: Lost"});
        // The sounds stay in place, so a failed program still carries data that both ways of
        // planning must treat alike.
        if (pick(0, 30) == 0) program.error = "Cannot read XML.";
        programs.push_back(std::move(program));
    }
    return programs;
}

TEST(PlanAll, givesPlanOfEveryProgramInOrderUnderEveryOptionCombination) {
    const std::vector<Program> programs = makePrograms(90);
    WorkerPool one(1), two(2), five(5);
    std::size_t failed = 0, split = 0;
    for (const char* model : {"classic", "1000", "500", "5000"}) {
        for (const char* format : {"FILES", "HFE"}) {
            // Each bit switches one option: 1 octave compression, 2 the mod, 4 the larger
            // capacity, 8 mono. Flags 6, for example, is a modded 4.42 MB setup without
            // compression or mono.
            for (int flags = 0; flags < 16; ++flags) {
                Options options;
                options.model = model;
                options.selectedFormat = format;
                options.octaveCompression = flags & 1;
                options.modded = flags & 2;
                options.capacity = flags & 4 ? "4.42 MB" : "1.44 MB";
                options.mono = flags & 8;
                SCOPED_TRACE(testing::Message() << model << " " << format << " " << flags);
                // The reference result, made one program at a time; comparing whole vectors checks
                // count, order and content together.
                std::vector<Planned> inTurn;
                inTurn.reserve(programs.size());
                for (const Program& program : programs) inTurn.push_back(Planner::plan(program, options));
                EXPECT_EQ(Planner::planAll(programs, options, one), inTurn);
                EXPECT_EQ(Planner::planAll(programs, options, two), inTurn);
                EXPECT_EQ(Planner::planAll(programs, options, five), inTurn);
                for (const Planned& row : inTurn) {
                    failed += row.error ? 1 : 0;
                    split += row.groups.size() > 1 ? 1 : 0;
                }
            }
        }
    }
    // The kits reach the planner's hard paths, not only the easy ones.
    EXPECT_GT(failed, 500u);
    // The bounds apply to 4 models x 2 formats x 16 flag sets x 90 programs = 11,520 plans.
    EXPECT_GT(split, 300u);
    EXPECT_TRUE(Planner::planAll({}, Options{}, two).empty());
}

}  // namespace
}  // namespace quorvane
