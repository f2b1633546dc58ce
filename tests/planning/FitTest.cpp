/*
 * Checks the advice offered when a planned program does not go onto the chosen disks or memory
 * whole. Programs are built in memory from frame and channel counts, planned under a set of
 * options, and the resulting row is handed to the fit search together with the same program and
 * options. An offer that works is then applied to the options and planned again, so the figures it
 * promises are compared with a real plan. The remaining tests cover mute groups, the trailing
 * silence of compressed sounds and the batch call over a worker pool.
 */
#include "core/Options.h"
#include "core/WorkerPool.h"
#include "planning/Fit.h"
#include "planning/Planner.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace quorvane {
namespace {

using Planner::Change;

// Sounds on pads 1, 2, … playing whole 44.1 kHz waves: {frames, channels} each.
Program programOf(const std::vector<std::pair<std::int64_t, int>>& sounds, int firstPad = 1) {
    // Only the figures that planning works from are filled in; no audio exists. A wave's data
    // takes frames × channels × 2 bytes, so {500000, 1} stands for 1,000,000 bytes before its
    // header.
    Program program;
    program.id = "/kit/Kit.xpm";
    program.name = "Kit";
    program.code = "KIT";
    int pad = firstPad;
    for (const auto& [frames, channels] : sounds) {
        Sound sound;
        sound.pad = pad++;
        sound.name = fmt::format("Pad{}", sound.pad);
        sound.output = fmt::format("S{}", sound.pad);
        sound.wave.channels = channels;
        sound.wave.bits = 16;
        sound.wave.encoding = 1;
        sound.wave.sampleRate = 44100;
        sound.wave.sourceFrames = frames;
        sound.end = frames;
        program.sounds.push_back(std::move(sound));
    }
    return program;
}

// Designated initializers must follow declaration order, so rows such as {.model = "1000",
// .floppies = false, .memoryMB = 16} stop compiling if these fields are rearranged.
struct Target {
    const char* model = "classic";
    bool floppies = true;
    bool modded = false;
    bool mono = false;
    bool octave = false;
    std::int64_t memoryMB = 0;
};

Options optionsOf(const Target& target) {
    Options options;
    options.setModel(target.model);
    options.setFormat(target.floppies ? "HFE" : "FILES");
    options.modded = target.modded;
    options.mono = target.mono;
    options.octaveCompression = target.octave;
    // Zero means the case names no memory, and the options keep what they already have.
    if (target.memoryMB) options.setMemory(target.memoryMB);
    return options;
}

// Both checks are needed: a program skipped for its mute groups has an error although
// losesToLimits is false for it, as a later test asserts.
bool whole(const Planned& row) { return !row.error && !Planner::losesToLimits(row); }

// A 1.44 MB image holds 2,847 clusters of 512 bytes. Four mono sounds of 500,000 frames (1,000,042
// bytes, one per image) need four images; their halves fit two. One of 1,500,000 frames is too long
// for a 1.44 MB image even an octave up, but fits a 4.42 MB one.
TEST(Fit, findsTheSmallestSetOfChangesThatKeepsTheProgramWhole) {
    const std::vector<std::pair<std::int64_t, int>> fourMono(4, {500000, 1});
    // Stereo at 250,000 frames is as large as mono at 500,000, so mono or octave compression alone
    // would halve it. That makes the order of preference visible.
    const std::vector<std::pair<std::int64_t, int>> fourStereoHalves(4, {250000, 2});
    // Each takes 2,000,042 bytes, or 3,907 clusters. Mono brings that to 1,954, still one per
    // image; an octave up as well it is 977, and two share an image.
    const std::vector<std::pair<std::int64_t, int>> fourStereo(4, {500000, 2});
    // An octave up, this is still about 1,500,000 bytes, or 2,930 clusters against the 2,847 of an
    // image.
    const std::vector<std::pair<std::int64_t, int>> oneLong = {{1500000, 1}};
    struct Case {
        const char* name;
        Target target;
        // Matters for a stock sampler only: the modded case below gets 4.42 MB floppies with this
        // false.
        bool allowModPack;
        std::vector<std::pair<std::int64_t, int>> sounds;
        // Compared in order, so mono comes before octave compression or memory. Empty when nothing
        // makes the program whole, even though the text still names what was considered.
        std::vector<Change> changes;
        const char* text;  // nullptr: no fit is offered
        // Stays last so that the other rows can leave it out.
        int firstPad = 1;
    };
    // Sizes in the texts are decimal megabytes while RAM is binary, and percentages round down:
    // two mono sounds of 5,000,000 frames are 20.00 MB, and 20,000,000 of 33,554,432 bytes is
    // 59.6%, shown as 59%.
    const Case cases[] = {
        {"mono, preferred to octave compression that would also do",
         {},
         false,
         fourStereoHalves,
         {Change::mono},
         "Fits whole with mono: 2 floppies."},
        {"octave compression, mono sounds",
         {},
         false,
         fourMono,
         {Change::octaveCompression},
         "Fits whole with octave compression: 2 floppies."},
        {"both, too long for one image otherwise",
         {},
         false,
         fourStereo,
         {Change::mono, Change::octaveCompression},
         "Fits whole with mono and octave compression: 2 floppies."},
        {"4.42 MB floppies on a modded sampler, preferred to octave compression",
         {.modded = true},
         false,
         fourMono,
         {Change::extendedFloppies},
         "Fits whole with 4.42 MB floppies: 1 floppy."},
        {"4.42 MB floppies with the mod pack the person allows",
         {},
         true,
         oneLong,
         {Change::extendedFloppies},
         "Fits whole with 4.42 MB floppies with the Selvorn mod pack: 1 floppy."},
        {"no mod pack unless allowed, and no mono for a mono sound",
         {},
         false,
         oneLong,
         {},
         "Does not fit whole even with octave compression."},
        {"no memory named where the samples fit the memory already",
         {.memoryMB = 8},
         false,
         {{1500000, 2}},
         {},
         "Does not fit whole even with mono and octave compression."},
        {"no memory named where the samples made smaller fit the memory",
         {.memoryMB = 2},
         false,
         {{1500000, 1}},
         {},
         "Does not fit whole even with octave compression."},
        {"memory named where the samples made smaller are larger than the memory",
         {.memoryMB = 2},
         false,
         {{3000000, 2}},
         {},
         "Does not fit whole even with mono, octave compression and 32 MB RAM."},
        {"mono for a stereo sound among mono ones",
         {},
         false,
         {{250000, 1}, {250000, 2}, {250000, 2}, {250000, 2}, {250000, 2}},
         {Change::mono},
         "Fits whole with mono: 3 floppies."},
        {"the smallest memory that holds it",
         {.model = "1000", .floppies = false, .memoryMB = 16},
         false,
         {{5000000, 1}, {5000000, 1}},
         {Change::memory},
         "Fits whole with 32 MB RAM: 20.00 MB \u00B7 59% of 32 MB RAM."},
        {"memory with mono",
         {.model = "1000", .floppies = false, .memoryMB = 16},
         false,
         {{20000000, 2}, {20000000, 2}},
         {Change::mono, Change::memory},
         "Fits whole with mono and 128 MB RAM: 80.00 MB \u00B7 59% of 128 MB RAM."},
        {"more than 2.00 MB of samples in 2 MB, which holds 2,097,152 bytes",
         {.floppies = false, .memoryMB = 2},
         false,
         {{510000, 2}, {510000, 2}},
         {Change::mono},
         "Fits whole with mono: 2.04 MB \u00B7 97% of 2 MB RAM."},
        {"everything already on",
         {.mono = true, .octave = true},
         false,
         {{3000000, 1}},
         {},
         "Does not fit whole with any choice this sampler can take."},
        {"already whole", {}, false, {{1000, 2}, {2000, 1}}, {}, nullptr},
        {"only pads beyond the MPC 500 lost", {.model = "500", .floppies = false}, false, {{1000, 2}}, {}, nullptr, 50},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Options options = optionsOf(c.target);
        const Program program = programOf(c.sounds, c.firstPad);
        const Planned row = Planner::plan(program, options);
        const std::optional<Planner::Fit> fit = Planner::fit(program, row, options, c.allowModPack);
        ASSERT_EQ(fit.has_value(), c.text != nullptr);
        if (!fit) continue;
        EXPECT_EQ(fit->changes, c.changes);
        EXPECT_EQ(fit->text, c.text);
        // A "Does not fit whole" offer has nothing to apply, so its text and empty change list are
        // the whole check.
        if (!fit->whole()) continue;
        // Applied, the changes plan the program whole, and turn nothing off.
        const Options applied = Planner::applyFit(*fit, options);
        const Planned after = Planner::plan(program, applied);
        EXPECT_TRUE(whole(after));
        EXPECT_EQ(fit->bytes, after.bytes);
        EXPECT_EQ(fit->floppies, applied.hfe() ? static_cast<int>(after.groups.size()) : 0);
        // On bools, >= fails only when a setting that was on has been turned off.
        EXPECT_TRUE(applied.mono >= options.mono && applied.octaveCompression >= options.octaveCompression &&
                    applied.modded >= options.modded && applied.ramMB() >= options.ramMB());
        EXPECT_EQ(applied.model, options.model);
    }
}

TEST(Fit, offersNothingThatMuteGroupsWouldSkipAnyway) {
    // One sample too long for a 1.44 MB image, beside pads in five more mute groups.
    Program program = programOf({{1500000, 1}, {1000, 1}, {1000, 1}, {1000, 1}, {1000, 1}, {1000, 1}});
    // Groups 1 to 6, one per sound, so the count exceeds the four of the mod pack.
    for (std::size_t i = 0; i < program.sounds.size(); ++i) program.sounds[i].group = static_cast<int>(i) + 1;
    // The mod pack holds four groups: a modded sampler skips the program whatever fits.
    const Options modded = optionsOf({.modded = true});
    const Planned skipped = Planner::plan(program, modded);
    ASSERT_TRUE(skipped.error);
    EXPECT_FALSE(Planner::losesToLimits(skipped));
    EXPECT_FALSE(Planner::fit(program, skipped, modded, true));
    // So the mod pack is no way out for a stock sampler either.
    const Options stock = optionsOf({});
    // The mod pack is allowed here and its larger floppy would hold the 3,000,042 bytes, so only
    // the mute groups can rule it out.
    const std::optional<Planner::Fit> fit = Planner::fit(program, Planner::plan(program, stock), stock, true);
    ASSERT_TRUE(fit);
    EXPECT_EQ(fit->text,
              "Does not fit whole even with octave compression and 4.42 MB floppies with the Selvorn mod pack.");
}

// Octave compression gives every one-shot about 32 ms of trailing silence. 64 compressed sounds of
// 64 KB take just under 4 MB without it and more with it: the memory offered must count it.
TEST(Fit, countsTheSilenceOfCompressedOneShotsInTheMemoryItOffers) {
    const Options options = optionsOf({.floppies = false, .octave = true, .memoryMB = 2});
    // An octave up, 64 × 63,930 is 4,091,520 bytes, which leaves 102,784 below 4 MB, or 1,606 per
    // sound. Silence longer than that pushes the total past 4 MB, hence the 8 expected below.
    const Program program = programOf(std::vector<std::pair<std::int64_t, int>>(64, {63930, 1}));
    const Planned row = Planner::plan(program, options);
    std::int64_t silence = 0;
    for (const Sound& sound : program.sounds) silence += Planner::silenceFrames(sound, options);
    // With no silence the case would prove nothing about counting it.
    ASSERT_GT(silence, 0);
    const std::optional<Planner::Fit> fit = Planner::fit(program, row, options, false);
    ASSERT_TRUE(fit);
    EXPECT_EQ(fit->changes, std::vector<Change>{Change::memory});
    const Options applied = Planner::applyFit(*fit, options);
    EXPECT_EQ(applied.ramMB(), 8);
    EXPECT_TRUE(whole(Planner::plan(program, applied)));
}

TEST(Fit, fitAllGivesWhatFitGivesRowByRow) {
    const Options stock = optionsOf({.memoryMB = 2});
    const std::vector<Program> programs = {
        programOf({{250000, 2}, {250000, 2}, {250000, 2}, {250000, 2}}), programOf({{1000, 1}}),
        programOf({{500000, 2}, {500000, 2}, {500000, 2}, {500000, 2}}), programOf({{3000000, 2}}),
        programOf({{400000, 2}, {400000, 2}, {100000, 1}})};
    WorkerPool pool(2);
    const std::vector<Planned> rows = Planner::planAll(programs, stock, pool);
    // Results must line up with the programs by index, whichever worker finishes first.
    const std::vector<std::optional<Planner::Fit>> fits = Planner::fitAll(programs, rows, stock, pool, true);
    ASSERT_EQ(fits.size(), programs.size());
    for (std::size_t i = 0; i < programs.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(fits[i], Planner::fit(programs[i], rows[i], stock, true));
    }
    // This program is whole already, so its entry stays empty instead of being dropped, which
    // would shift the later ones.
    EXPECT_FALSE(fits[1]);
    ASSERT_TRUE(fits[4]);
    // Two stereo sounds of 1.6 MB fit neither 2 MB nor one image; in mono they do.
    EXPECT_EQ(fits[4]->text, "Fits whole with mono: 2 floppies.");
}

}  // namespace
}  // namespace quorvane
