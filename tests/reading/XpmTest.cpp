/*
 * Scans folders holding XPM drum programs and checks the name, error, sounds, warnings and missing
 * samples that come out. The first test runs a table of small documents against one shared set of
 * WAV files, replacing the program file before each scan. The other tests copy corpus programs
 * into a temporary folder and check stored slices, mute groups, loops and refusals there. Sounds
 * are compared mostly as one line of text giving pad, sample, frame range, loop, tuning, mono
 * flag, group and code, so a row in the table reads like the output it expects.
 */
#include "reading/ExpansionReader.h"
#include "support/Kit.h"
#include "support/Support.h"

#include <gtest/gtest.h>

#include <set>

namespace quorvane {
namespace {

namespace fs = std::filesystem;
using namespace test::kit;
using test::TempDir;
using test::writeFile;

// Three separate refusals share this message: Direction 1, Offset 5 and SliceIndex 5 all expect
// it, while SliceIndex 128 is accepted as the whole sample.
const std::string badForm = "Unsupported reverse, offset or slice map.";
// The type is matched by case, so "drum" gives this error just as a program without a type or a
// document without a program element does.
const std::string notDrum = "Requires a drum XPM program.";

TEST(Xpm, convertsPadsOrFailsTheProgram) {
    // Trailing members left out of a row become empty lists, so a row with only an error also
    // expects no sounds, warnings or missing samples.
    struct Case {
        const char* name;
        std::string document;
        // An empty string stands for a program that converts without an error.
        std::string error;
        // Sounds finished before an error stay in the program. When pad 1 appears twice, the
        // second one fails the program but the first is still listed.
        Lines sounds;
        Lines warnings;
        // A sample that is absent or unreadable lands here with its pad, name and reason, and the
        // other pads still convert. The program fails for it only when no sound is left.
        Lines missing;
        // Kit is the stem of Kit.xpm, which is why even the document with no program element
        // expects it. A ProgramName that is present but empty stays empty and does not fall back
        // to the file name.
        std::string programName = "Kit";
    };
    // Builds a program with a single layer on pad 1, so a row shows just the elements that differ
    // from the defaults. The first argument goes inside the layer and the second inside the
    // instrument.
    const auto one = [](const std::string& layerExtra, const std::string& instrumentExtra = "",
                        const std::string& sample = "Kick") {
        return xpm(instrument("1", layer(sample, layerExtra), instrumentExtra));
    };
    // Stored slice ends are inclusive and expected ends exclusive: 100 to 199 becomes 100..200. An
    // end equal to the length, 1000, is also taken, but 1001 is out of range. Tune counts tenths
    // of a semitone: coarse 2 with fine 50 gives 25, and program 5, instrument -2 and layer fine
    // 30 add up to 33. Pitch counts only where TuneCoarse is absent, and then replaces TuneFine:
    // coarse 1 with Pitch 5 gives 10, and fine 50 with Pitch 2 gives 20. The last two digits of a
    // code are the pad in hexadecimal, so pad 17 ends in 11.
    const Case cases[] = {
        {"whole file by default", one(""), "", {"1 Kick 0..1000 loop 0 tune 0 mono 0 group 0 S0000101"}},
        {"slice end is inclusive",
         one(el("SliceStart", "100") + el("SliceEnd", "199")),
         "",
         {"1 Kick 100..200 loop 100 tune 0 mono 0 group 0 S0000101"}},
        {"slice end at the last frame and at the length",
         xpm(instrument("1", layer("Kick", el("SliceEnd", "999"))) +
             instrument("2", layer("Kick", el("SliceEnd", "1000")))),
         "",
         {"1 Kick 0..1000 loop 0 tune 0 mono 0 group 0 S0000101",
          "2 Kick 0..1000 loop 0 tune 0 mono 0 group 0 S0000102"}},
        {"slice end past the length", one(el("SliceEnd", "1001")), badRange},
        {"sample positions are the default slice",
         one(el("SampleStart", "10") + el("SampleEnd", "19")),
         "",
         {"1 Kick 10..20 loop 10 tune 0 mono 0 group 0 S0000101"}},
        {"loop start",
         one(el("SliceStart", "100") + el("SliceEnd", "499") + el("SliceLoopStart", "150") + el("SliceLoop", "1")),
         "",
         {"1 Kick 100..500 loop 150 on tune 0 mono 0 group 0 S0000101"}},
        {"loop start before the slice",
         one(el("SliceStart", "100") + el("SliceLoopStart", "50") + el("SliceLoop", "1")), badRange},
        {"loop start at the end", one(el("SliceEnd", "499") + el("SliceLoopStart", "500") + el("SliceLoop", "1")),
         badRange},
        {"loop start ignored without looping",
         one(el("SliceStart", "100") + el("SliceLoopStart", "50")),
         "",
         {"1 Kick 100..1000 loop 100 tune 0 mono 0 group 0 S0000101"}},
        {"negative start", one(el("SliceStart", "-1")), badRange},
        {"start at the length", one(el("SliceStart", "1000")), badRange},
        {"position that is no number", one(el("SliceStart", "12a")), "Invalid SliceStart."},
        {"layer tunings",
         xpm(instrument("1", layer("Kick", el("TuneCoarse", "-12") + el("TuneFine", "0"))) +
             instrument("2", layer("Kick", el("Pitch", "3.5"))) +
             instrument("3", layer("Kick", el("TuneCoarse", "1") + el("Pitch", "5"))) +
             instrument("4", layer("Kick", el("TuneFine", "50") + el("Pitch", "2"))) +
             instrument("5", layer("Kick", el("TuneCoarse", "2") + el("TuneFine", "50")))),
         "",
         {"1 Kick 0..1000 loop 0 tune -120 mono 0 group 0 S0000101",
          "2 Kick 0..1000 loop 0 tune 35 mono 0 group 0 S0000102",
          "3 Kick 0..1000 loop 0 tune 10 mono 0 group 0 S0000103",
          "4 Kick 0..1000 loop 0 tune 20 mono 0 group 0 S0000104",
          "5 Kick 0..1000 loop 0 tune 25 mono 0 group 0 S0000105"}},
        {"program, instrument and layer add up",
         xpm(instrument("1", layer("Kick", el("TuneCoarse", "0") + el("TuneFine", "30")), el("Pitch", "-2")),
             el("TuneCoarse", "5")),
         "",
         {"1 Kick 0..1000 loop 0 tune 33 mono 0 group 0 S0000101"}},
        {"fine tuning past an octave", one(el("TuneCoarse", "12") + el("TuneFine", "1")), badTune},
        {"program and instrument past an octave",
         xpm(instrument("1", layer("Kick"), el("TuneCoarse", "7")), el("TuneCoarse", "7")), badTune},
        {"coarse tuning is read before fine", one(el("TuneCoarse", "c") + el("TuneFine", "f")), "Invalid TuneCoarse."},
        {"program tuning is read before the layer's",
         xpm(instrument("1", layer("Kick", el("Pitch", "p"))), el("TuneCoarse", "c")), "Invalid TuneCoarse."},
        {"mono voice and mute group",
         one("", el("Mono", " true ") + el("MuteGroup", "3")),
         "",
         {"1 Kick 0..1000 loop 0 tune 0 mono 1 group 3 S0000101"}},
        {"negative mute group", one("", el("MuteGroup", "-1")), "Invalid mute group."},
        {"pad 65 with a sample", xpm(instrument("65", layer("Kick"))), badPad},
        {"pad 65 without a sample",
         xpm(instrument("65", layer("Gone"))),
         noSounds,
         {},
         {},
         {"65 Gone: Missing WAV: Gone"}},
        {"same pad twice",
         xpm(instrument("1", layer("Kick")) + instrument("1", layer("Kick"))),
         badPad,
         {"1 Kick 0..1000 loop 0 tune 0 mono 0 group 0 S0000101"}},
        {"pad numbers as written",
         xpm(instrument("+2", layer("Gone")) + instrument("3x", layer("Gone")) + instrument("-4", layer("Gone")) +
             instrument("07", layer("Kick"))),
         "",
         {"7 Kick 0..1000 loop 0 tune 0 mono 0 group 0 S0000107"},
         {},
         {"2 Gone: Missing WAV: Gone", "0 Gone: Missing WAV: Gone", "-4 Gone: Missing WAV: Gone"}},
        {"multiple active layers", xpm(instrument("1", layer("Kick") + layer("Kick"))),
         "Multiple active layers are not supported."},
        {"inactive and unnamed layers are skipped",
         xpm(instrument("1", layer("Kick", el("Active", "FALSE")) + layer("") + layer("Kick", el("Active", "True"))) +
             instrument("2", layer("Kick", el("Active", "false")))),
         "",
         {"1 Kick 0..1000 loop 0 tune 0 mono 0 group 0 S0000101"}},
        {"reverse playback", one(el("Direction", "1")), badForm},
        {"offset playback", one(el("Offset", "5")), badForm},
        {"slice map", one(el("SliceIndex", "5")), badForm},
        {"slice index 128 plays the whole sample",
         one(el("SliceIndex", "128")),
         "",
         {"1 Kick 0..1000 loop 0 tune 0 mono 0 group 0 S0000101"}},
        {"drum in lower case", xpm(instrument("1", layer("Kick")), "", "type=\"drum\""), notDrum},
        {"program without type", xpm(instrument("1", layer("Kick")), "", ""), notDrum},
        {"no program element", "<MPCVObject><Programs/></MPCVObject>", notDrum},
        {"empty program name",
         xpm(instrument("1", layer("Kick")), el("ProgramName", "")),
         "",
         {"1 Kick 0..1000 loop 0 tune 0 mono 0 group 0 S0000101"},
         {},
         {},
         ""},
        {"48 kHz positions on the 44.1 kHz timeline",
         one(el("SliceStart", "24000") + el("SliceEnd", "47999"), "", "Rate48"),
         "",
         {"1 Rate48 22050..44100 loop 22050 tune 0 mono 0 group 0 S0000101"},
         {"A01 \u00B7 Rate48: resampled from 48000 Hz to 44100 Hz with anti-alias filtering; trim and loop positions "
          "scaled to "
          "preserve timing."}},
        {"float sources",
         xpm(instrument("2", layer("Loud")) + instrument("3", layer("Quiet"))),
         "",
         {"2 Loud 0..100 loop 0 tune 0 mono 0 group 0 S0000102",
          "3 Quiet 0..100 loop 0 tune 0 mono 0 group 0 S0000103"},
         {"A02 \u00B7 Loud: Float32 converted to PCM16 with dither; source gain is preserved.",
          "A02 \u00B7 Loud: source float audio exceeds 0 dBFS; values outside the PCM16 range are clipped during "
          "conversion. "
          "No automatic normalisation.",
          "A03 \u00B7 Quiet: Float32 converted to PCM16 with dither; source gain is preserved."}},
        {"warp, trigger mode and targets",
         xpm(instrument(
             "17", layer("Kick"),
             el("WarpEnable", "True") + el("TriggerMode", "1") + el("SimultTarget1", "2") + el("MuteTarget3", "5"))),
         "",
         {"17 Kick 0..1000 loop 0 tune 0 mono 0 group 0 S0000111"},
         {"B01: warp omitted.", "B01: trigger mode changed to one-shot.",
          "B01: individual mute/simult targets omitted."}},
        {"a bad trigger mode fails after the sound",
         one("", el("WarpEnable", "true") + el("TriggerMode", "one")),
         "Invalid TriggerMode.",
         {"1 Kick 0..1000 loop 0 tune 0 mono 0 group 0 S0000101"},
         {"A01: warp omitted."}},
        {"missing and present samples",
         xpm(instrument("1", layer("Kick")) + instrument("2", layer("Gone", el("SampleFile", "a\\Gone.wav")))),
         "",
         {"1 Kick 0..1000 loop 0 tune 0 mono 0 group 0 S0000101"},
         {},
         {"2 Gone: Missing WAV: Gone"}},
        {"unreadable sample",
         xpm(instrument("1", layer("Kick")) + instrument("2", layer("Bad"))),
         "",
         {"1 Kick 0..1000 loop 0 tune 0 mono 0 group 0 S0000101"},
         {},
         {"2 Bad: Not a WAV: Bad.wav"}},
    };
    TempDir dir;
    // The range rows depend on this length of 1000 frames. Changing it moves both the default
    // slice end and the point where badRange begins.
    writeBytes(dir / "Samples/Kick.wav", silentWav(1000));
    // One second at 48 kHz, which becomes 44100 frames after resampling. Slice start 24000
    // therefore maps to 24000 * 44100 / 48000 = 22050, and the inclusive end 47999 to 44100.
    writeBytes(dir / "Samples/Rate48.wav", silentWav(48000, 48000));
    // A peak of 1.5 lies above full scale, so this file expects the clipping warning on top of the
    // dither warning. Quiet, at 0.5, expects only the dither one.
    writeBytes(dir / "Samples/Loud.wav", floatWav(100, 1.5f));
    writeBytes(dir / "Samples/Quiet.wav", floatWav(100, 0.5f));
    // The file exists but has no WAV content, so its pad is reported with the reading error and
    // not with "Missing WAV".
    writeFile(dir / "Samples/Bad.wav", "not a wave");
    for (const Case& c : cases) {
        // Names the row in each failure message below, since all rows share the same check.
        SCOPED_TRACE(c.name);
        // All rows use the same path, so the folder holds one program at a time and index 0 is the
        // row's own.
        fs::remove(dir / "Kit.xpm");
        writeFile(dir / "Kit.xpm", c.document);
        // The at call throws if the scan finds no program, which fails the test instead of reading
        // past the end.
        expectProgram(scan(dir.path()).programs.at(0), c.error, c.sounds, c.warnings, c.missing, c.programName);
    }
}

// Copies corpus files into a new expansion folder; the corpus itself stays untouched.
void copyInto(const fs::path& folder, const std::vector<fs::path>& files) {
    // Files land directly in the folder under their own names. copy_file throws when the target
    // exists, so two files with the same name cannot be passed together.
    for (const fs::path& file : files) fs::copy_file(file, folder / file.filename());
}

TEST(Xpm, readsSlicesOfOneSampleFromARealProgram) {
    REQUIRE_CORPUS(program, "ol_dsp/Oscar.xpm");
    REQUIRE_CORPUS(wav, "ol_dsp/Oscar.WAV");
    TempDir dir;
    copyInto(dir.path(), {program, wav});
    // The reader is kept in a variable because its catalogue is checked after the scan.
    ExpansionReader reader({});
    const Expansion expansion = reader.scan(dir.path(), {});
    ASSERT_EQ(expansion.programs.size(), 1u);
    const Program& oscar = expansion.programs[0];
    EXPECT_FALSE(oscar.error);
    EXPECT_EQ(oscar.name, "Oscar");
    // The code is made of four capitals from the name and a number that follows the program's
    // place in the scan.
    EXPECT_EQ(oscar.code, "OSCA0001");
    // Stops the test on a wrong count, because the loop below indexes sixteen sounds without a
    // bounds check.
    ASSERT_EQ(oscar.sounds.size(), 16u);
    for (int pad = 1; pad <= 16; ++pad) {
        const Sound& sound = oscar.sounds[static_cast<std::size_t>(pad - 1)];
        EXPECT_EQ(sound.pad, pad);
        // The WAV lies beside the program here, not in a Samples folder as in the table above, and
        // is still found.
        EXPECT_EQ(sound.wave.url, expansion.root / "Oscar.WAV");
        EXPECT_TRUE(sound.monoVoice);
        EXPECT_FALSE(sound.loop);
    }
    // The range ends at 133301 while pad 2 starts at 133300. The two overlap by one frame because
    // the inclusive stored end is raised by one.
    EXPECT_EQ(describe(oscar.sounds.front()), "1 Oscar 0..133301 loop 0 tune 0 mono 1 group 0 S0000101");
    EXPECT_EQ(describe(oscar.sounds[1]), "2 Oscar 133300..153701 loop 133300 tune 0 mono 1 group 0 S0000102");
    // The last slice ends one frame before the file does.
    EXPECT_EQ(oscar.sounds.back().wave.sourceFrames, 556993);
    // A slice without a stored end would run to 556993, so 556992 shows that the stored end is
    // used. Pad 16 is 10 in hexadecimal.
    EXPECT_EQ(describe(oscar.sounds.back()), "16 Oscar 459300..556992 loop 459300 tune 0 mono 1 group 0 S0000110");
    EXPECT_EQ(oscar.warnings.size(), 4u);
    EXPECT_TRUE(oscar.missing.empty());
    // Sixteen sounds cut from one WAV share a single catalogue entry.
    EXPECT_EQ(reader.catalogue().size(), 1u);
}

TEST(Xpm, keepsMuteGroupsAndLoopsOfARealProgram) {
    REQUIRE_CORPUS(program, "akai-akp-python/Japanese drums.xpm");
    TempDir dir;
    copyInto(dir.path(), {program});
    // The first scan has no samples at all, so its missing list tells which WAV files the second
    // scan needs.
    const Program without = scan(dir.path()).programs.at(0);
    EXPECT_EQ(without.error, noSounds);
    ASSERT_EQ(without.missing.size(), 32u);
    std::set<std::string> names;
    for (std::size_t i = 0; i < without.missing.size(); ++i) {
        const MissingSample& m = without.missing[i];
        // Missing samples keep pad order, with entry 0 for pad 1 and entry 31 for pad 32.
        EXPECT_EQ(m.pad, static_cast<int>(i) + 1);
        EXPECT_EQ(m.reason, "Missing WAV: " + m.name);
        names.insert(m.name);
    }
    // The 32 pads use 28 different names, so some samples are shared. The set drops the repeats,
    // and each WAV is written once below.
    EXPECT_EQ(names.size(), 28u);

    // With every sample present, all 32 pads convert with their groups and loops.
    for (const std::string& name : names) writeBytes(dir / ("Samples/" + name + ".wav"), silentWav(60000));
    ExpansionReader reader({});
    const Program with = reader.scan(dir.path(), {}).programs.at(0);
    EXPECT_FALSE(with.error);
    ASSERT_EQ(with.sounds.size(), 32u);
    EXPECT_TRUE(with.missing.empty());
    // Pads with the same sample share an entry, which gives 28 entries for 32 sounds.
    EXPECT_EQ(reader.catalogue().size(), 28u);
    EXPECT_EQ(describe(with.sounds[0]), "1 DAIKOKU 101 0..45598 loop 0 tune 0 mono 1 group 1 S0000101");
    EXPECT_EQ(describe(with.sounds[1]), "2 SHIME 202 0..30565 loop 0 tune 0 mono 1 group 10 S0000102");
    EXPECT_EQ(describe(with.sounds[24]), "25 CLACK 2 0..24431 loop 0 tune 0 mono 1 group 0 S0000119");
    // The loop begins at 513, inside the slice and not at its start, so the stored loop point is
    // seen to survive. Pad 31 is 1F in hexadecimal.
    EXPECT_EQ(describe(with.sounds[30]), "31 RATTLE 1 0..23450 loop 513 on tune 0 mono 1 group 8 S000011F");
    EXPECT_EQ(describe(with.sounds[31]), "32 RATTLE 2 0..28326 loop 857 on tune 0 mono 1 group 8 S0000120");
}

TEST(Xpm, refusesEmptyAndKeygroupPrograms) {
    REQUIRE_CORPUS(empty, "akai-akp-python/EmptyDrumProgram.xpm");
    REQUIRE_CORPUS(keygroup, "XPM-version-2/Bass Drum Roll.xpm");
    TempDir dir;
    copyInto(dir.path(), {empty, keygroup});
    const Expansion expansion = scan(dir.path());
    ASSERT_EQ(expansion.programs.size(), 2u);
    // The keygroup program comes first although it was copied second, so the order does not follow
    // the copying.
    const Program& roll = expansion.programs[0];
    EXPECT_EQ(roll.error, notDrum);
    EXPECT_EQ(roll.code, "BASS0001");
    const Program& none = expansion.programs[1];
    // A drum program with no samples named gives the same error as one whose samples are all
    // absent. The empty missing list tells the two apart.
    EXPECT_EQ(none.error, noSounds);
    EXPECT_TRUE(none.sounds.empty());
    EXPECT_TRUE(none.missing.empty());
    // The number is 2 because the refused program before it was counted as well.
    EXPECT_EQ(none.code, "EMPT0002");
}

}  // namespace
}  // namespace quorvane
