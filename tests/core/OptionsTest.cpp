/*
 * Checks the figures an Options record derives from the chosen model, format, capacity and memory:
 * disk geometry, pad labels, tuning and byte sizes. The stored fields hold what the user picked,
 * while format(), extended() and ramMB() give what the model can really use, so many tests set a
 * choice the model does not support and look at the result. Fields can be written directly or
 * through setModel, setFormat and setMemory, and the two routes differ: the setters adjust or
 * refuse a choice, whereas a direct write leaves that to the getters. Expected sizes are spelled
 * out as numbers, so a change to any layout shows here.
 */
#include "core/Options.h"
#include "support/Support.h"

#include <gtest/gtest.h>

namespace quorvane {
namespace {

// Writes the fields directly instead of through the setters, so that combinations such as model
// 5000 with HFE exist at all; setFormat would store FILES there.
Options make(std::string model, std::string format, bool modded, std::string capacity) {
    Options options;
    options.model = std::move(model);
    options.selectedFormat = std::move(format);
    options.modded = modded;
    options.capacity = std::move(capacity);
    return options;
}

Sound soundOf(std::int64_t sourceFrames, std::int64_t rate, int channels, bool loop, int tune = 0) {
    Sound sound;
    sound.wave.sourceFrames = sourceFrames;
    sound.wave.sampleRate = rate;
    sound.wave.channels = channels;
    sound.start = 0;
    // frames() counts on the 44.1 kHz timeline and depends on the length and rate set above, so it
    // has to come after them: 48000 frames at 48000 Hz give an end of 44100.
    sound.end = sound.wave.frames();
    sound.loop = loop;
    sound.tune = tune;
    return sound;
}

TEST(Options, defaults) {
    const Options options;
    EXPECT_EQ(options.model, "classic");
    EXPECT_EQ(options.format(), "FILES");
    EXPECT_EQ(options.capacity, "1.44 MB");
    // One assertion covers three switches: any of them being on makes it fail.
    EXPECT_FALSE(options.octaveCompression || options.modded || options.mono);
}

TEST(Options, floppyGeometryOverModelFormatModdedAndCapacity) {
    struct Case {
        const char* name;
        Options options;
        const char* format;
        bool extended;
        bool nativeMute;
    };
    const Case cases[] = {
        {"MPC 500 never writes images", make("500", "HFE", true, "4.42 MB"), "FILES", false, false},
        {"MPC 1000 never writes images", make("1000", "HFE", true, "4.42 MB"), "FILES", false, false},
        {"MPC 5000 never writes images", make("5000", "HFE", true, "1.44 MB"), "FILES", false, false},
        {"modded 4.42 MB images", make("classic", "HFE", true, "4.42 MB"), "HFE", true, true},
        {"modded 1.44 MB images", make("classic", "HFE", true, "1.44 MB"), "HFE", false, true},
        {"modded plain files", make("classic", "FILES", true, "4.42 MB"), "FILES", false, false},
        {"stock sampler asking 4.42 MB", make("classic", "HFE", false, "4.42 MB"), "HFE", false, false},
        {"stock 1.44 MB images", make("classic", "HFE", false, "1.44 MB"), "HFE", false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.options.format(), c.format);
        EXPECT_EQ(c.options.hfe(), std::string(c.format) == "HFE");
        // Extended disks need all three: a modded sampler, images, and the 4.42 MB capacity.
        // Lacking any one of them falls back to the small geometry without an error.
        EXPECT_EQ(c.options.extended(), c.extended);
        // Unlike extended(), this does not depend on the capacity: a modded sampler writing 1.44
        // MB images has it too.
        EXPECT_EQ(c.options.nativeMute(), c.nativeMute);
        EXPECT_EQ(c.options.cluster(), c.extended ? 2048 : 512);
        // Both sizes are whole numbers of clusters: 2151 × 2048 = 4405248 and 2847 × 512 =
        // 1457664.
        EXPECT_EQ(c.options.diskBytes(), c.extended ? 4405248 : 1457664);
    }
}

TEST(Options, formatWritesKeepTheUsersChoiceAcrossModels) {
    Options options;
    options.setFormat("HFE");
    options.model = "1000";
    // The model overrides the format only when it is read, so the stored HFE survives and returns
    // with the classic model.
    EXPECT_EQ(options.format(), "FILES");
    EXPECT_EQ(options.selectedFormat, "HFE");
    options.model = "classic";
    EXPECT_EQ(options.format(), "HFE");

    options.model = "5000";
    // Choosing a format while the model cannot write images is different: FILES replaces the
    // stored HFE, and going back to classic does not bring it back.
    options.setFormat("HFE");
    EXPECT_EQ(options.selectedFormat, "FILES");
    options.model = "classic";
    EXPECT_EQ(options.format(), "FILES");
}

TEST(Options, profiles) {
    struct Case {
        const char* model;
        const char* name;
        std::int64_t ramBytes;
        int perBank;
        int pads;
        const char* label;
        std::int64_t program0;
        std::int64_t program64;
        bool legacy;
    };
    const Case cases[] = {
        {"classic", "MPC 2000 / MPC 2000XL", 33554432, 16, 64, "PGM + SND", 2290, 3378, false},
        {"1000", "MPC 1000 / MPC 2500", 134217728, 16, 64, "PGM + WAV", 10756, 10756, false},
        {"500", "MPC 500", 134217728, 12, 48, "PGM + WAV", 10756, 10756, false},
        {"5000", "MPC 5000", 201326592, 16, 64, "PGM + WAV", 10756, 10756, true},
    };
    // The pickers and the command line offer exactly these models, in this order.
    ASSERT_EQ(Options::models().size(), std::size(cases));
    // The size was asserted just above, which keeps i inside models() as well as inside cases.
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        EXPECT_EQ(Options::models()[i].key, cases[i].model);
        EXPECT_EQ(Options::models()[i].name, cases[i].name);
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.model);
        const Options options = make(c.model, "FILES", false, "1.44 MB");
        EXPECT_EQ(options.modelName(), c.name);
        EXPECT_EQ(options.ramBytes(), c.ramBytes);
        // Memory is counted in binary megabytes: 32 × 1048576 = 33554432 for the classic model.
        EXPECT_EQ(options.ramMB() * 1048576, c.ramBytes);
        EXPECT_EQ(options.padsPerBank(), c.perBank);
        // The total is four banks in each case: 4 × 16 = 64, and 4 × 12 = 48 on the 500.
        EXPECT_EQ(options.padCount(), c.pads);
        EXPECT_EQ(options.fileLabel(), c.label);
        EXPECT_EQ(options.usesWavProgram(), std::string(c.model) != "classic");
        EXPECT_EQ(options.remapsPads(), std::string(c.model) == "500");
        EXPECT_EQ(options.legacyImport(), c.legacy);
        EXPECT_EQ(options.programSize(0), c.program0);
        // The argument is the number of sounds. On classic each adds 17 bytes, 2290 + 64 × 17 =
        // 3378; the WAV models have a fixed size.
        EXPECT_EQ(options.programSize(64), c.program64);
    }
}

TEST(Options, padLabels) {
    const Options mpc500 = make("500", "FILES", false, "1.44 MB");
    const Options mpc1000 = make("1000", "FILES", false, "1.44 MB");
    const Options classic;
    // The left label counts 16 pads to a bank and the right one 12. Pad 17 has index 16, which is
    // one bank of 12 and 4 more, hence B05.
    EXPECT_EQ(mpc500.padMappingLabel(17), "B01 \u2192 B05");
    EXPECT_EQ(mpc500.padMappingLabel(48), "C16 \u2192 D12");
    // Output ends at pad 48, so pad 49 has a source label but no target.
    EXPECT_EQ(mpc500.padMappingLabel(49), "D01 \u2192 not available");
    // The arrow is kept even when both labels agree; models that do not remap give the single
    // label.
    EXPECT_EQ(mpc500.padMappingLabel(1), "A01 \u2192 A01");
    EXPECT_EQ(mpc1000.padMappingLabel(49), "D01");
    EXPECT_EQ(classic.padMappingLabel(49), "D01");
    EXPECT_EQ(mpc500.outputPadLabel(13), "B01");
    // Index 36 is exactly three banks of 12, so the fourth bank starts here.
    EXPECT_EQ(mpc500.outputPadLabel(37), "D01");
    EXPECT_EQ(classic.outputPadLabel(13), "A13");
}

TEST(Options, pitchAndTune) {
    Options compressed;
    compressed.octaveCompression = true;
    const Sound lower = soundOf(44100, 44100, 1, false, -30);
    EXPECT_TRUE(compressed.compressSamples());
    // Tunes are in tenths of a semitone, so an octave is 120. The sample is stored -30 + 120 = 90
    // higher and the program plays it 120 lower; the two add up to the sound's own -30.
    EXPECT_EQ(compressed.storedPitch(lower), 90);
    EXPECT_EQ(compressed.programTune(lower), -120);

    Options mpc1000 = make("1000", "FILES", false, "1.44 MB");
    mpc1000.octaveCompression = true;
    // The switch stays set on the record but has no effect on a WAV model, so the whole tune is
    // left to the program.
    EXPECT_FALSE(mpc1000.compressSamples());
    EXPECT_EQ(mpc1000.storedPitch(lower), 0);
    EXPECT_EQ(mpc1000.programTune(lower), -30);

    const Options plain;
    EXPECT_EQ(plain.storedPitch(lower), 0);
    EXPECT_EQ(plain.programTune(lower), -30);
}

TEST(Options, sampleSizes) {
    struct Case {
        const char* name;
        const char* model;
        bool mono;
        bool octave;
        Sound sound;
        std::int64_t bytes;
    };
    // Each size is frames × channels × 2 bytes plus a header: 42 bytes on classic, 44 on the WAV
    // models, and 68 more there for a loop. The stereo loop is 44100 × 4 + 44 + 68 = 176512. An
    // octave up halves the frames, so 88200 become 44100 and the size is 176442.
    const Case cases[] = {
        {"WAV model, stereo loop", "1000", false, false, soundOf(44100, 44100, 2, true), 176512},
        {"WAV model, mono loop", "500", true, false, soundOf(44100, 44100, 2, true), 88312},
        {"WAV model, stereo one-shot", "5000", false, false, soundOf(44100, 44100, 2, false), 176444},
        {"classic stereo", "classic", false, false, soundOf(88200, 44100, 2, false), 352842},
        {"classic stereo, octave up", "classic", false, true, soundOf(88200, 44100, 2, false), 176442},
        {"classic mono of stereo", "classic", true, false, soundOf(88200, 44100, 2, false), 176442},
        {"classic 48 kHz", "classic", false, false, soundOf(48000, 48000, 1, false), 88242},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Options options = make(c.model, "FILES", false, "1.44 MB");
        options.mono = c.mono;
        options.octaveCompression = c.octave;
        EXPECT_EQ(options.sampleSize(c.sound), c.bytes);
    }
    // Only the played range counts on the WAV models.
    Sound slice = soundOf(44100, 44100, 1, false);
    slice.start = 100;
    // From 100 to 1100 is 1000 frames, so 2000 bytes of mono audio and the 44-byte header.
    slice.end = 1100;
    EXPECT_EQ(make("1000", "FILES", false, "1.44 MB").sampleSize(slice), 2044);

    Program program;
    program.sounds = {soundOf(88200, 44100, 2, false), soundOf(44100, 44100, 1, false)};
    // A program's size is its own file plus the sample files, with 17 bytes for each of the two
    // sounds on classic. On the 1000 that part is missing and each sample has 2 more header bytes.
    EXPECT_EQ(program.size(Options()), 2290 + 17 * 2 + 352842 + 88242);
    EXPECT_EQ(program.size(make("1000", "FILES", false, "1.44 MB")), 10756 + 352844 + 88244);
}

TEST(Options, memoryIsOneOfTheSizesTheModelHolds) {
    struct Case {
        const char* model;
        std::vector<std::int64_t> sizes;
        const char* refusal;
    };
    const Case cases[] = {
        {"classic", {2, 4, 8, 16, 32}, "The MPC 2000 / MPC 2000XL holds 2, 4, 8, 16 or 32 MB of sample RAM."},
        {"1000", {16, 32, 64, 128}, "The MPC 1000 / MPC 2500 holds 16, 32, 64 or 128 MB of sample RAM."},
        {"500", {16, 32, 64, 128}, "The MPC 500 holds 16, 32, 64 or 128 MB of sample RAM."},
        {"5000", {64, 128, 192}, "The MPC 5000 holds 64, 128 or 192 MB of sample RAM."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.model);
        Options options;
        options.setModel(c.model);
        // The sizes run upward: front() is the unexpanded machine and back() the largest one,
        // which is also the default.
        EXPECT_EQ(std::vector<std::int64_t>(options.memorySizes().begin(), options.memorySizes().end()), c.sizes);
        // Untouched, the plan assumes the largest expansion, as it always has.
        EXPECT_EQ(options.ramMB(), c.sizes.back());
        EXPECT_TRUE(options.expandedMemory());
        // The loop ends on the largest size, so the comparison after it sees the default being
        // chosen explicitly.
        for (const std::int64_t mb : c.sizes) {
            options.setMemory(mb);
            EXPECT_EQ(options.ramMB(), mb);
            EXPECT_EQ(options.ramBytes(), mb * 1048576);
            EXPECT_EQ(options.expandedMemory(), mb != c.sizes.front());
        }
        // The default is stored as no choice, so a record back at it equals the untouched one.
        EXPECT_EQ(options, make(c.model, "FILES", false, "1.44 MB"));
        // None of these four values is in any model's list, so one set serves every case.
        for (const std::int64_t refused : {std::int64_t{0}, std::int64_t{1}, std::int64_t{48}, std::int64_t{256}}) {
            // Starting from the smallest size tells a refusal that changes nothing from one that
            // falls back to the default, since that would read as the largest.
            options.setMemory(c.sizes.front());
            EXPECT_FAILURE(options.setMemory(refused), c.refusal);
            EXPECT_EQ(options.ramMB(), c.sizes.front());
        }
    }
}

TEST(Options, memoryOnAModelChangeStaysWhenTheNewModelHoldsIt) {
    struct Case {
        const char* from;
        std::int64_t memory;
        const char* to;
        std::int64_t ramMB;
    };
    // When the new model lacks the size, its largest is taken: 2 MB on classic becomes 128 on the
    // 1000. 32 MB on classic is the default and so no choice at all, which makes it 192 on the
    // 5000.
    const Case cases[] = {
        {"classic", 16, "1000", 16}, {"classic", 2, "1000", 128}, {"1000", 64, "5000", 64},
        {"1000", 64, "classic", 32}, {"5000", 128, "500", 128},   {"classic", 32, "5000", 192},
        {"500", 16, "classic", 16},  {"5000", 64, "classic", 32},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.from) + " " + std::to_string(c.memory) + " MB → " + c.to);
        Options options;
        options.setModel(c.from);
        options.setMemory(c.memory);
        options.setModel(c.to);
        EXPECT_EQ(options.model, c.to);
        EXPECT_EQ(options.ramMB(), c.ramMB);
        // A memory at the new model's default is stored as no choice.
        EXPECT_EQ(options.memoryMB == 0, c.ramMB == options.memorySizes().back());
    }
    // A model written directly never plans with a memory the model cannot hold.
    Options direct;
    direct.setMemory(8);
    // Assigning the field bypasses setModel, so 8 MB is still stored; ramMB() has to check it
    // against the list of 64, 128 and 192 itself.
    direct.model = "5000";
    EXPECT_EQ(direct.ramMB(), 192);
}

}  // namespace
}  // namespace quorvane
