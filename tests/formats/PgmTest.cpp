/*
 * Checks the MPC program files that Formats::pgm builds, byte by byte. The tests turn a few pads
 * and a program code into sounds and a plan, have the writer produce the bytes, and look up fields
 * through Layout, whose offsets depend on the number of sounds. The classic layout is compared
 * with literal values and with files from the sampler, while the WAV model is compared with what
 * Formats::pgm1000 returns. The resource folder is set by a free function and outlives a test, so
 * a test that redirects it holds a ResourceFolder for its whole body.
 */
#include "formats/Pgm.h"

#include "core/Files.h"
#include "core/Labels.h"
#include "core/Resources.h"
#include "formats/Pgm1000.h"
#include "support/Support.h"

#include <gtest/gtest.h>

#include <array>

namespace quorvane {
namespace {

using test::TempDir;

// Pads count from 1 while padNotes counts from 0: pad 1 is A01, and pad 17 is B01, whose note is
// padNotes[16]. Group 0 means no mute group.
Sound padSound(int pad, const std::string& output, int group = 0, int tune = 0) {
    Sound sound;
    sound.pad = pad;
    sound.output = output;
    sound.group = group;
    sound.tune = tune;
    return sound;
}

Planned plannedWith(const std::string& code, std::map<int, int> mute = {}) {
    Planned planned;
    planned.program.code = code;
    planned.mute = std::move(mute);
    return planned;
}

// Offsets of an MPC 2000XL program with n sounds.
struct Layout {
    // Each sound adds a 17-byte name entry, so everything after the list moves by 17 * n. With n =
    // 1 the program name starts at 23, its 17 bytes and a 15-byte block end at 55, and there the
    // first note record begins.
    std::size_t n;
    std::size_t programName() const { return 6 + 17 * n; }
    // One 25-byte record per note from 35 to 98; a lower note would point into the block before
    // the table. Note 37 with one sound is at 38 + 17 + 50 = 105.
    std::size_t record(int note) const { return 38 + 17 * n + 25 * static_cast<std::size_t>(note - 35); }
    std::size_t mixer() const { return 1638 + 17 * n; }
    // The mixer block is 1 + 64 * 6 = 385 bytes and three more bytes precede the pad table: 1638 +
    // 385 + 3 = 2026.
    std::size_t padTable() const { return 2026 + 17 * n; }
    // The pad table holds one byte for each of 64 pads; the 200 effect bytes after it end the file
    // at 2290 + 17 * n.
    std::size_t effects() const { return 2090 + 17 * n; }
};

// Record of a note without a sound. The tests touch byte 0, the sample's index in the sound list
// with 0xFF for none, byte 1 for the mute mode, byte 6 for a mono voice, bytes 7 and 8 for the
// notes to mute, and bytes 9 and 10 for the tune, low byte first.
constexpr std::array<std::uint8_t, 25> emptyRecord = {0xFF, 0x00, 0x2C, 0x00, 0x58, 0, 0,    0, 0, 0, 0, 0, 0,
                                                      0,    0x64, 0,    0,    0,    0, 0x64, 0, 0, 0, 0, 0};

// There is no bounds check: at + count must not pass the end, so the layout tests assert the
// file's size first.
Bytes slice(const Bytes& bytes, std::size_t at, std::size_t count) {
    return Bytes(bytes.begin() + static_cast<std::ptrdiff_t>(at),
                 bytes.begin() + static_cast<std::ptrdiff_t>(at + count));
}

// Points the resources at a folder of the test's own and back at the source tree afterwards.
struct ResourceFolder {
    // Declare it after the TempDir it points to. Locals are destroyed in reverse, so the path is
    // put back before the TempDir goes, also when a failed ASSERT leaves the test early.
    explicit ResourceFolder(const std::filesystem::path& folder) { setResourceFolder(folder); }
    ~ResourceFolder() { setResourceFolder(QUORVANE_RESOURCES_DIR); }
};

TEST(Pgm, writesTheClassicLayout) {
    const Options options;
    const Bytes out = Formats::pgm(plannedWith("KIT1"), {padSound(1, "S0000101", 0, -35)}, options);
    const Layout at{1};
    ASSERT_EQ(out.size(), 2307u);
    EXPECT_EQ(slice(out, 0, 4), (Bytes{0x07, 0x04, 0x01, 0x00}));
    EXPECT_EQ(std::string(out.begin() + 4, out.begin() + 21), std::string("S0000101        ") + '\0');
    EXPECT_EQ(slice(out, 21, 2), (Bytes{0x1E, 0x00}));
    EXPECT_EQ(std::string(out.begin() + 23, out.begin() + 40), std::string("KIT1            ") + '\0');
    EXPECT_EQ(slice(out, 40, 15),
              (Bytes{0x00, 0x88, 0x78, 0x0C, 0x2D, 0x00, 0x14, 0xCE, 0x32, 0x00, 0x23, 0x40, 0x00, 0x19, 0x00}));
    for (int note = 35; note <= 98; ++note) {
        SCOPED_TRACE(note);
        Bytes expected(emptyRecord.begin(), emptyRecord.end());
        if (note == 37) {  // pad A01
            expected[0] = 0;
            // -35 as 16 bits is 0xFFDD, so bytes 9 and 10 become 0xDD 0xFF.
            put(expected, -35, 9, 2);
        }
        EXPECT_EQ(slice(out, at.record(note), 25), expected);
    }
    EXPECT_EQ(out[at.mixer()], 0x06);
    for (std::size_t i = 0; i < 64; ++i)
        EXPECT_EQ(slice(out, at.mixer() + 1 + 6 * i, 6), (Bytes{0x00, 0x64, 0x32, 0x64, 0x00, 0x00}));
    EXPECT_EQ(slice(out, at.padTable() - 3, 3), (Bytes{0x00, 0x40, 0x00}));
    for (std::size_t p = 0; p < 64; ++p) EXPECT_EQ(out[at.padTable() + p], padNotes[p]);
    EXPECT_EQ(slice(out, at.effects(), 200), readFile(std::filesystem::path(QUORVANE_RESOURCES_DIR) / "pgm-fx.bin"));

    EXPECT_EQ(Formats::pgm(plannedWith("EMPTY"), {}, options).size(), 2290u);
}

TEST(Pgm, writesTheProgramTune) {
    Options compressed;
    compressed.octaveCompression = true;
    struct Case {
        const char* name;
        Options options;
        int tune;
        std::string failure;
        int written;
    };
    const Case cases[] = {
        {"source tune", Options{}, 35, "", 35},
        {"lowest", Options{}, -120, "", -120},
        {"highest", Options{}, 120, "", 120},
        {"above an octave", Options{}, 121, "Program tuning exceeds the Classic MPC range.", 0},
        {"below an octave", Options{}, -121, "Program tuning exceeds the Classic MPC range.", 0},
        {"octave compression, whatever the source", compressed, 90, "", -120},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<Sound> sounds = {padSound(1, "A"), padSound(17, "B", 0, c.tune)};
        if (!c.failure.empty()) {
            EXPECT_FAILURE(Formats::pgm(plannedWith("P"), sounds, c.options), c.failure);
            continue;
        }
        const Bytes out = Formats::pgm(plannedWith("P"), sounds, c.options);
        const std::size_t record = Layout{2}.record(padNotes[16]);
        EXPECT_EQ(out[record], 1);  // the second sample
        EXPECT_EQ(static_cast<std::int16_t>(u16(out, record + 9)), c.written);
    }
    // Octave compression: −120 is 0x88 0xFF.
    const Bytes out = Formats::pgm(plannedWith("P"), {padSound(1, "A", 0, 7)}, compressed);
    EXPECT_EQ(slice(out, Layout{1}.record(37) + 9, 2), (Bytes{0x88, 0xFF}));
}

TEST(Pgm, writesMuteTargetsForTheFirmware) {
    Options native;
    native.setFormat("HFE");
    native.modded = true;
    // The last case depends on these options turning native muting on, so the test stops here if
    // they do not.
    ASSERT_TRUE(native.nativeMute());
    // Pads and their notes: A01 37, A02 36, A03 42, A04 82, A05 40, B01 54.
    struct Expect {
        int note;
        std::uint8_t mute, first, second;
    };
    struct Case {
        const char* name;
        std::vector<Sound> sounds;
        Options options;
        std::map<int, int> mute;
        std::vector<Expect> records;
    };
    // A record has room for two targets, so a group of up to three can name all its other members;
    // a fourth member would leave one out, and then the writer names nobody. Natively the plan's
    // value decides: 2 for group 40 becomes mode byte 5 with both target bytes 0, and 0 for group
    // 7 stays 0.
    const Case cases[] = {
        {"a group of two names each other",
         {padSound(1, "A", 1), padSound(2, "B", 1)},
         Options{},
         {},
         {{37, 0, 36, 0}, {36, 0, 37, 0}}},
        {"a group of three names the other two in list order",
         {padSound(3, "A", 2), padSound(5, "B", 2), padSound(17, "C", 2)},
         Options{},
         {},
         {{42, 0, 40, 54}, {40, 0, 42, 54}, {54, 0, 42, 40}}},
        {"a group of four names nobody",
         {padSound(1, "A", 3), padSound(2, "B", 3), padSound(3, "C", 3), padSound(4, "D", 3)},
         Options{},
         {},
         {{37, 0, 0, 0}, {36, 0, 0, 0}, {42, 0, 0, 0}, {82, 0, 0, 0}}},
        {"no group, no targets", {padSound(1, "A"), padSound(2, "B")}, Options{}, {}, {{37, 0, 0, 0}, {36, 0, 0, 0}}},
        {"native MUTE 2 and no targets",
         {padSound(1, "A", 40), padSound(2, "B", 40), padSound(3, "C", 7)},
         native,
         {{40, 2}, {7, 0}},
         {{37, 5, 0, 0}, {36, 5, 0, 0}, {42, 0, 0, 0}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Bytes out = Formats::pgm(plannedWith("P", c.mute), c.sounds, c.options);
        const Layout at{c.sounds.size()};
        for (const Expect& e : c.records) {
            SCOPED_TRACE(e.note);
            EXPECT_EQ(out[at.record(e.note) + 1], e.mute);
            EXPECT_EQ(out[at.record(e.note) + 7], e.first);
            EXPECT_EQ(out[at.record(e.note) + 8], e.second);
        }
    }
    Sound mono = padSound(1, "A");
    mono.monoVoice = true;
    EXPECT_EQ(Formats::pgm(plannedWith("P"), {mono}, Options{})[Layout{1}.record(37) + 6], 1);
}

TEST(Pgm, failsInTheOrderOfWriting) {
    TempDir empty;
    const ResourceFolder folder(empty.path());
    const Options options;
    // Tune 200 is past the limit of 120 and the folder has no resource, so a case using this sound
    // holds later faults too, and the message tells which check came first.
    const Sound tooHigh = padSound(2, "B", 0, 200);
    EXPECT_FAILURE(Formats::pgm(plannedWith("P"), {padSound(1, "a"), tooHigh}, options), "Invalid MPC filename.");
    EXPECT_FAILURE(Formats::pgm(plannedWith("P-1"), {tooHigh}, options), "Invalid MPC filename.");
    EXPECT_FAILURE(Formats::pgm(plannedWith("P"), {padSound(65, "A")}, options),
                   "Pad exceeds MPC 2000 / MPC 2000XL capacity.");
    EXPECT_FAILURE(Formats::pgm(plannedWith("P"), {tooHigh}, options), "Program tuning exceeds the Classic MPC range.");
    EXPECT_FAILURE(Formats::pgm(plannedWith("P"), {padSound(1, "A")}, options), "Missing PGM resource.");
    for (const std::size_t size : {199u, 201u, 0u}) {
        SCOPED_TRACE(size);
        std::filesystem::remove(empty / "pgm-fx.bin");
        test::writeFile(empty / "pgm-fx.bin", std::string(size, 'x'));
        EXPECT_FAILURE(Formats::pgm(plannedWith("P"), {padSound(1, "A")}, options), "Invalid PGM resource.");
    }
}

TEST(Pgm, handsTheWavModelsToTheMpc1000Writer) {
    // No resource is read for them: the folder is empty.
    TempDir empty;
    const ResourceFolder folder(empty.path());
    Options options;
    options.model = "500";
    const std::vector<Sound> sounds = {padSound(1, "S1", 1, -35), padSound(48, "S2")};
    const Bytes out = Formats::pgm(plannedWith("P", {{1, 1}}), sounds, options);
    EXPECT_EQ(out.size(), 10756u);
    EXPECT_EQ(out, Formats::pgm1000(plannedWith("P", {{1, 1}}), sounds, options));
}

// Our programs against programs saved by an MPC 2000XL. Where they differ, we write what our
// format description prescribes: byte 12 of every note record is 5 in the sampler's files and 0
// in ours.
TEST(Pgm, matchesProgramsSavedByTheSampler) {
    REQUIRE_CORPUS(saved, "izzyreal-mpc/RealMpc2000xl/NEWPGM-A.PGM");
    const Bytes real = readFile(saved);
    // Its two sounds: "ML" on note 36 (pad A02) and "M" on note 37 (pad A01), tune 0, no mute.
    const Bytes ours = Formats::pgm(plannedWith("NEWPGMA"), {padSound(2, "ML"), padSound(1, "M")}, Options{});
    ASSERT_EQ(ours.size(), real.size());
    const Layout at{2};
    for (std::size_t i = 0; i < ours.size(); ++i) {
        if (i >= at.programName() && i < at.programName() + 17) continue;  // "NewPgm-A" is no classic name
        // The range test must come first: below record(35) the unsigned subtraction would wrap.
        // With two sounds the records run from 72 to 1671, and byte 12 falls at 84, 109 and so on;
        // the upper bound keeps mixer bytes such as 1684 out.
        const bool byte12 = i >= at.record(35) && i < at.mixer() && (i - at.record(35)) % 25 == 12;
        if (byte12) {
            EXPECT_EQ(ours[i], 0) << i;
            EXPECT_EQ(real[i], 5) << i;
        } else {
            EXPECT_EQ(ours[i], real[i]) << "byte " << i;
        }
    }

    // The fixed blocks of the other programs in the corpus, where they kept the sampler's values.
    struct Case {
        const char* file;
        bool programBlock, mixer, padTable;
    };
    const Case cases[] = {
        {"izzyreal-mpc/demodata-TEST1/BASIC_KIT.PGM", true, true, false},
        {"izzyreal-mpc/demodata-TEST2/FRUTZLE.PGM", false, false, true},
        {"pyMPC2000xl/CREAM.PGM", true, false, true},
        {"pyMPC2000xl/test.pgm", false, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        REQUIRE_CORPUS(path, c.file);
        const Bytes other = readFile(path);
        const Layout there{u16(other, 2)};
        ASSERT_EQ(other.size(), 2290 + 17 * there.n);
        EXPECT_EQ(slice(other, 0, 2), slice(ours, 0, 2));
        EXPECT_EQ(slice(other, there.programName() - 2, 2), slice(ours, at.programName() - 2, 2));
        if (c.programBlock) {
            // The name itself is skipped as it differs by program; only the 15 bytes after it are
            // compared.
            EXPECT_EQ(slice(other, there.programName() + 17, 15), slice(ours, at.programName() + 17, 15));
        }
        if (c.mixer) {
            EXPECT_EQ(slice(other, there.mixer(), 385), slice(ours, at.mixer(), 385));
        }
        if (c.padTable) {
            EXPECT_EQ(slice(other, there.padTable() - 3, 67), slice(ours, at.padTable() - 3, 67));
        }
        EXPECT_EQ(slice(other, there.effects(), 200), slice(ours, at.effects(), 200));
    }
}

}  // namespace
}  // namespace quorvane
