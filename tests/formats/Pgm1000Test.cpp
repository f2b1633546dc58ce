/*
 * Checks the MPC1000-format program that Formats::pgm1000 lays out at fixed byte offsets, by
 * reading bytes back from its output. An empty program pins down the defaults, the next tests
 * change the model and add sounds, and the last one compares an empty program with files saved by
 * other software. A change to the layout must be followed in padAt and in the literal offsets of
 * the tests.
 */
#include "formats/Pgm1000.h"

#include "core/Files.h"
#include "core/Labels.h"
#include "support/Support.h"

#include <gtest/gtest.h>

namespace quorvane {
namespace {

// A 24-byte header, 64 pad records of 164, note tables of 64 and 128 bytes, one byte, two 13-byte
// slider blocks and 17 zeros: 24 + 10496 + 192 + 1 + 26 + 17 = 10756.
constexpr std::size_t size = 10756;

// Pads count from 1: pad 64 starts at 24 + 164 * 63 = 10356, and its record ends at 10520, where
// the first note table begins.
std::size_t padAt(int pad) { return 24 + 164 * static_cast<std::size_t>(pad - 1); }

Options model(const std::string& name) {
    Options options;
    options.model = name;
    return options;
}

Bytes slice(const Bytes& bytes, std::size_t at, std::size_t count) {
    return Bytes(bytes.begin() + static_cast<std::ptrdiff_t>(at),
                 bytes.begin() + static_cast<std::ptrdiff_t>(at + count));
}

// The values every pad record carries, as (offset in the record, value).
const std::vector<std::pair<std::size_t, std::uint8_t>> padDefaults = {
    {17, 100}, {18, 0},   {19, 127}, {41, 100},  {42, 0},    {43, 127},  {65, 100},  {66, 0},    {67, 127}, {89, 100},
    {90, 0},   {91, 127}, {101, 1},  {103, 100}, {107, 100}, {114, 100}, {122, 100}, {143, 100}, {144, 50},
};
const Bytes slider = {0, 1, 0, 136, 120, 206, 50, 0, 127, 0, 100, 0, 100};

TEST(Pgm1000, writesAnEmptyProgram) {
    const Bytes out = Formats::pgm1000(Planned{}, {}, model("1000"));
    ASSERT_EQ(out.size(), size);
    EXPECT_EQ(u16(out, 0), size);
    EXPECT_EQ(u16(out, 2), 0u);
    EXPECT_EQ(std::string(out.begin() + 4, out.begin() + 20), "MPC1000 PGM 1.00");
    EXPECT_EQ(u32(out, 20), 0u);
    // Every pad: the defaults, zeros elsewhere (an empty name included).
    for (int pad = 1; pad <= 64; ++pad) {
        Bytes expected(164, 0);
        for (const auto& [at, value] : padDefaults) expected[at] = value;
        EXPECT_EQ(slice(out, padAt(pad), 164), expected) << pad;
    }
    // MPC 1000: all 64 pads have notes; note 37 is A01 (index 0), note 36 A02 (index 1).
    for (std::size_t p = 0; p < 64; ++p) EXPECT_EQ(out[10520 + p], padNotes[p]);
    EXPECT_EQ(out[10584 + 37], 0);
    EXPECT_EQ(out[10584 + 36], 1);
    // The second table is the inverse of the first: looking up a note's pad and then that pad's
    // note must give the note back. Notes outside 35 to 98 hold 64, one past the last pad index of
    // 63.
    for (std::size_t note = 0; note < 128; ++note) {
        if (note >= 35 && note <= 98) {
            EXPECT_EQ(padNotes[out[10584 + note]], static_cast<int>(note));
        } else {
            EXPECT_EQ(out[10584 + note], 64) << note;
        }
    }
    EXPECT_EQ(out[10712], 0);
    EXPECT_EQ(slice(out, 10713, 13), slider);
    EXPECT_EQ(slice(out, 10726, 13), slider);
    EXPECT_EQ(slice(out, 10739, 17), Bytes(17, 0));
    EXPECT_EQ(Formats::pgm1000(Planned{}, {}, model("5000")), out);
}

TEST(Pgm1000, mapsOnlyTheMpc500sPads) {
    const Options mpc500 = model("500");
    const Bytes out = Formats::pgm1000(Planned{}, {}, mpc500);
    for (std::size_t p = 0; p < 48; ++p) EXPECT_EQ(out[10520 + p], padNotes[p]);
    EXPECT_EQ(slice(out, 10568, 16), Bytes(16, 0));
    // Notes 83 to 98 belong to pads 49 to 64 on the MPC 1000, so here they must read as having no
    // pad.
    for (int note = 83; note <= 98; ++note) EXPECT_EQ(out[10584 + static_cast<std::size_t>(note)], 64) << note;
    for (std::size_t p = 0; p < 48; ++p) EXPECT_EQ(out[10584 + static_cast<std::size_t>(padNotes[p])], p);

    Sound sound;
    sound.output = "S1";
    // 0 and 49 are the nearest pads outside the range of 1 to 48.
    for (const int pad : {0, 49}) {
        sound.pad = pad;
        EXPECT_FAILURE(Formats::pgm1000(Planned{}, {sound}, mpc500), "Pad exceeds MPC 500 capacity.");
    }
    sound.pad = 65;
    EXPECT_FAILURE(Formats::pgm1000(Planned{}, {sound}, model("5000")), "Pad exceeds MPC 5000 capacity.");
    // Pad 48 is in range, so the failure can only come from the lower-case name.
    sound.pad = 48;
    sound.output = "s1";
    EXPECT_FAILURE(Formats::pgm1000(Planned{}, {sound}, mpc500), "Invalid MPC filename.");
}

TEST(Pgm1000, placesEachSoundInItsPadsFirstLayer) {
    Planned planned;
    // Maps a sound's group to the number stored at offset 99 of its pad record: 40 becomes 1,
    // while group 9 has no entry and gives 0.
    planned.mute = {{40, 1}, {3, 4}};
    struct Case {
        const char* name;
        Sound sound;
        Bytes layer0;
        std::uint8_t voice, mute;
    };
    const auto make = [](int pad, const std::string& output, int tune, bool loop, bool monoVoice, int group) {
        Sound s;
        s.pad = pad;
        s.output = output;
        s.tune = tune;
        s.loop = loop;
        s.monoVoice = monoVoice;
        s.group = group;
        return s;
    };
    // Tune goes in as tenths of a semitone and comes out as hundredths in two little-endian bytes:
    // -35 becomes -350, or 0xFEA2, stored as A2 FE. Byte 22 is the loop flag. The name is filled
    // up with zeros here, not with the spaces of Formats::name.
    const Case cases[] = {
        {"eight-letter name, tune -3.5 semitones",
         make(1, "S0000101", -35, false, false, 0),
         {'S', '0', '0', '0', '0', '1', '0', '1', 0, 0, 0, 0, 0, 0, 0, 0, 0, 100, 0, 127, 0xA2, 0xFE, 0, 0},
         0,
         0},
        {"looping, mono voice, group 40 mapped to 1",
         make(17, "LOOP", 12, true, true, 40),
         {'L', 'O', 'O', 'P', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 100, 0, 127, 120, 0, 1, 0},
         1,
         1},
        {"unmapped group",
         make(64, "Z", 0, false, false, 9),
         {'Z', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 100, 0, 127, 0, 0, 0, 0},
         0,
         0},
    };
    std::vector<Sound> sounds;
    for (const Case& c : cases) sounds.push_back(c.sound);
    const Bytes out = Formats::pgm1000(planned, sounds, model("1000"));
    ASSERT_EQ(out.size(), size);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Pad 2 gets no sound, so its second layer serves as the untouched reference for the last
        // check.
        const std::size_t pad = padAt(c.sound.pad);
        EXPECT_EQ(slice(out, pad, 24), c.layer0);
        EXPECT_EQ(out[pad + 98], c.voice);
        EXPECT_EQ(out[pad + 99], c.mute);
        // The other layers keep their defaults.
        EXPECT_EQ(slice(out, pad + 24, 24), slice(out, padAt(2) + 24, 24));
    }
}

// Our fixed fields against programs saved by MPC1000-format samplers and editors. Where they
// differ we keep our format description; the differences are listed here.
TEST(Pgm1000, sharesTheFixedFieldsOfRealPrograms) {
    const Bytes ours = Formats::pgm1000(Planned{}, {}, model("1000"));
    struct Case {
        const char* file;
        bool standardNotes;
        bool firstSlider;
        std::uint8_t secondSliderParameter;
    };
    const Case cases[] = {
        {"mpcmaid/default.pgm", true, true, 1},
        {"mpcmaid/test.pgm", true, false, 1},
        {"mpcmaid/multisample.PGM", false, false, 0},
        {"pyMPC2000xl/TR808 KIT.PGM", true, false, 1},
        {"seaweedfactory-MPC1000/KEYMAP3.PGM", false, true, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        REQUIRE_CORPUS(path, c.file);
        const Bytes real = readFile(path);
        // slice does not check its range, so a file of another length must stop the test before
        // the fixed offsets are read.
        ASSERT_EQ(real.size(), size);
        EXPECT_EQ(slice(real, 0, 24), slice(ours, 0, 24));
        // Pad 64 is empty in all of them; its fixed values match ours except the layer level
        // (70 where ours is 100, except KEYMAP3), offset 103 (5 where ours is 100, except
        // KEYMAP3) and offset 147 (33 where ours is 0).
        const std::size_t pad = padAt(64);
        for (const std::size_t at : {18u, 19u, 42u, 43u, 66u, 67u, 90u, 91u, 101u, 107u, 114u, 122u, 143u, 144u}) {
            EXPECT_EQ(real[pad + at], ours[pad + at]) << "offset " << at;
        }
        EXPECT_EQ(real[pad + 147], 33);
        EXPECT_EQ(ours[pad + 147], 0);
        if (c.standardNotes) {
            EXPECT_EQ(slice(real, 10520, 192), slice(ours, 10520, 192));
        }
        if (c.firstSlider) {
            EXPECT_EQ(slice(real, 10713, 13), slice(ours, 10713, 13));
        }
        // The second slider: the same ranges; most of them name parameter 1 where ours names 0.
        EXPECT_EQ(slice(real, 10729, 10), slice(ours, 10729, 10));
        // This is the third byte of the second slider block, which starts at 10726. The slice
        // above begins at the fourth, so this byte can differ from file to file.
        EXPECT_EQ(real[10728], c.secondSliderParameter);
        EXPECT_EQ(ours[10728], 0);
    }
}

}  // namespace
}  // namespace quorvane
