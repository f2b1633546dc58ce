/*
 * Pins down what Planner::plan returns for single programs: the sounds kept, the reasons for those
 * left out, the warnings in order, the mute map, the split into disks and the byte total. Small
 * builders make a program and its options, and most tests run a table of cases through plan and
 * compare fields of the result. Groups hold indexes into the planned program's sounds after
 * omissions, not pad numbers. The one-shot tests also work out through Options and Voice how much
 * of a stored range the sampler plays once silence is added. Expected texts quote rounded sizes,
 * so a change to a size formula shows up in texts as well as in byte totals.
 */
#include "core/Voice.h"
#include "planning/Planner.h"
#include "support/Support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>

namespace quorvane {
namespace {

using Strings = std::vector<std::string>;

// The scanner's standard notes, as every program read from an expansion starts with them.
const std::string effectsNote =
    "Effects, warp/time-stretch, gain, pan, filters, envelopes, LFO, modulation and automation are omitted. "
    "Mixer: 100, pan: centre.";
// Expected to vanish from the plan's warnings once a WAV model's mute groups are mapped, and under
// octave compression on the classic sampler, where the stored audio is no longer the full sample.
const std::string fullAudioNote =
    "Full sample audio is retained; slice end is treated as inclusive and capped at the WAV length.";
// Replaced by a mapping note of its own on the MPC 500, where 12 pads make a bank and positions
// shift.
const std::string physicalPadsNote =
    "Physical pads are preserved; MIDI uses the classic MPC pad mapping. Sequences are not converted.";
const std::string hardwareNote = "Hardware loading and playback have not been verified.";

const std::string nothingRemains = "No convertible samples remain. See missing samples in Details.";

// A sound playing the whole of a 44.1 kHz wave of `frames` frames.
Sound soundOn(int pad, std::int64_t frames, int channels = 2, int group = 0) {
    // Start, loop and tune keep their defaults. Sizes follow from the 16 bits set here: 4 bytes a
    // frame in stereo, 2 in mono.
    Sound sound;
    sound.pad = pad;
    sound.name = "Pad" + std::to_string(pad);
    sound.output = "OUT" + std::to_string(pad);
    sound.wave.url = "/kit/" + sound.name + ".wav";
    sound.wave.channels = channels;
    sound.wave.bits = 16;
    sound.wave.encoding = 1;
    sound.wave.sourceFrames = frames;
    sound.wave.sampleRate = 44100;
    sound.end = frames;
    sound.group = group;
    return sound;
}

// Builds a program without missing samples or an error, so whatever a plan reports of either was
// added by the planner unless the test sets it first. The order of the four notes matters, as the
// expected warning lists repeat it.
Program programOf(std::vector<Sound> sounds) {
    Program program;
    program.id = "/kit/Drums.xpm";
    program.url = program.id;
    program.name = "Drums";
    program.code = "DRUMS";
    program.sourceHash = std::string(64, 'f');
    program.sounds = std::move(sounds);
    program.warnings = {effectsNote, fullAudioNote, physicalPadsNote, hardwareNote};
    return program;
}

// Gives plain files unless a test names a format, so disk limits stay out of tests that are not
// about them.
Options optionsFor(const std::string& model, const std::string& format = "FILES") {
    Options options;
    options.model = model;
    options.setFormat(format);
    return options;
}

// The larger capacity takes effect just together with `modded`; without it the planner treats the
// disk as 1.44 MB, which one of the disk cases checks.
Options floppies(const std::string& capacity = "1.44 MB", bool modded = false) {
    Options options = optionsFor("classic", "HFE");
    options.capacity = capacity;
    options.modded = modded;
    return options;
}

// Keeps the order of the sounds, so comparisons also show that omitting a sound does not reorder
// the rest.
std::vector<int> padsOf(const std::vector<Sound>& sounds) {
    std::vector<int> pads;
    pads.reserve(sounds.size());
    for (const Sound& sound : sounds) pads.push_back(sound.pad);
    return pads;
}

// The count covers samples the source already lacked as well as those the planner leaves out.
std::string incompleteNote(int count) {
    return "Incomplete program: " + std::to_string(count) +
           " sample(s) omitted; any corresponding destination pads remain empty. See the missing sample list.";
}

// The last pad of the MPC 500 is 48, so 12 and 13 stay and 50 goes. Pad 13 stays although it falls
// into the next bank of 12.
TEST(Plan, leavesOutPadsBeyondTheMpc500) {
    Program program = programOf({soundOn(12, 1000), soundOn(13, 1000), soundOn(50, 1000)});
    // Two samples are missing from the start. Ride lies beyond pad 48 and arrives with the disk
    // flag set; Clap lies within the limit and must come through unchanged.
    program.missing = {
        MissingSample{.pad = 60, .name = "Ride", .reason = "Sample file not found.", .tooLongForDisk = true},
        MissingSample{.pad = 5, .name = "Clap", .reason = "Sample file not found."},
    };
    const Planned planned = Planner::plan(program, optionsFor("500"));

    EXPECT_EQ(padsOf(planned.program.sounds), (std::vector<int>{12, 13}));
    // Entries from the source come first, in their order, and sounds dropped by the planner
    // follow. Ride keeps its old reason with the pad limit appended, and its disk flag gives way
    // to the pad limit flag.
    const std::vector<MissingSample> missing = {
        {.pad = 60,
         .name = "Ride",
         .reason = "Sample file not found. Also outside MPC 500's 48 destination pads.",
         .omittedForPadLimit = true},
        {.pad = 5, .name = "Clap", .reason = "Sample file not found."},
        {.pad = 50,
         .name = "Pad50",
         .reason = "MPC 500 has 48 pads (4 banks \u00D7 12). Source position 50 has no destination pad and is omitted.",
         .omittedForPadLimit = true},
    };
    EXPECT_EQ(planned.program.missing, missing);
    // The two scanner notes about full audio and physical pads are gone, replaced by the MPC 500's
    // own. The count of 3 at the end is Ride, Clap and Pad50.
    EXPECT_EQ(planned.warnings,
              (Strings{effectsNote, hardwareNote,
                       ("MPC 500: source positions 1\u201348 map consecutively to A01\u2013D12. A13\u2013A16 \u2192 "
                        "B01\u2013B04; B01 \u2192 B05. Empty or omitted pads do not shift later positions. Source "
                        "positions 49\u201364 are omitted. Warnings use source pad labels; Details and reports show "
                        "source \u2192 destination. Sequences are not converted."),
                       ("MPC 500: native mute groups, no firmware mod required. WAV audio contains the source pad's "
                        "selected playback range; source files are unchanged. Loop points use WAV smpl metadata and "
                        "require hardware verification."),
                       incompleteNote(3)}));
    // The plan's warnings are a separate list; the program inside the plan keeps the scanner's
    // notes as they were.
    EXPECT_EQ(planned.program.warnings, program.warnings);
    // Indexes 0 and 1 stand for pads 12 and 13.
    EXPECT_EQ(planned.groups, (std::vector<std::vector<int>>{{0, 1}}));
    EXPECT_FALSE(planned.error);
    // A WAV plan has a fixed part of 10756 bytes, whatever the number of sounds. Each stereo sound
    // adds 1000 x 4 bytes of audio and a 44-byte header, which makes 18,844 here.
    EXPECT_EQ(planned.bytes, 10756 + 2 * (1000 * 4 + 44));

    // Every other target keeps all 64 pads.
    const Planned mpc1000 = Planner::plan(program, optionsFor("1000"));
    EXPECT_EQ(padsOf(mpc1000.program.sounds), (std::vector<int>{12, 13, 50}));
    // The source's entries pass through untouched, Ride's disk flag included.
    EXPECT_EQ(mpc1000.program.missing, program.missing);
}

// Both pads lie beyond 48, so the pad limit alone empties the program. The second sound has mute
// group 3 to show that the map stays empty after this failure.
TEST(Plan, failsWhenNoSampleRemains) {
    Program program = programOf({soundOn(49, 1000), soundOn(64, 1000, 1, 3)});
    const Planned planned = Planner::plan(program, optionsFor("500"));
    EXPECT_EQ(planned.error, nothingRemains);
    EXPECT_TRUE(planned.program.sounds.empty());
    EXPECT_TRUE(planned.groups.empty());
    EXPECT_TRUE(planned.mute.empty());
    EXPECT_EQ(planned.program.missing.size(), 2u);
    // Mute groups are not reached, so the scanner's audio note stays and no target note is added.
    EXPECT_EQ(planned.warnings.size(), 5u);
    EXPECT_EQ(planned.warnings[1], fullAudioNote);
    EXPECT_EQ(planned.warnings.back(), incompleteNote(2));
    // With no sounds left, just the fixed part of a WAV plan is counted.
    EXPECT_EQ(planned.bytes, 10756);
}

TEST(Plan, keepsTheSourceError) {
    // Pad 50 and group 40 would both be changed by planning for the MPC 500. They show that a
    // program with an error of its own skips those steps.
    Program program = programOf({soundOn(50, 1000, 1, 40)});
    program.error = "Unsupported program version.";
    program.missing = {MissingSample{.pad = 2, .name = "Hat", .reason = "Sample file not found."}};
    const Planned planned = Planner::plan(program, optionsFor("500"));
    EXPECT_EQ(planned.error, "Unsupported program version.");
    // The whole program comes back as it went in, so the sound on pad 50 is neither removed nor
    // listed as missing.
    EXPECT_EQ(planned.program, program);
    EXPECT_TRUE(planned.groups.empty());
    EXPECT_TRUE(planned.mute.empty());
    Strings warnings = program.warnings;
    // Even a failed program gets the note on incomplete samples, here for the one entry it brought
    // along.
    warnings.push_back(incompleteNote(1));
    EXPECT_EQ(planned.warnings, warnings);
    // The size is still worked out, over the sound that stayed: one mono WAV of 2044 bytes on top
    // of the fixed part.
    EXPECT_EQ(planned.bytes, 10756 + 1000 * 2 + 44);
}

// A sample that needs more clusters than an empty disk has is removed before the sounds are spread
// over disks. The limit depends on capacity, the mod and mono, since mono halves the bytes of a
// frame.
TEST(Plan, dropsSamplesLongerThanOneDisk) {
    const std::string rest = " MPC cannot split one sample across disks. This pad will be empty.";
    struct Case {
        const char* name;
        std::int64_t frames;
        std::string capacity;
        bool modded;
        bool mono;
        std::string reason;  // "" = kept
    };
    // The boundary cases count 512-byte clusters, of which a 1.44 MB disk has 2847 for files, or
    // 1,457,664 bytes. A stereo SND of 364405 frames takes 364405 x 4 + 42 = 1,457,662 bytes and
    // just fits; one more frame makes 1,457,666 and needs cluster 2848. The texts round to decimal
    // megabytes, so both sides of the limit read 1.46 MB.
    const Case cases[] = {
        {"stereo on 1.44 MB", 375000, "1.44 MB", false, false,
         "Too long for one HFE: stored audio before program TUNE is 8.5 s / 1.50 MB SND. The selected 1.44 MB disk "
         "holds at most 8.3 s / 1.46 MB per sample in stereo." +
             rest},
        {"mono on 1.44 MB", 2300000, "1.44 MB", false, true,
         "Too long for one HFE: stored audio before program TUNE is 52.2 s / 4.60 MB SND. The selected 1.44 MB disk "
         "holds at most 16.5 s / 1.46 MB per sample in mono." +
             rest},
        {"stereo on 4.42 MB", 2300000, "4.42 MB", true, false,
         "Too long for one HFE: stored audio before program TUNE is 52.2 s / 9.20 MB SND. The selected 4.42 MB disk "
         "holds at most 25.0 s / 4.41 MB per sample in stereo." +
             rest},
        {"mono on 4.42 MB", 2300000, "4.42 MB", true, true,
         "Too long for one HFE: stored audio before program TUNE is 52.2 s / 4.60 MB SND. The selected 4.42 MB disk "
         "holds at most 49.9 s / 4.41 MB per sample in mono." +
             rest},
        {"4.42 MB without the mod is a 1.44 MB disk", 375000, "4.42 MB", false, false,
         "Too long for one HFE: stored audio before program TUNE is 8.5 s / 1.50 MB SND. The selected 1.44 MB disk "
         "holds at most 8.3 s / 1.46 MB per sample in stereo." +
             rest},
        {"one frame past a whole disk", 364406, "1.44 MB", false, false,
         "Too long for one HFE: stored audio before program TUNE is 8.3 s / 1.46 MB SND. The selected 1.44 MB disk "
         "holds at most 8.3 s / 1.46 MB per sample in stereo." +
             rest},
        {"exactly a whole disk in clusters", 364405, "1.44 MB", false, false, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Options options = floppies(c.capacity, c.modded);
        options.mono = c.mono;
        // The short sound on pad 2 stays in each case, so dropping pad 1 leaves a valid program
        // and not the error for an empty one.
        const Planned planned = Planner::plan(programOf({soundOn(1, c.frames), soundOn(2, 1000)}), options);
        EXPECT_FALSE(planned.error);
        if (c.reason.empty()) {
            // The first group goes on the disk with the program file. Pad 1 fills a disk to its
            // last cluster, so index 1, the short sound, joins the program and index 0 gets the
            // second disk.
            EXPECT_TRUE(planned.program.missing.empty());
            // It can never share the program's disk.
            EXPECT_EQ(planned.groups, (std::vector<std::vector<int>>{{1}, {0}}));
            continue;
        }
        EXPECT_EQ(planned.program.missing,
                  (std::vector<MissingSample>{{.pad = 1, .name = "Pad1", .reason = c.reason, .tooLongForDisk = true}}));
        EXPECT_EQ(padsOf(planned.program.sounds), std::vector<int>{2});
        // Index 0 is now pad 2, because indexes are counted after the removal.
        EXPECT_EQ(planned.groups, (std::vector<std::vector<int>>{{0}}));
        EXPECT_EQ(planned.warnings.back(), incompleteNote(1));
    }
    // Plain files have no disk limit.
    const Planned files = Planner::plan(programOf({soundOn(1, 2300000)}), optionsFor("classic"));
    // The same 2300000 frames that fit on neither disk size are kept here, in a single group.
    EXPECT_TRUE(files.program.missing.empty());
    EXPECT_EQ(files.groups, (std::vector<std::vector<int>>{{0}}));
}

// While the total exceeds the sample memory, the largest sound is removed; among equals the lower
// pad goes first. The rest keep their order.
TEST(Plan, omitsTheLargestSamplesToFitSampleMemory) {
    // Mono WAV sizes are 2 bytes a frame plus the 44-byte header; the MPC 1000 has 134,217,728 bytes.
    struct Case {
        const char* name;
        std::string model;
        // Listed in program order, which some cases keep different from pad order to show that
        // ties are settled by pad and not by position.
        std::vector<std::pair<int, std::int64_t>> sounds;  // pad, frames
        std::vector<int> kept;
        std::vector<int> removed;
        std::string note;  // "" = no note
    };
    // In the third case the four files take 185,000,176 bytes. Without pad 1 they still take
    // 135,000,132, so one of three equal sounds must go too, and pad 2 is the lowest. In the exact
    // case 80,000,044 + 54,217,684 is 134,217,728, the budget itself, which is allowed; one more
    // mono frame adds two bytes and costs the largest sound.
    const Case cases[] = {
        {"one of two equal largest, the lower pad",
         "1000",
         {{1, 40000000}, {2, 40000000}, {3, 6000000}},
         {2, 3},
         {1},
         "RAM budget: 1 largest sample(s) omitted; retained samples use 92.00 MB of 134.22 MB. Requires expanded 128 "
         "MB MPC sample RAM."},
        {"the lower pad also when it comes later",
         "1000",
         {{3, 40000000}, {1, 40000000}, {2, 6000000}},
         {3, 2},
         {1},
         "RAM budget: 1 largest sample(s) omitted; retained samples use 92.00 MB of 134.22 MB. Requires expanded 128 "
         "MB MPC sample RAM."},
        {"largest first until it fits",
         "1000",
         {{4, 22500000}, {1, 25000000}, {2, 22500000}, {3, 22500000}},
         {4, 3},
         {1, 2},
         "RAM budget: 2 largest sample(s) omitted; retained samples use 90.00 MB of 134.22 MB. Requires expanded 128 "
         "MB MPC sample RAM."},
        {"exactly the budget", "1000", {{1, 40000000}, {2, 27108820}}, {1, 2}, {}, ""},
        {"two bytes over the budget",
         "1000",
         {{1, 40000000}, {2, 27108821}},
         {2},
         {1},
         "RAM budget: 1 largest sample(s) omitted; retained samples use 54.22 MB of 134.22 MB. Requires expanded 128 "
         "MB MPC sample RAM."},
        {"MPC 5000 memory", "5000", {{1, 40000000}, {2, 40000000}, {3, 6000000}}, {1, 2, 3}, {}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<Sound> sounds;
        for (const auto& [pad, frames] : c.sounds) sounds.push_back(soundOn(pad, frames, 1));
        const Planned planned = Planner::plan(programOf(sounds), optionsFor(c.model));
        EXPECT_FALSE(planned.error);
        EXPECT_EQ(padsOf(planned.program.sounds), c.kept);
        std::vector<int> removed;
        // The program started without missing samples, so each entry here is a removal by the
        // planner, in the order it was made. The memory flag must be the only one of the four set.
        for (const MissingSample& entry : planned.program.missing) {
            EXPECT_TRUE(entry.omittedForRAM);
            EXPECT_FALSE(entry.tooLongForDisk || entry.omittedForPadLimit || entry.omittedForDiskSet);
            removed.push_back(entry.pad);
        }
        EXPECT_EQ(removed, c.removed);
        // A missing note becomes an empty string, so cases with and without a note share one
        // comparison.
        const auto note = std::find_if(planned.warnings.begin(), planned.warnings.end(),
                                       [](const std::string& w) { return w.starts_with("RAM budget:"); });
        EXPECT_EQ(note == planned.warnings.end() ? std::string() : *note, c.note);
    }

    // The classic sampler counts SND files against its 32 MiB.
    const Planned classic = Planner::plan(programOf({soundOn(1, 5000000), soundOn(2, 4000000)}), optionsFor("classic"));
    // The two stereo SND files take 20,000,042 and 16,000,042 bytes, together more than the
    // 33,554,432 available, so the larger one goes.
    EXPECT_EQ(classic.program.missing,
              (std::vector<MissingSample>{{.pad = 1,
                                           .name = "Pad1",
                                           .reason = "Omitted to fit MPC sample RAM (32 MiB): this sample is 20.00 MB "
                                                     "SND. Largest samples are removed first to omit as few as "
                                                     "possible. This pad will be empty.",
                                           .omittedForRAM = true}}));
    EXPECT_EQ(classic.warnings,
              (Strings{effectsNote, fullAudioNote, physicalPadsNote, hardwareNote,
                       ("RAM budget: 1 largest sample(s) omitted; retained samples use 16.00 MB of 33.55 MB. Requires "
                        "expanded 32 MB MPC sample RAM."),
                       incompleteNote(1)}));
    // A classic plan has a fixed part of 2290 bytes and 17 more for each sound kept, followed by
    // the SND files with 42 bytes of header each.
    EXPECT_EQ(classic.bytes, 2290 + 17 + 16000042);
}

// The chosen memory sets both the limit and the figures in the texts. Whether a text says
// "expanded" depends on model and size: the MPC 5000 has it at 128 MB but not at 64 MB.
TEST(Plan, memoryTextsFollowTheChosenMemory) {
    struct Case {
        const char* model;
        std::int64_t memoryMB;
        std::int64_t frames1, frames2;  // mono sounds on pads 1 and 2
        std::string reason;             // of pad 1, "" when nothing is omitted
        std::string note;               // the RAM budget note, "" when none
        std::string mpc5000;            // the end of the MPC 5000 note's second sentence, "" on other models
    };
    // The first three cases go just over their limit, as with 10,000,044 + 8,000,044 bytes against
    // 16,777,216. The last repeats the sounds of the third with twice the memory, where 70,000,088
    // bytes fit and nothing is omitted.
    const Case cases[] = {
        {"1000", 16, 5000000, 4000000,
         "Omitted to fit MPC sample RAM (16 MiB): this sample is 10.00 MB WAV. Largest samples are removed first to "
         "omit as few as possible. This pad will be empty.",
         "RAM budget: 1 largest sample(s) omitted; retained samples use 8.00 MB of 16.78 MB. Requires 16 MB MPC "
         "sample RAM.",
         ""},
        {"classic", 8, 3000000, 2000000,
         "Omitted to fit MPC sample RAM (8 MiB): this sample is 6.00 MB SND. Largest samples are removed first to "
         "omit as few as possible. This pad will be empty.",
         "RAM budget: 1 largest sample(s) omitted; retained samples use 4.00 MB of 8.39 MB. Requires expanded 8 MB "
         "MPC sample RAM.",
         ""},
        {"5000", 64, 20000000, 15000000,
         "Omitted to fit MPC sample RAM (64 MiB): this sample is 40.00 MB WAV. Largest samples are removed first to "
         "omit as few as possible. This pad will be empty.",
         "RAM budget: 1 largest sample(s) omitted; retained samples use 30.00 MB of 67.11 MB. Requires 64 MB MPC "
         "sample RAM.",
         "Requires 64 MB RAM; hardware import and mute-group behaviour remain unverified."},
        {"5000", 128, 20000000, 15000000, "", "",
         "Requires expanded 128 MB RAM; hardware import and mute-group behaviour remain unverified."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.model) + " at " + std::to_string(c.memoryMB) + " MB");
        Options options = optionsFor(c.model);
        options.setMemory(c.memoryMB);
        const Planned planned = Planner::plan(programOf({soundOn(1, c.frames1, 1), soundOn(2, c.frames2, 1)}), options);
        EXPECT_FALSE(planned.error);
        EXPECT_EQ(planned.program.missing.empty() ? std::string() : planned.program.missing.front().reason, c.reason);
        // Returns the first warning with the given start, or an empty string when there is none.
        const auto noted = [&](const std::string& start) {
            const auto found = std::find_if(planned.warnings.begin(), planned.warnings.end(),
                                            [&](const std::string& w) { return w.starts_with(start); });
            return found == planned.warnings.end() ? std::string() : *found;
        };
        EXPECT_EQ(noted("RAM budget:"), c.note);
        // The longer start is needed because the MPC 5000 also gets a mute group note that begins
        // with its name.
        const std::string mpc5000 = noted("MPC 5000: compatible");
        // Just the end from "Requires" is compared, the part that varies with memory. The check
        // for an empty note comes first because substr throws when find has no match.
        EXPECT_EQ(mpc5000.empty() ? std::string() : mpc5000.substr(mpc5000.find("Requires")), c.mpc5000);
    }
}

// Stereo sounds tuned 0 whose audio is stored one octave up: half the source frames.
std::vector<Sound> octaveSet() {
    // Stored at half length, pads 1 to 6 take about 1.00, 1.04, 1.00, 0.96, 0.40 and 0.80 MB. Pads
    // 1 and 3 are equal, so the choice between them tests the tie rule.
    return {soundOn(1, 500000), soundOn(2, 520000), soundOn(3, 500000),
            soundOn(4, 480000), soundOn(5, 200000), soundOn(6, 400000)};
}

// A set that needs more than three disks fails in general, but with octave compression the planner
// removes the largest sound and tries again. After pad 2 goes, the remaining 4.16 MB would fit
// three disks by their sum, yet no two of the four large sounds fit together. Pad 1 therefore goes
// too, being lower than its equal, pad 3.
TEST(Plan, octaveCompressionDropsTheLargestUntilThreeDisksSuffice) {
    Options options = floppies();
    options.octaveCompression = true;
    const Planned planned = Planner::plan(programOf(octaveSet()), options);
    EXPECT_FALSE(planned.error);
    // Six sounds exceed three disks; then four sounds of over 1,563 clusters each cannot share a disk.
    // Their sizes hold the silence after each range.
    EXPECT_EQ(planned.program.missing,
              (std::vector<MissingSample>{
                  {.pad = 2,
                   .name = "Pad2",
                   .reason = "Omitted to fit the three-HFE set after octave compression: 1.05 MB SND. Largest samples "
                             "are removed first; this pad stays empty.",
                   .omittedForDiskSet = true},
                  {.pad = 1,
                   .name = "Pad1",
                   .reason = "Omitted to fit the three-HFE set after octave compression: 1.01 MB SND. Largest samples "
                             "are removed first; this pad stays empty.",
                   .omittedForDiskSet = true},
              }));
    EXPECT_EQ(padsOf(planned.program.sounds), (std::vector<int>{3, 4, 5, 6}));
    // Pads 3 and 5 share the first disk, with about 1.40 MB before silence; pads 4 and 6 get one
    // each.
    EXPECT_EQ(planned.groups, (std::vector<std::vector<int>>{{0, 2}, {1}, {3}}));
    // Each one-shot stored an octave up carries silence after its range (4 bytes a frame).
    std::int64_t silence = 0;
    for (const Sound& sound : planned.program.sounds) {
        EXPECT_GT(sound.silenceFrames, 0);
        silence += sound.silenceFrames;
    }
    // The planned silence is added to the files' audio bytes here because its length is decided by
    // the planner, not by this test.
    EXPECT_EQ(planned.bytes, 2290 + 4 * 17 + 1000042 + 960042 + 400042 + 800042 + 4 * silence);

    // Without octave compression the same sizes are an error and nothing is dropped.
    std::vector<Sound> stored;
    // Halving the frames by hand gives the same audio sizes with compression off.
    for (const Sound& sound : octaveSet()) stored.push_back(soundOn(sound.pad, sound.wave.sourceFrames / 2));
    const Planned plain = Planner::plan(programOf(stored), floppies());
    EXPECT_EQ(plain.error, "Exceeds the limit of three HFE disks. Try mono or a larger HFE.");
    EXPECT_TRUE(plain.program.missing.empty());
    // The sounds stay in the failed plan, while the groups stay empty because no split was found.
    EXPECT_EQ(plain.program.sounds.size(), 6u);
    EXPECT_TRUE(plain.groups.empty());
    EXPECT_EQ(plain.warnings, programOf({}).warnings);
}

// Tuning counts tenths of a semitone. The snare goes from -30 to -120, so its audio is stored 9
// semitones higher, and 88200 / 2^(9/12) gives 52444 frames. The kick goes from 5 to -120, which
// is 12.5 semitones and turns 1001 frames into 486.
TEST(Plan, notesOctaveCompressionAndMono) {
    Sound snare = soundOn(17, 88200);
    snare.name = "Snare";
    snare.tune = -30;
    Sound kick = soundOn(1, 1001, 1);
    kick.name = "Kick";
    kick.tune = 5;
    Options options = optionsFor("classic");
    options.octaveCompression = true;
    options.mono = true;
    const Planned planned = Planner::plan(programOf({snare, kick}), options);
    // Notes follow the order of the sounds in the program, so pad 17 comes before pad 1. The snare
    // would sound without silence but lose its end, while the kick would not sound at all, hence
    // the two wordings.
    EXPECT_EQ(planned.warnings,
              (Strings{effectsNote, physicalPadsNote, hardwareNote,
                       ("Octave compression: source pad tuning is rendered into audio, then raised another 12 "
                        "semitones. PGM TUNE is -120. This is lossy resampling with reduced bandwidth; duration and "
                        "pitch after MPC playback compensation are preserved to frame rounding. Trim/loop points and "
                        "RAM/disk sizes use shortened audio."),
                       ("B01 \u00B7 Snare: stored pitch +9.0 semitones; source TUNE -30 \u2192 PGM TUNE -120; 88200 "
                        "\u2192 52444 frames."),
                       ("A01 \u00B7 Kick: stored pitch +12.5 semitones; source TUNE 5 \u2192 PGM TUNE -120; 1001 "
                        "\u2192 486 frames."),
                       "B01 \u00B7 Snare: padded with 32 ms of silence so the sampler plays it to the end.",
                       "A01 \u00B7 Kick: padded with 32 ms of silence so the sampler plays it.",
                       "Stereo \u2192 mono: (L+R)/2, no normalisation."}));
    const std::vector<Sound>& sounds = planned.program.sounds;
    // Mono leaves 2 bytes a frame, and the silence counts like audio.
    EXPECT_EQ(planned.bytes, 2290 + 2 * 17 + ((52444 + sounds[0].silenceFrames) * 2 + 42) +
                                 ((486 + sounds[1].silenceFrames) * 2 + 42));

    // Octave compression is for the classic sampler only.
    options.model = "1000";
    // Compression is still switched on in these options, yet the WAV model must give no note on it
    // and none on padding.
    const Planned wav = Planner::plan(programOf({snare}), options);
    EXPECT_EQ(wav.warnings.back(), "Stereo \u2192 mono: (L+R)/2, no normalisation.");
    EXPECT_EQ(wav.warnings.size(), 5u);
}

// WAV models keep groups 1 to 32 under their own number, the mod pack with floppies keeps 1 to 4,
// and higher groups take the lowest free number in ascending order. The stock sampler has no such
// map; there a group is limited by its number of pads.
TEST(Plan, mapsMuteGroups) {
    const std::string wavNote =
        ": native mute groups, no firmware mod required. WAV audio contains the source pad's selected playback "
        "range; source files are unchanged. Loop points use WAV smpl metadata and require hardware verification.";
    const std::string mpc5000Note =
        "MPC 5000: compatible MPC1000-format PGM + WAV export, using the documented legacy import support. Requires "
        "expanded 192 MB RAM; hardware import and mute-group behaviour remain unverified.";
    const std::string nativeNote = "Native MUTE 1\u20134 enabled. Requires the Selvorn mod pack.";
    // The starts differ by the full audio note, which WAV models drop even when mapping the groups
    // fails.
    const Strings wavStart = {effectsNote, physicalPadsNote, hardwareNote};
    const Strings classicStart = {effectsNote, fullAudioNote, physicalPadsNote, hardwareNote};
    // Takes the start by value, so appending leaves the shared lists unchanged for the next case.
    const auto with = [](Strings start, const Strings& notes) {
        start.insert(start.end(), notes.begin(), notes.end());
        return start;
    };
    std::vector<int> thirtyThree(33);
    for (int g = 1; g <= 33; ++g) thirtyThree[static_cast<std::size_t>(g - 1)] = g;
    // With 32 groups numbered 1 to 32 each keeps its number, so no renumbering notes are expected.
    std::map<int, int> identity32;
    for (int g = 1; g <= 32; ++g) identity32[g] = g;

    struct Case {
        const char* name;
        Options options;
        std::vector<int> groups;  // one sound per entry, pads 1, 2, …
        // Source group to MUTE number; group 0 means no group and never appears.
        std::map<int, int> mute;
        Strings warnings;
        std::optional<std::string> error;
    };
    // Traced for groups 50, 2, 35 and 40: 2 keeps its number, then 35 takes 1, 40 takes 3 and 50
    // takes 4. Numbers in use are set aside before any high group is placed. On the stock sampler
    // a pad can mute two others, so three pads in a group work while four need a third target, and
    // the group is noted as omitted.
    const Case cases[] = {
        {"WAV: a group over 32 takes the lowest free number",
         optionsFor("1000"),
         {5, 40, 0, 5},
         {{5, 5}, {40, 1}},
         with(wavStart, {"Mute group 40 \u2192 MUTE 1.", "MPC 1000 / MPC 2500" + wavNote})},
        {"WAV: numbers in use are skipped",
         optionsFor("1000"),
         {1, 33},
         {{1, 1}, {33, 2}},
         with(wavStart, {"Mute group 33 \u2192 MUTE 2.", "MPC 1000 / MPC 2500" + wavNote})},
        {"WAV: high groups in ascending order",
         optionsFor("1000"),
         {50, 2, 35, 40},
         {{2, 2}, {35, 1}, {40, 3}, {50, 4}},
         with(wavStart, {"Mute group 35 \u2192 MUTE 1.", "Mute group 40 \u2192 MUTE 3.", "Mute group 50 \u2192 MUTE 4.",
                         "MPC 1000 / MPC 2500" + wavNote})},
        {"WAV: 32 groups fit", optionsFor("5000"), std::vector<int>(thirtyThree.begin(), thirtyThree.end() - 1),
         identity32, with(wavStart, {"MPC 5000" + wavNote, mpc5000Note})},
        {"WAV: 33 groups fail",
         optionsFor("1000"),
         thirtyThree,
         {},
         wavStart,
         "More than 32 mute groups cannot be preserved."},
        {"native: groups 2 and 7",
         floppies("1.44 MB", true),
         {2, 7},
         {{2, 2}, {7, 1}},
         with(classicStart, {"Mute group 7 \u2192 MUTE 1.", nativeNote})},
        {"native: high groups take the free numbers",
         floppies("4.42 MB", true),
         {9, 3, 8, 3},
         {{3, 3}, {8, 1}, {9, 2}},
         with(classicStart, {"Mute group 8 \u2192 MUTE 1.", "Mute group 9 \u2192 MUTE 2.", nativeNote})},
        {"native: five groups fail",
         floppies("1.44 MB", true),
         {1, 2, 3, 4, 5},
         {},
         classicStart,
         "More than four mute groups; cannot preserve all groups with this mod."},
        {"stock: four pads in a group",
         optionsFor("classic"),
         {3, 3, 3, 3},
         {},
         with(classicStart, {"Mute group 3 omitted: stock MPC supports two mute targets per pad."})},
        {"stock: three pads in a group", optionsFor("classic", "HFE"), {3, 3, 3, 0}, {}, classicStart},
        {"stock: each large group noted",
         optionsFor("classic"),
         {9, 2, 9, 2, 9, 2, 9, 2, 9, 4},
         {},
         with(classicStart, {"Mute group 2 omitted: stock MPC supports two mute targets per pad.",
                             "Mute group 9 omitted: stock MPC supports two mute targets per pad."})},
        {"mod pack without floppies is stock",
         [] {
             // The format remains plain files, so the mod has no effect: five groups are no error,
             // and group 5 is noted for its four pads.
             Options o = optionsFor("classic");
             o.modded = true;
             return o;
         }(),
         {1, 2, 3, 4, 5, 5, 5, 5},
         {},
         with(classicStart, {"Mute group 5 omitted: stock MPC supports two mute targets per pad."})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<Sound> sounds;
        // One-shots long enough for the sampler to play them as they are.
        for (int group : c.groups) sounds.push_back(soundOn(static_cast<int>(sounds.size()) + 1, 4410, 1, group));
        const Planned planned = Planner::plan(programOf(sounds), c.options);
        EXPECT_EQ(planned.mute, c.mute);
        EXPECT_EQ(planned.warnings, c.warnings);
        EXPECT_EQ(planned.error, c.error);
        // Groups are empty exactly when the plan failed, which callers can rely on in these cases.
        EXPECT_EQ(planned.groups.empty(), c.error.has_value());
    }
}

// The sampler stops a one-shot 30 ms short of its range's end and does not play one of 30 ms or
// less. 20 and 45 ms one-shots, with octave compression and without: each sounds, one stored an
// octave up plays all of its range (so at least what it plays without compression), and the
// silence that buys this is counted in the sizes and noted for the pad.
// Over one-shots of every length up to a few hundred milliseconds, trimmed or not, tuned, at
// several source rates: each sounds on the sampler, and with octave compression each plays all of
// its range before the fade, never less of it than without compression.
TEST(Plan, everyOneShotSoundsAndOctaveCompressionCostsNone) {
    // The share of the pad's range the voice reads before its end fade begins.
    const auto heard = [](const Sound& sound, const Options& options, std::int64_t silence) {
        // Follows the voice through the stored audio: the range and its silence give the number of
        // output frames, and step / unitStep turns those into stored frames read. The fade at the
        // end is not counted as heard.
        const StoredAudio stored = options.storedAudio(sound);
        const std::int64_t range = stored.end - stored.start;
        const int step = Voice::pitchStep(options.programTune(sound));
        const std::int64_t voice = Voice::oneShotFrames(range + silence, step);
        EXPECT_GT(voice, 0) << "silent";
        // A voice shorter than its fade counts as zero, and the conversion to double keeps the
        // division from cutting off fractions.
        const double read =
            static_cast<double>(std::max<std::int64_t>(0, voice - Voice::fadeFrames)) * step / Voice::unitStep;
        // Reading on into the silence is capped at 1, so a range played in full gives exactly 1.0.
        return std::min(1.0, read / static_cast<double>(range));
    };
    Options plain = optionsFor("classic");
    Options octave = plain;
    octave.octaveCompression = true;
    int checked = 0;
    // Steps of 7 cover the short lengths closely, where padding decides whether a sound plays;
    // steps of 331 then go on to about 270 ms.
    for (std::int64_t frames = 1; frames <= 12000; frames += frames < 3000 ? 7 : 331) {
        for (const std::uint32_t rate : {22050u, 44100u, 48000u}) {
            for (const int tune : {-120, -90, -37, 0, 25, 120}) {
                // Trimming a third off the start shows that the result depends on the range and
                // not on the length of the wave.
                for (const std::int64_t start : {std::int64_t{0}, frames / 3}) {
                    SCOPED_TRACE(testing::Message()
                                 << frames << " frames from " << start << ", " << rate << " Hz, tune " << tune);
                    Sound sound = soundOn(1, frames);
                    sound.wave.sampleRate = rate;
                    // Lengths are given at 44.1 kHz, so the source length is converted and rounded
                    // up to cover the range: 1000 frames at 48 kHz need 1089 source frames.
                    sound.wave.sourceFrames = (frames * rate + 44099) / 44100;
                    sound.start = start;
                    sound.tune = tune;
                    // The silence is asked for directly, without a full plan, and for each setting
                    // separately because the stored length differs.
                    const double without = heard(sound, plain, Planner::silenceFrames(sound, plain));
                    const double with = heard(sound, octave, Planner::silenceFrames(sound, octave));
                    EXPECT_DOUBLE_EQ(with, 1.0);
                    EXPECT_GE(with, without);
                    ++checked;
                }
            }
        }
    }
    // Guards against a change to the loops that would leave little to check; they now run 457
    // lengths with 36 variants each.
    EXPECT_GT(checked, 10000);
}

TEST(Plan, padsOneShotsSoTheSamplerPlaysThem) {
    struct Case {
        const char* name;
        std::int64_t frames;
        bool octave;
        std::int64_t silence;  // frames
        const char* note;
    };
    // Milliseconds in the notes are rounded up: 1456 frames are 33.02 ms and read as 34. An
    // uncompressed case must stand before the compressed one of the same length, because the loop
    // compares with what it stored earlier.
    const Case cases[] = {
        {"20 ms", 882, false, 1456, "A01 \u00B7 Pad1: padded with 34 ms of silence so the sampler plays it."},
        {"45 ms", 1985, false, 0, nullptr},
        {"20 ms, octave", 882, true, 1412, "A01 \u00B7 Pad1: padded with 33 ms of silence so the sampler plays it."},
        {"45 ms, octave", 1985, true, 1389, "A01 \u00B7 Pad1: padded with 32 ms of silence so the sampler plays it."},
        {"100 ms, octave", 4410, true, 1412,
         "A01 \u00B7 Pad1: padded with 33 ms of silence so the sampler plays it to the end."},
    };
    std::map<std::int64_t, double> plainHeard;  // source frames heard without compression, by length
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Options options = optionsFor("classic");
        options.octaveCompression = c.octave;
        const Planned planned = Planner::plan(programOf({soundOn(1, c.frames)}), options);
        // Stops the test here if the sound was dropped, as the lines below index it.
        ASSERT_EQ(planned.program.sounds.size(), 1u);
        const Sound& sound = planned.program.sounds[0];
        EXPECT_EQ(sound.silenceFrames, c.silence);
        // The stored frame count excludes the silence. For the first case, (882 + 1456) x 4 + 42
        // bytes follow the 2307 of the program.
        EXPECT_EQ(planned.bytes, 2290 + 17 + (options.storedAudio(sound).frames + c.silence) * 4 + 42);
        // Without an expected note this counts empty warnings, of which there must be none.
        EXPECT_EQ(std::count(planned.warnings.begin(), planned.warnings.end(), std::string(c.note ? c.note : "")),
                  c.note ? 1 : 0);
        EXPECT_EQ(Planner::silenceNote(sound, options), c.note ? c.note : "");

        // What the voice plays of it: until its fade, at most the range, in source frames.
        const StoredAudio stored = options.storedAudio(sound);
        const std::int64_t range = stored.end - stored.start;
        const int step = Voice::pitchStep(options.programTune(sound));
        const std::int64_t voice = Voice::oneShotFrames(range + sound.silenceFrames, step);
        EXPECT_GT(voice, 0);
        const double heardStored = std::min<double>(
            static_cast<double>(range), static_cast<double>(voice - Voice::fadeFrames) * step / Voice::unitStep);
        // Scales stored frames back to source frames, so a sound stored at half length compares
        // directly with the uncompressed one.
        const double heard = heardStored * static_cast<double>(c.frames) / static_cast<double>(range);
        if (c.octave) {
            EXPECT_DOUBLE_EQ(heard, static_cast<double>(c.frames));
            // The 100 ms length has no uncompressed case, so there is nothing to compare it with.
            if (plainHeard.contains(c.frames)) {
                EXPECT_GE(heard, plainHeard[c.frames]);
            }
        } else {
            plainHeard[c.frames] = heard;
        }
    }
    EXPECT_EQ(plainHeard[1985], 661 - 105);  // 45 ms keeps its bytes: 15 ms of it, the fade included

    // Loops play as written, the WAV models play a whole range: neither is padded.
    Sound loop = soundOn(1, 882);
    // The same 20 ms that needed silence as a one-shot needs none as a loop.
    loop.loop = true;
    Options octave = optionsFor("classic");
    octave.octaveCompression = true;
    EXPECT_EQ(Planner::plan(programOf({loop}), octave).program.sounds[0].silenceFrames, 0);
    for (const char* model : {"1000", "500", "5000"}) {
        SCOPED_TRACE(model);
        const Planned wav = Planner::plan(programOf({soundOn(1, 882)}), optionsFor(model));
        EXPECT_EQ(wav.program.sounds[0].silenceFrames, 0);
        // The size is that of the bare WAV, with no frames added for silence.
        EXPECT_EQ(wav.bytes, 10756 + 882 * 4 + 44);
    }
}

}  // namespace
}  // namespace quorvane
