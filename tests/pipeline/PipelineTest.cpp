// Carries expansions built in code (and one real program) through every stage an export chains:
// scan, plan, render, program file and floppy volumes. What one stage promises about sizes and
// placement, the next stage must find true.

#include "core/Bytes.h"
#include "core/Files.h"
#include "core/Labels.h"
#include "core/Options.h"
#include "core/Records.h"
#include "disk/Fat.h"
#include "disk/Hfe.h"
#include "disk/VerifyHfe.h"
#include "formats/Pgm.h"
#include "formats/Snd.h"
#include "formats/Wav.h"
#include "formats/Wav1000.h"
#include "planning/Planner.h"
#include "reading/WavCatalogue.h"
#include "support/Kit.h"
#include "support/Oracle.h"
#include "support/Support.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <map>
#include <set>
#include <span>
#include <string>
#include <vector>

namespace quorvane {
namespace {

namespace fs = std::filesystem;
using test::render;
using test::renderingList;
using test::sampleName;
using test::TempDir;
using namespace test::kit;

// Every combination of the six option fields, one of each set that behaves alike: whatever a
// target ignores (capacity without the extended form, octave compression on a WAV model …) would
// only repeat the same files.
std::vector<Options> everyOptions() {
    std::vector<Options> all;
    std::set<std::string> seen;
    for (const char* model : {"classic", "1000", "500", "5000"})
        for (const char* format : {"FILES", "HFE"})
            for (const char* capacity : {"1.44 MB", "4.42 MB"})
                for (int flags = 0; flags < 8; ++flags) {
                    Options options;
                    options.model = model;
                    options.setFormat(format);
                    options.capacity = capacity;
                    options.mono = (flags & 1) != 0;
                    options.octaveCompression = (flags & 2) != 0;
                    options.modded = (flags & 4) != 0;
                    const std::string behaviour =
                        fmt::format("{} {} {} {} {} {}", options.model, options.format(), options.mono,
                                    options.compressSamples(), options.nativeMute(), options.extended());
                    if (seen.insert(behaviour).second) all.push_back(options);
                }
    return all;
}

std::string describe(const Options& o) {
    return fmt::format("{} {} {} mono {} octave {} modded {}", o.model, o.format(), o.capacity, o.mono,
                       o.octaveCompression, o.modded);
}

// A planned program with its program file and its sample files by name.
struct Rendered {
    Planned planned;
    Bytes pgm;
    std::map<std::string, Bytes> samples;
};

// What the classic files say about one sound. The program's note for the pad points at the
// sound's position in the rendering list, whose name is the sample file's; the SND header carries
// the stored geometry the planner reasoned with; and the pitch raised into the audio plus the
// program's tune is the source tuning, so playback sounds at the source pitch.
void expectClassicFilesAgree(const Bytes& pgm, const std::vector<Sound>& list, std::size_t position, const Bytes& snd,
                             const Options& options) {
    const Sound& sound = list[position];
    // Program layout: a 4-byte head, 17-byte sample names, the program name after its 2-byte mark,
    // a 15-byte settings block, then one 25-byte record per MIDI note from 35 (sample index first,
    // tune at byte 9).
    const std::size_t records = 4 + 17 * list.size() + 2 + 17 + 15;
    const std::size_t record =
        records + 25 * static_cast<std::size_t>(padNotes.at(static_cast<std::size_t>(sound.pad - 1)) - 35);
    EXPECT_EQ(pgm.at(record), position);
    EXPECT_EQ(std::string(pgm.begin() + static_cast<std::ptrdiff_t>(4 + 17 * position),
                          pgm.begin() + static_cast<std::ptrdiff_t>(4 + 17 * position + 17)),
              std::string(snd.begin() + 2, snd.begin() + 19));
    const auto tune = static_cast<std::int16_t>(u16(pgm, record + 9));
    EXPECT_EQ(options.storedPitch(sound) + tune, sound.tune);
    const StoredAudio stored = options.storedAudio(sound);
    const Formats::SndFile read = Formats::readSnd(snd);
    EXPECT_EQ(read.channels, options.mono ? 1 : sound.wave.channels);
    EXPECT_EQ(read.start, stored.start);
    // The silence the planner puts after a one-shot's range is part of the range and the audio.
    EXPECT_EQ(read.end, stored.end + sound.silenceFrames);
    EXPECT_EQ(read.frames, stored.frames + sound.silenceFrames);
    EXPECT_EQ(read.loop, sound.loop);
    EXPECT_EQ(read.loopStart, sound.loop ? stored.loopStart : stored.start);
}

// What a WAV-model program says about its sounds: each pad's first layer names its own sample
// file, with the source tuning in cents and the loop as play mode, and no pad names a file that
// was not written.
void expectWavProgramAgrees(const Bytes& pgm, const std::vector<Sound>& list,
                            const std::map<std::string, Bytes>& samples, const Options& options) {
    const auto nameAt = [&](std::size_t record) {
        std::string name(pgm.begin() + static_cast<std::ptrdiff_t>(record),
                         pgm.begin() + static_cast<std::ptrdiff_t>(record + 16));
        return name.substr(0, name.find('\0'));
    };
    std::set<std::string> named;
    for (std::size_t record = 24; record < 24 + 64 * 164; record += 164) {
        if (!nameAt(record).empty()) named.insert(nameAt(record) + "." + options.sampleExtension());
    }
    std::set<std::string> written;
    for (const auto& [name, bytes] : samples) written.insert(name);
    EXPECT_EQ(named, written);
    for (const Sound& sound : list) {
        const std::size_t record = 24 + 164 * static_cast<std::size_t>(sound.pad - 1);
        EXPECT_EQ(nameAt(record), sound.output) << sound.pad;
        EXPECT_EQ(static_cast<std::int16_t>(u16(pgm, record + 20)), sound.tune * 10) << sound.pad;
        EXPECT_EQ(pgm.at(record + 22), sound.loop ? 1 : 0) << sound.pad;
    }
}

// Rendered sample files by what decides their bytes, for tables that meet the same sound under
// many options: the writers give the same bytes for the same sound, mono flag, stored pitch and
// silence.
using RenderCache = std::map<std::string, Bytes>;

// Plans the program, renders its program file and every sample as an export would, and checks
// each file against the size the options promised and the total against the plan.
Rendered renderAll(const Program& program, const Options& options, RenderCache* cache = nullptr) {
    Rendered out{Planner::plan(program, options), {}, {}};
    const Planned& planned = out.planned;
    EXPECT_FALSE(planned.error) << planned.error.value_or("");
    const std::vector<Sound> list = renderingList(planned);
    EXPECT_EQ(list.size(), planned.program.sounds.size()) << "every planned sound is rendered once";
    out.pgm = Formats::pgm(planned, list, options);
    EXPECT_EQ(static_cast<std::int64_t>(out.pgm.size()), options.programSize(static_cast<std::int64_t>(list.size())));
    std::int64_t total = static_cast<std::int64_t>(out.pgm.size());
    for (std::size_t position = 0; position < list.size(); ++position) {
        const Sound& sound = list[position];
        const std::string key =
            fmt::format("{} {} {} {} {} {} {} {} {} {}", sound.output, sound.wave.url.string(), sound.start, sound.end,
                        sound.loopStart, sound.loop, options.usesWavProgram(), options.mono, options.storedPitch(sound),
                        sound.silenceFrames);
        const auto cached = cache ? cache->find(key) : RenderCache::iterator{};
        const Bytes bytes = cache && cached != cache->end() ? cached->second : render(sound, options);
        if (cache) cache->emplace(key, bytes);
        EXPECT_EQ(static_cast<std::int64_t>(bytes.size()), options.sampleSize(sound))
            << "pad " << sound.pad << " " << sound.name;
        if (!options.usesWavProgram()) expectClassicFilesAgree(out.pgm, list, position, bytes, options);
        total += static_cast<std::int64_t>(bytes.size());
        EXPECT_TRUE(out.samples.emplace(sampleName(sound, options), bytes).second)
            << "two sounds share " << sound.output;
    }
    EXPECT_EQ(total, planned.bytes);
    if (options.usesWavProgram()) expectWavProgramAgrees(out.pgm, list, out.samples, options);
    return out;
}

// Writes the WAV samples of a rendering into `folder` and reads each back with our own WAV reader:
// 16-bit PCM at 44.1 kHz holding exactly the pad's playback range in the channels the target asked for.
void expectWavesReadBack(const Rendered& rendered, const Options& options, const fs::path& folder) {
    WavCatalogue catalogue({});
    for (const Sound& sound : rendered.planned.program.sounds) {
        SCOPED_TRACE(sound.output);
        const fs::path file = folder / sampleName(sound, options);
        writeBytes(file, rendered.samples.at(file.filename().string()));
        const Wave back = catalogue.wave(file);
        EXPECT_EQ(back.sampleRate, 44100);
        EXPECT_EQ(back.bits, 16);
        EXPECT_EQ(back.encoding, 1);
        EXPECT_EQ(back.channels, options.mono ? 1 : sound.wave.channels);
        EXPECT_EQ(back.sourceFrames, sound.end - sound.start);
    }
}

TEST(Pipeline, renderedFilesHaveThePlannedSizesForEveryTarget) {
    // One source per pad: every sample format the reader takes, rates from 1 kHz to 768 kHz, frame
    // counts that do not divide evenly, untidy files, tunings across the whole range (so octave
    // compression stores pitches from 0 to 240), slices and loops. Pads 50 and 64 exist only beyond
    // the MPC 500.
    struct Source {
        int pad;
        std::uint32_t rate;
        std::uint16_t channels;
        std::uint16_t bits;
        bool isFloat;
        std::size_t frames;
        std::string layer;
        std::string instrument = "";
        bool untidy = false;
    };
    const std::string loop = el("SliceLoop", "1");
    const Source sources[] = {
        {1, 44100, 1, 16, false, 3000, ""},
        {2, 48000, 2, 24, false, 2400,
         el("SliceStart", "100") + el("SliceEnd", "1999") + el("SliceLoopStart", "500") + loop + el("Pitch", "-0.3"),
         "", true},
        {3, 22050, 1, 32, true, 1500, el("Pitch", "3.5"), el("MuteGroup", "2")},
        {4, 96000, 2, 16, false, 4001, el("SliceStart", "7") + el("SliceEnd", "3001"), el("MuteGroup", "2")},
        {5, 1000, 1, 16, false, 1, ""},
        {6, 8000, 2, 16, false, 3, el("Pitch", "-11.7")},
        {7, 11025, 1, 24, false, 997, el("Pitch", "0.1") + el("SliceStart", "996"), el("MuteGroup", "5")},
        {8, 32000, 2, 32, true, 1001, el("Pitch", "5.9") + el("SliceEnd", "1000") + el("SliceLoopStart", "999") + loop},
        {9, 88200, 1, 32, false, 2001, el("Pitch", "-12")},
        {10, 192000, 2, 24, false, 333, el("Pitch", "12") + el("SliceStart", "1") + el("SliceEnd", "1")},
        {11, 768000, 1, 16, false, 769, el("Pitch", "-0.1") + el("SliceLoopStart", "768") + loop},
        {12, 44100, 2, 16, false, 1500, el("SliceStart", "1"), "", true},
        {17, 44100, 1, 16, false, 1, el("Pitch", "12")},
        {50, 44100, 2, 32, false, 2000, el("TuneCoarse", "-12"), el("MuteGroup", "7")},
        {64, 44100, 2, 32, true, 1234, el("SliceStart", "1233")},
    };
    TempDir dir;
    std::string pads;
    for (const Source& source : sources) {
        const std::string name = "P" + std::to_string(source.pad);
        writeBytes(dir / ("Samples/" + name + ".wav"),
                   noiseWav(source.rate, source.channels, source.bits, source.isFloat, source.frames,
                            static_cast<unsigned>(source.pad), source.untidy));
        pads += pad(source.pad, name, source.layer, source.instrument);
    }
    test::writeFile(dir / "Kit.xpm", program("Kit", pads));
    // A second program shares samples with the first.
    test::writeFile(dir / "Solo.xpm",
                    program("Solo", pad(1, "P4", el("Pitch", "-4")) + pad(64, "P1", el("SliceStart", "2999"))));

    const Expansion expansion = scan(dir.path());
    ASSERT_EQ(expansion.programs.size(), 2u);
    for (const Program& program : expansion.programs) {
        ASSERT_FALSE(program.error) << program.name << ": " << *program.error;
        ASSERT_TRUE(program.missing.empty()) << program.name << ": " << program.missing.front().reason;
    }
    ASSERT_EQ(expansion.programs[0].sounds.size(), std::size(sources));
    // Plain-file exports put every program of the expansion in one folder, never overwriting.
    std::set<std::string> names;
    std::size_t files = 0;
    for (const Program& program : expansion.programs) {
        names.insert(program.code + ".PGM");
        for (const Sound& sound : program.sounds) names.insert(sound.output);
        files += 1 + program.sounds.size();
    }
    EXPECT_EQ(names.size(), files);

    // A 16-bit 44.1 kHz source is stored unchanged: the writers find its audio where the reader
    // says it lies, past the chunk in between (SND channel after channel, WAV the range interleaved).
    const Sound& untidy = expansion.programs[0].sounds.at(11);
    ASSERT_EQ(untidy.pad, 12);
    const Bytes file = readFile(untidy.wave.url);
    const auto audio = std::span(file).subspan(static_cast<std::size_t>(untidy.wave.offset),
                                               static_cast<std::size_t>(untidy.wave.length));
    const Formats::SndFile snd = Formats::readSnd(Formats::snd(untidy, false));
    const Formats::WavFile wave = Formats::readWav(Formats::wav1000(untidy, false));
    ASSERT_EQ(snd.frames, untidy.wave.sourceFrames);
    ASSERT_EQ(wave.frames(), untidy.end - untidy.start);
    for (std::int64_t frame = 0; frame < untidy.wave.sourceFrames; ++frame)
        for (int channel = 0; channel < 2; ++channel) {
            const auto sample =
                static_cast<std::int16_t>(u16(audio, static_cast<std::size_t>(4 * frame + 2 * channel)));
            ASSERT_EQ(snd.at(channel, frame), sample) << frame;
            if (frame >= untidy.start && frame < untidy.end) {
                ASSERT_EQ(wave.at(channel, frame - untidy.start), sample) << frame;
            }
        }

    const std::vector<Options> table = everyOptions();
    ASSERT_EQ(table.size(), 22u);
    RenderCache cache;
    for (const Options& options : table)
        for (const Program& program : expansion.programs) {
            SCOPED_TRACE(describe(options) + " " + program.name);
            const Rendered rendered = renderAll(program, options, &cache);
            if (options.usesWavProgram()) {
                const fs::path folder = dir / fmt::format("out/{}-{}-{}", options.model, options.mono, program.name);
                fs::create_directories(folder);
                expectWavesReadBack(rendered, options, folder);
            }
        }
}

// Packs each planned disk as the export does (the program file on the first one only), encodes and
// verifies the image, and checks the volume returns exactly its files. The sampler loads the
// program from the first disk and asks for its samples by the names the program lists, so
// together the disks must hold exactly those files, once each.
void expectDisksHold(const Rendered& rendered, const Options& options) {
    const Planned& planned = rendered.planned;
    std::multiset<std::string> wanted;
    for (std::size_t i = 0; i < u16(rendered.pgm, 2); ++i) {
        const auto at = rendered.pgm.begin() + static_cast<std::ptrdiff_t>(4 + 17 * i);
        std::string name(at, at + 16);
        name.erase(name.find_last_not_of(' ') + 1);
        wanted.insert(name + ".SND");
    }
    std::multiset<std::string> onDisks;
    for (std::size_t d = 0; d < planned.groups.size(); ++d) {
        SCOPED_TRACE("disk " + std::to_string(d + 1));
        std::vector<Disk::VolumeFile> files;
        if (d == 0) files.emplace_back(planned.program.code + ".PGM", rendered.pgm);
        for (const int index : planned.groups[d]) {
            const std::string name = sampleName(planned.program.sounds.at(static_cast<std::size_t>(index)), options);
            files.emplace_back(name, rendered.samples.at(name));
        }
        const Bytes raw = Disk::fat(files, options.extended());
        EXPECT_EQ(raw.size(), options.extended() ? 4423680u : 1474560u);
        const Bytes image = Disk::hfe(raw, options.extended(), {});
        EXPECT_EQ(image.size(), options.extended() ? 12043776u : 4015104u);
        EXPECT_NO_THROW(Disk::verifyHFE(image, raw, {}));
        const std::map<std::string, Bytes> back = Disk::extract(raw);
        EXPECT_EQ(back, (std::map<std::string, Bytes>(files.begin(), files.end())));
        for (const auto& [name, bytes] : back) {
            if (name.ends_with(".SND")) onDisks.insert(name);
        }
    }
    EXPECT_EQ(onDisks, wanted);
}

TEST(Pipeline, floppySetsHoldWhatThePlannerAllocated) {
    struct Case {
        const char* name;
        std::string capacity;
        bool modded;
        std::vector<std::int64_t> sndBytes;  // the mono SND size of each pad, in pad order
        std::size_t disks;
        // Mono 44.1 kHz sources; stereo ones of twice the audio mixed down; or 22.05 kHz ones that
        // octave compression stores as they are.
        enum { plain, mixedDown, compressed } source = plain;
        std::vector<int> missingPads = {};  // pads the planner left out, in the order it did
    };
    const std::int64_t standard = 2847 * 512;
    const std::int64_t extended = 2151 * 2048;
    const Case cases[] = {
        // Two samples that fill a whole disk each can share none with the program file.
        {"standard, three disks", "1.44 MB", false, {standard, 20000, standard, 700000}, 3},
        {"standard, two disks", "1.44 MB", true, {900000, 800000, 600000}, 2},
        {"extended, two disks", "4.42 MB", true, {extended, 300000, 100042}, 2},
        {"standard, stereo mixed to mono, three disks",
         "1.44 MB",
         false,
         {1000000, 1000000, 1000000, 400000},
         3,
         Case::mixedDown},
        // The last sample is one cluster too long for any disk; of the four left the first full one
        // goes so that the rest fit three disks, the shortest beside the program file.
        {"standard, octave compression, samples dropped",
         "1.44 MB",
         false,
         {standard, standard, standard, standard - 4096, standard + 2},
         3,
         Case::compressed,
         {5, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        std::string pads;
        for (std::size_t i = 0; i < c.sndBytes.size(); ++i) {
            const std::string name = "Take" + std::to_string(i);
            const auto frames = static_cast<std::size_t>((c.sndBytes[i] - 42) / 2);
            writeBytes(dir / ("Samples/" + name + ".wav"),
                       noiseWav(c.source == Case::compressed ? 22050 : 44100, c.source == Case::mixedDown ? 2 : 1, 16,
                                false, frames, static_cast<unsigned>(i)));
            // Octave-compressed one-shots would carry silence after their range: these loop, so
            // that their stored size is the audio alone.
            pads += pad(static_cast<int>(i) + 1, name, c.source == Case::compressed ? "<SliceLoop>1</SliceLoop>" : "");
        }
        test::writeFile(dir / "Kit.xpm", program("Kit", pads));
        const Expansion expansion = scan(dir.path());
        ASSERT_EQ(expansion.programs.size(), 1u);
        const Program& program = expansion.programs[0];
        ASSERT_FALSE(program.error) << *program.error;

        Options options;
        options.setFormat("HFE");
        options.capacity = c.capacity;
        options.modded = c.modded;
        options.mono = c.source == Case::mixedDown;
        options.octaveCompression = c.source == Case::compressed;
        const Rendered rendered = renderAll(program, options);
        const Planned& planned = rendered.planned;
        ASSERT_EQ(planned.groups.size(), c.disks);
        std::vector<int> missingPads;
        for (const MissingSample& m : planned.program.missing) missingPads.push_back(m.pad);
        EXPECT_EQ(missingPads, c.missingPads);
        expectDisksHold(rendered, options);
    }
}

// Only pads the sampler would cut short or not play change: every other pad renders byte for byte
// as the scanned sound does, and a padded one differs only by its silence and the header's end
// and frame count.
TEST(Pipeline, padsOnlyTheOneShotsTheSamplerWouldNotPlayToTheirEnd) {
    TempDir dir;
    struct Source {
        const char* name;
        std::uint32_t rate;
        std::size_t frames;
        std::string extra;
    };
    const Source sources[] = {{"Tick", 44100, 882, ""},
                              {"Hat", 48000, 2160, ""},
                              {"Blip", 44100, 882, "<SliceLoop>1</SliceLoop>"},
                              {"Kick", 44100, 44100, ""}};
    std::string pads;
    for (std::size_t i = 0; i < std::size(sources); ++i) {
        writeBytes(dir / (std::string("Samples/") + sources[i].name + ".wav"),
                   noiseWav(sources[i].rate, 2, 16, false, sources[i].frames, static_cast<unsigned>(i)));
        pads += pad(static_cast<int>(i) + 1, sources[i].name, sources[i].extra);
    }
    test::writeFile(dir / "Kit.xpm", program("Kit", pads));
    const Program scanned = scan(dir.path()).programs.at(0);
    ASSERT_EQ(scanned.sounds.size(), 4u);

    struct Case {
        const char* name;
        std::string model;
        bool octave;
        std::vector<int> padded;  // the pads that get silence
    };
    const Case cases[] = {
        {"MPC 2000XL", "classic", false, {1}},
        {"MPC 2000XL, octave compression", "classic", true, {1, 2, 4}},
        {"MPC 1000", "1000", false, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Options options;
        options.model = c.model;
        options.octaveCompression = c.octave;
        const Planned planned = Planner::plan(scanned, options);
        std::vector<int> padded;
        for (std::size_t i = 0; i < planned.program.sounds.size(); ++i) {
            const Sound& sound = planned.program.sounds[i];
            SCOPED_TRACE(sound.name);
            const Bytes before = render(scanned.sounds[i], options);
            const Bytes after = render(sound, options);
            if (sound.silenceFrames == 0) {
                EXPECT_TRUE(after == before);
                continue;
            }
            padded.push_back(sound.pad);
            const StoredAudio stored = options.storedAudio(sound);
            const auto n = static_cast<std::size_t>(stored.frames), end = static_cast<std::size_t>(stored.end);
            const auto silence = static_cast<std::size_t>(sound.silenceFrames);
            Bytes expected(before.begin(), before.begin() + 42);
            put(expected, stored.end + sound.silenceFrames, 26, 4);
            put(expected, stored.frames + sound.silenceFrames, 30, 4);
            for (std::size_t ch = 0; ch < 2; ++ch) {
                const auto channel = before.begin() + static_cast<std::ptrdiff_t>(42 + 2 * ch * n);
                expected.insert(expected.end(), channel, channel + static_cast<std::ptrdiff_t>(2 * end));
                expected.insert(expected.end(), 2 * silence, 0);
                expected.insert(expected.end(), channel + static_cast<std::ptrdiff_t>(2 * end),
                                channel + static_cast<std::ptrdiff_t>(2 * n));
            }
            EXPECT_TRUE(after == expected);
        }
        EXPECT_EQ(padded, c.padded);
    }
}

TEST(Pipeline, realProgramRendersToThePlannedSizesReadsBackAndFitsAFloppySet) {
    REQUIRE_CORPUS(program, "ol_dsp/Oscar.xpm");
    REQUIRE_CORPUS(audio, "ol_dsp/Oscar.WAV");
    TempDir dir;
    for (const fs::path& file : {program, audio}) fs::copy_file(file, dir / file.filename().string());
    const Expansion expansion = scan(dir.path());
    ASSERT_EQ(expansion.programs.size(), 1u);
    ASSERT_FALSE(expansion.programs[0].error) << *expansion.programs[0].error;

    Options classic;
    renderAll(expansion.programs[0], classic);

    Options wavModel;
    wavModel.model = "1000";
    const Rendered rendered = renderAll(expansion.programs[0], wavModel);
    ASSERT_EQ(rendered.samples.size(), 16u);
    TempDir out;
    expectWavesReadBack(rendered, wavModel, out.path());

    // Mono and an octave up, the sixteen slices of the whole file fit three extended disks.
    Options floppy;
    floppy.setFormat("HFE");
    floppy.modded = true;
    floppy.capacity = "4.42 MB";
    floppy.mono = true;
    floppy.octaveCompression = true;
    const Rendered set = renderAll(expansion.programs[0], floppy);
    EXPECT_EQ(set.planned.groups.size(), 3u);
    EXPECT_TRUE(set.planned.program.missing.empty());
    expectDisksHold(set, floppy);
}

}  // namespace
}  // namespace quorvane
