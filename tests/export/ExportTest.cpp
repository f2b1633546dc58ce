// Whole exports of small expansions built in code: every target and format, read back with our
// own readers and with tools we did not write, the two reports, the folder name, the output
// parent, and sources that change between the scan and the export.

#include "core/Digest.h"
#include "core/Files.h"
#include "core/WorkerPool.h"
#include "disk/Fat.h"
#include "disk/Tools.h"
#include "disk/VerifyHfe.h"
#include "export/Exporter.h"
#include "export/FolderName.h"
#include "export/Report.h"
#include "export/Settings.h"
#include "formats/Pgm.h"
#include "formats/Snd.h"
#include "formats/Wav1000.h"
#include "reading/WavCatalogue.h"
#include "support/Kit.h"
#include "support/Oracle.h"
#include "support/Support.h"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <cstdio>
#include <regex>
#include <set>

namespace quorvane {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using namespace test::kit;
using test::render;
using test::renderingList;
using test::sampleName;
using test::TempDir;
using test::writeFile;

std::string text(const Bytes& bytes) { return std::string(bytes.begin(), bytes.end()); }

// Every object of the document, as written, has its keys in ascending order.
void expectSortedKeys(const nlohmann::ordered_json& value) {
    // The document is parsed as ordered_json because that type keeps the order of the text; plain
    // json sorts its keys and would hide a mistake. Arrays may have any order and are searched
    // only for objects inside them.
    if (value.is_object()) {
        std::string previous;
        for (auto it = value.begin(); it != value.end(); ++it) {
            EXPECT_LT(previous, it.key()) << "keys out of order";
            previous = it.key();
            expectSortedKeys(it.value());
        }
    } else if (value.is_array()) {
        for (const auto& item : value) expectSortedKeys(item);
    }
}

// An empty string means the tool is not installed. Callers test for it and leave out that tool's
// checks, so the tests can still pass on a machine without it.
std::string tool(const char* name) {
    const auto found = test::findTool(name);
    return found ? found->string() : "";
}

// One export with its progress recorded.
struct Exported {
    fs::path folder;
    std::vector<std::pair<double, std::string>> progress;
};

Exported exportTo(const std::vector<Planned>& planned, const Expansion& expansion, const Options& options,
                  const fs::path& parent, Exporter::Settings settings = {}) {
    // The cancel callback never answers true, and the progress callback appends to `out`. A failed
    // export throws through here, so a test that gets a value back knows that the export finished.
    Exported out;
    out.folder = Exporter::exportPrograms(
        planned, expansion, options, parent, [] { return false; },
        [&](double fraction, const std::string& status) { out.progress.emplace_back(fraction, status); }, settings);
    return out;
}

using Progress = std::vector<std::pair<double, std::string>>;

// What the test kit's export reports. Kit One converts pads A01, A02, A03 and D02 (its A05 sample
// is missing), Kit Two A01 and B01; each program takes half of the bar, shared evenly by its
// sample files.
const Progress filesProgress = {
    {0.0, "Kit One \u00B7 A01"},   {0.125, "Kit One \u00B7 A02"}, {0.25, "Kit One \u00B7 A03"},
    {0.375, "Kit One \u00B7 D02"}, {0.5, "Kit Two \u00B7 A01"},   {0.75, "Kit Two \u00B7 B01"},
    {1.0, "Created 2 programs."},
};
// On floppies the samples go disk by disk, largest file first and ties in pad order: A02 (11,066
// bytes) before A01 and D02 (6,042 each, 12 sectors) and A03 (5,554, 11 sectors). A program's
// images follow its last sample.
const Progress floppyProgress = {
    {0.0, "Kit One \u00B7 A02"},   {0.125, "Kit One \u00B7 A01"},           {0.25, "Kit One \u00B7 D02"},
    {0.375, "Kit One \u00B7 A03"}, {0.5, "Kit One \u00B7 HFE Part 1 of 1"}, {0.5, "Kit Two \u00B7 A01"},
    {0.75, "Kit Two \u00B7 B01"},  {1.0, "Kit Two \u00B7 HFE Part 1 of 1"}, {1.0, "Created 2 programs."},
};
// The 4.42 MB volume's larger clusters give A01, A03 and D02 the same size, so pad order decides.
const Progress extendedProgress = {
    {0.0, "Kit One \u00B7 A02"},   {0.125, "Kit One \u00B7 A01"},           {0.25, "Kit One \u00B7 A03"},
    {0.375, "Kit One \u00B7 D02"}, {0.5, "Kit One \u00B7 HFE Part 1 of 1"}, {0.5, "Kit Two \u00B7 A01"},
    {0.75, "Kit Two \u00B7 B01"},  {1.0, "Kit Two \u00B7 HFE Part 1 of 1"}, {1.0, "Created 2 programs."},
};
// At 200,000 frames A02 (735,042 bytes) and A01 (400,042) fill Kit One's first 1.44 MB floppy;
// D02 (400,042) and A03 (367,542) go on the second.
const Progress twoDiskProgress = {
    {0.0, "Kit One \u00B7 A02"},
    {0.125, "Kit One \u00B7 A01"},
    {0.25, "Kit One \u00B7 D02"},
    {0.375, "Kit One \u00B7 A03"},
    {0.5, "Kit One \u00B7 HFE Part 1 of 2"},
    {0.5, "Kit One \u00B7 HFE Part 2 of 2"},
    {0.5, "Kit Two \u00B7 A01"},
    {0.75, "Kit Two \u00B7 B01"},
    {1.0, "Kit Two \u00B7 HFE Part 1 of 1"},
    {1.0, "Created 2 programs."},
};
// The MPC 500 has 48 pads, 12 a bank: D02 (pad 50) is left out, and B01 plays from B05.
const Progress mpc500Progress = {
    {0.0, "Kit One \u00B7 A01 \u2192 A01"},     {1.0 / 6, "Kit One \u00B7 A02 \u2192 A02"},
    {1.0 / 3, "Kit One \u00B7 A03 \u2192 A03"}, {0.5, "Kit Two \u00B7 A01 \u2192 A01"},
    {0.75, "Kit Two \u00B7 B01 \u2192 B05"},    {1.0, "Created 2 programs."},
};

// An export to run and what it should report. The options choose model and format, `frames` sets
// the length handed to the test kit, and the defaults describe a FILES export of short samples,
// where everything counts as part 1.
struct Target {
    const char* name;
    Options options;
    std::size_t frames = 3000;
    Progress progress = filesProgress;
    // Kit One's pads on its second floppy; every other pad is on the first (or only) one.
    std::set<int> secondDisk = {};
};

// givesByteIdenticalFoldersForTheSameInput picks rows 0, 3 and 7 by index, so a new row belongs at
// the end. In the two-disk row {3, 50} are pads A03 and D02: with 16 pads to a bank, D01 is 49.
const Target targets[] = {
    {"classic FILES", options("classic")},
    {"classic HFE standard", options("classic", "HFE"), 3000, floppyProgress},
    {"classic HFE over two disks", options("classic", "HFE"), 200000, twoDiskProgress, {3, 50}},
    {"modded 1.44", options("classic", "HFE", true), 3000, floppyProgress},
    {"modded 4.42", options("classic", "HFE", true, "4.42 MB"), 3000, extendedProgress},
    {"mono", options("classic", "FILES", false, "1.44 MB", true)},
    {"octave compression", options("classic", "FILES", false, "1.44 MB", false, true)},
    {"MPC 1000", options("1000")},
    {"MPC 500", options("500"), 3000, mpc500Progress},
    {"MPC 5000", options("5000", "FILES", false, "1.44 MB", true)},
};

// The HFE images of one program decode to the volume of its files: verifyHFE proves that the
// image reads back as exactly the volume built from the expected files, which is then extracted
// by our reader and checked by fsck.fat and mcopy.
void expectDisks(const Planned& planned, const Bytes& pgm, const std::map<std::string, Bytes>& samples,
                 const Options& options, const fs::path& folder, const json& disks, const fs::path& scratch) {
    // A group is the content of one disk, as indices into program.sounds. They index that full
    // list and not the one renderingList returns.
    const std::size_t count = planned.groups.size();
    ASSERT_EQ(disks.size(), count);
    const std::string fsck = tool("fsck.fat");
    const std::string mcopy = tool("mcopy");
    for (std::size_t d = 0; d < count; ++d) {
        const std::string image = fmt::format("{}_Part_{}_of_{}.hfe", planned.program.code, d + 1, count);
        SCOPED_TRACE(image);
        std::vector<Disk::VolumeFile> volume;
        // The PGM goes on the first disk, ahead of its samples. File order counts here, since the
        // volume is compared byte for byte with the image.
        if (d == 0) volume.emplace_back(planned.program.code + ".PGM", pgm);
        for (const int index : planned.groups[d]) {
            const std::string name = sampleName(planned.program.sounds.at(static_cast<std::size_t>(index)), options);
            volume.emplace_back(name, samples.at(name));
        }
        const Bytes hfe = readFile(folder / image);
        // The image is not decoded here. verifyHFE ties it to the rebuilt raw volume, so what
        // extract, fsck.fat and mcopy find in `raw` holds for the image too.
        const Bytes raw = Disk::fat(volume, options.extended());
        EXPECT_NO_THROW(Disk::verifyHFE(hfe, raw, {}));
        const auto extracted = Disk::extract(raw);
        std::vector<std::string> names;
        std::int64_t used = 0;
        for (const auto& [name, bytes] : volume) {
            names.push_back(name);
            // A file takes whole clusters. 6,042 bytes need 12 clusters of 512 bytes or 3 of
            // 2,048, in both cases 6,144 bytes.
            used += (static_cast<std::int64_t>(bytes.size()) + options.cluster() - 1) / options.cluster() *
                    options.cluster();
            EXPECT_EQ(extracted.at(name), bytes) << name;
        }
        // The whole object is compared, so a key missing from the report or added to it fails as
        // well.
        EXPECT_EQ(disks[d], (json{{"file", image}, {"sha256", digest(hfe)}, {"files", names}, {"used_bytes", used}}));

        const fs::path volumeFile = scratch / (image + ".img");
        writeNewFile(volumeFile, raw);
        if (!fsck.empty()) {
            const test::ToolRun run = test::runTool({fsck, "-n", volumeFile.string()});
            // The standard form's one accepted complaint is the label kept only in the boot sector.
            EXPECT_TRUE(run.exitCode == 0 ||
                        (!options.extended() && run.output.find("Label in boot sector") != std::string::npos))
                << run.output;
        }
        if (!mcopy.empty()) {
            for (const auto& [name, bytes] : volume) {
                const fs::path out = scratch / fmt::format("{}.{}", image, name);
                // In mtools "::" stands for the image given with -i, and -n keeps mcopy from
                // asking before it overwrites a file; runTool gives the child no input to answer
                // with.
                const test::ToolRun run =
                    test::runTool({mcopy, "-n", "-i", volumeFile.string(), "::" + name, out.string()});
                ASSERT_EQ(run.exitCode, 0) << run.output;
                EXPECT_EQ(readFile(out), bytes) << name;
            }
        }
    }
}

// For a row of the table the kit is built, scanned, planned and exported; then the folder listing,
// the progress, the JSON report and the bytes of the files are compared with values worked out
// from the same plan. The PGM expected is what Formats::pgm returns, so this test shows that the
// export wrote it unchanged and not that its layout is right.
TEST(Export, writesEveryTargetAndFormatCompletelyAndReadsBack) {
    const std::string soxi = tool("soxi");
    for (const Target& target : targets) {
        SCOPED_TRACE(target.name);
        const Options& options = target.options;
        TempDir dir;
        testKit(dir / "Kit", "Test Kit", target.frames);
        writeFile(dir / "out/notes.txt", "mine");
        const Expansion expansion = scan(dir / "Kit");
        const std::vector<Planned> planned = planAll(expansion, options);
        for (const Planned& p : planned) ASSERT_FALSE(p.error) << *p.error;
        // Kit One no longer fits one floppy: 735,042 + 400,042 + 400,042 bytes already come to
        // 1,535,126, more than the 1,474,560 of a whole 1.44 MB disk.
        if (target.frames > 3000) {
            EXPECT_EQ(planned[0].groups.size(), 2u);
        }
        const Exported result = exportTo(planned, expansion, options, dir / "out");
        ASSERT_EQ(result.folder, dir / "out/Test-Kit");
        const bool hfe = options.format() == "HFE";

        // Nothing else appeared beside the result, and the result holds exactly the planned files.
        EXPECT_EQ(test::entryNames(dir / "out"), (std::set<std::string>{"notes.txt", "Test-Kit"}));
        // The two reports come with either format. FILES adds samples and a PGM per program; HFE
        // adds disk images alone, since the samples and the PGM are inside them.
        std::set<std::string> expected = {"Test-Kit-Report.json", "Test-Kit-Report.txt"};
        for (std::size_t o = 0; o < planned.size(); ++o) {
            for (const Sound& sound : renderingList(planned[o])) {
                if (!hfe) expected.insert(sampleName(sound, options));
            }
            const std::size_t disks = planned[o].groups.size();
            for (std::size_t d = 0; d < (hfe ? disks : 0); ++d) {
                expected.insert(fmt::format("{}_Part_{}_of_{}.hfe", planned[o].program.code, d + 1, disks));
            }
            if (!hfe) expected.insert(planned[o].program.code + ".PGM");
        }
        std::set<std::string> written;
        for (const auto& entry : fs::directory_iterator(result.folder)) {
            EXPECT_TRUE(entry.is_regular_file()) << entry.path();
            written.insert(entry.path().filename().string());
        }
        EXPECT_EQ(written, expected);
        // The fractions are compared exactly, so 1.0 / 6 and 1.0 / 3 must come out of the export's
        // arithmetic as the very same doubles.
        EXPECT_EQ(result.progress, target.progress);

        const std::string document = text(readFile(result.folder / "Test-Kit-Report.json"));
        // The text is parsed twice: this first reading keeps the written order for the key check,
        // the second is used for lookups.
        expectSortedKeys(nlohmann::ordered_json::parse(document));
        const json report = json::parse(document);
        EXPECT_EQ(report["expansion"], "Test Kit");
        EXPECT_EQ(report["model"], options.modelName());
        EXPECT_EQ(report["format"], options.format());
        ASSERT_EQ(report["program_reports"].size(), planned.size());
        WavCatalogue catalogue({});
        for (std::size_t o = 0; o < planned.size(); ++o) {
            const Planned& p = planned[o];
            SCOPED_TRACE(p.program.name);
            // programs and program_reports run parallel to the plan: entry o of both belongs to
            // planned[o], the first as a summary and the second with its pads and disks.
            const json& summary = report["programs"][o];
            const json& program = report["program_reports"][o];
            EXPECT_EQ(summary["hfe_count"], hfe ? p.groups.size() : 0);
            EXPECT_EQ(summary["bytes"], p.bytes);
            EXPECT_EQ(program["source_sha256"], p.program.sourceHash);
            // The report lists pads in the order of this list, so pads[k] and list[k] are the same
            // sound.
            const std::vector<Sound> list = renderingList(p);
            const Bytes pgm = Formats::pgm(p, list, options);
            std::map<std::string, Bytes> samples;
            ASSERT_EQ(program["pads"].size(), list.size());
            for (std::size_t k = 0; k < list.size(); ++k) {
                const Sound& sound = list[k];
                const std::string name = sampleName(sound, options);
                samples[name] = render(sound, options);
                const json& entry = program["pads"][k];
                EXPECT_EQ(entry["file"], name);
                EXPECT_EQ(entry["sha256"], digest(samples[name]));
                EXPECT_EQ(entry["source"], sound.wave.url.string());
                // The test on o is needed because secondDisk holds pads of Kit One, the first
                // program; Kit Two fits one floppy.
                const std::size_t part = o == 0 && target.secondDisk.contains(sound.pad) ? 2 : 1;
                EXPECT_EQ(entry["part"], part);
                if (hfe) continue;
                EXPECT_EQ(part, 1u);
                EXPECT_EQ(readFile(result.folder / name), samples[name]) << name;
                // The checks below read WAV files, and a target without a WAV program writes none.
                if (!options.usesWavProgram()) continue;
                // Our WAV reader and sox's soxi agree on what each WAV holds.
                const Wave back = catalogue.wave(result.folder / name);
                // The mono option mixes down to one channel; without it the channel count of the
                // source stays.
                const int channels = options.mono ? 1 : sound.wave.channels;
                EXPECT_EQ(back.sampleRate, 44100);
                EXPECT_EQ(back.bits, 16);
                EXPECT_EQ(back.channels, channels);
                // Just the range from start to end is rendered, so the file is that many frames
                // long whatever the length of the source.
                EXPECT_EQ(back.sourceFrames, sound.end - sound.start);
                if (!soxi.empty()) {
                    const std::string file = (result.folder / name).string();
                    EXPECT_EQ(test::runTool({soxi, "-r", file}).output, "44100\n");
                    EXPECT_EQ(test::runTool({soxi, "-b", file}).output, "16\n");
                    EXPECT_EQ(test::runTool({soxi, "-c", file}).output, std::to_string(channels) + "\n");
                    EXPECT_EQ(test::runTool({soxi, "-s", file}).output, std::to_string(sound.end - sound.start) + "\n");
                }
            }
            if (hfe) {
                expectDisks(p, pgm, samples, options, result.folder, program["disks"], dir.path());
            } else {
                EXPECT_EQ(readFile(result.folder / (p.program.code + ".PGM")), pgm);
                EXPECT_EQ(program["disks"], json::array());
            }
        }
    }
}

TEST(Export, givesByteIdenticalFoldersForTheSameInput) {
    for (const Target& target : {targets[0], targets[3], targets[7]}) {
        SCOPED_TRACE(target.name);
        TempDir dir;
        testKit(dir / "Kit", "Test Kit", 20000);
        fs::create_directories(dir / "out");
        const Expansion expansion = scan(dir / "Kit");
        const auto planned = planAll(expansion, target.options);
        // The later exports meet the first one's folder and take suffixed names; one export
        // renders one file after the other on the calling thread, the others ahead on pools of
        // two and four threads.
        WorkerPool serial(1);
        const fs::path first = exportTo(planned, expansion, target.options, dir / "out", {.pool = &serial}).folder;
        for (const unsigned threads : {2u, 4u}) {
            WorkerPool pool(threads);
            const fs::path other = exportTo(planned, expansion, target.options, dir / "out", {.pool = &pool}).folder;
            EXPECT_NE(first, other);
            EXPECT_TRUE(
                std::regex_match(other.filename().string(), std::regex("Test-Kit-[0-9]{8}-[0-9]{6}-[0-9A-F]{6}")))
                << other.filename();
            // Names and contents of the two folders must match, reports included. So the reports
            // may hold neither the folder's suffixed name, nor the time, nor a random value, and
            // the order in which pool threads finish must not show.
            EXPECT_EQ(test::snapshot(first), test::snapshot(other)) << threads << " threads";
        }
    }
}

TEST(Export, writesTheReportsWordForWord) {
    struct Case {
        const char* name;
        Options options;
        // Everything in the text report ahead of the program blocks, which the test builds from
        // the plan.
        std::string heading;
    };
    const Case cases[] = {
        {"files", options("500"),
         "Tiny Kit\nMPC 500 \u2014 FILES\n\nAll PGM + WAV files are together in this folder. Load a PGM with its "
         "samples. The export "
         "report maps filenames to program names.\nAudio: 44.1 kHz / 16-bit, original channels. Source pad playback "
         "ranges are "
         "rendered into WAV.\nEffects and warp are omitted. See the export report for each program's sound "
         "differences.\n\n"
         "Programs marked with missing samples are incomplete: any corresponding destination pads are empty.\nThe "
         "export report "
         "lists every omitted sample, its pad and the reason.\nNative mute groups are included in MPC1000-compatible "
         "PGM format; "
         "no firmware mod required.\nTarget RAM: 128 MB. Programs require sufficient free sample memory; this target "
         "assumes "
         "expanded RAM.\nMPC 500: 12 pads per bank. Source A13\u2013A16 map to B01\u2013B04; subsequent positions "
         "continue "
         "consecutively through D12. Source positions 49\u201364 are omitted and listed in the export report. Empty "
         "positions are "
         "preserved.\nSource files are unchanged. Hardware loading/playback remains to be checked.\n\n"},
        {"hfe", options("classic", "HFE", true, "1.44 MB", true, true),
         "Tiny Kit\nMPC 2000 / MPC 2000XL \u2014 HFE\n\nChoose Part 1 and load its PGM with samples. When asked for a "
         "missing "
         "sample, switch to the next HFE part and LOAD; do not SKIP.\nAudio: 44.1 kHz / 16-bit, mono (L+R)/2. Full "
         "sample lengths "
         "retained.\nEffects and warp are omitted. See the export report for each program's sound differences.\nOctave "
         "compression "
         "enabled: source tuning baked into shortened audio, plus 12 semitones; PGM TUNE -120 compensates playback. "
         "Lossy, with "
         "reduced bandwidth. Savings depend on source tuning.\nPrograms marked with missing samples are incomplete: "
         "any "
         "corresponding destination pads are empty.\nThe export report lists every omitted sample, its pad and the "
         "reason.\nNative "
         "MUTE 1\u20134 requires the Selvorn mod pack.\nTarget RAM: 32 MB. Programs require sufficient free sample "
         "memory; this "
         "target assumes expanded RAM.\n\nSource files are unchanged. Hardware loading/playback remains to be "
         "checked.\n\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        writeFile(dir / "Kit/Expansion.xml", "<expansion><title>Tiny Kit</title></expansion>");
        // Kick is 44.1 kHz 16-bit PCM and Air 48 kHz 32-bit float, so the report has two source
        // encodings to tell apart.
        writeBytes(dir / "Kit/Kick.wav", noiseWav(44100, 1, 16, false, 1000, 1));
        writeBytes(dir / "Kit/Air.wav", noiseWav(48000, 1, 32, true, 1000, 2));
        // Missing samples listed in the order 12, 3, 7, and one beyond the MPC 500's pads.
        writeFile(dir / "Kit/Solo.xpm",
                  program("Solo", pad(12, "Gone12") + pad(1, "Kick", el("Pitch", "0.5")) + pad(3, "Gone3") +
                                      pad(2, "Air", "", el("MuteGroup", "3")) + pad(7, "Gone7") + pad(50, "Gone50")));
        // In spite of its name this program has a sample and misses none. It is the complete one
        // beside Solo, and it comes first in the plan although it is written second.
        writeFile(dir / "Kit/Empty.xpm", program("Empty", pad(1, "Kick")));
        const Expansion expansion = scan(dir / "Kit");
        const auto planned = planAll(expansion, c.options);
        const fs::path folder = exportTo(planned, expansion, c.options, dir.path()).folder;
        const std::string report = text(readFile(folder / "Tiny-Kit-Report.txt"));

        const bool wav = c.options.usesWavProgram();
        // The blocks are put together from the plan in the report's layout: name and PGM file, one
        // line per pad, omitted samples, sound differences. Blocks are two newlines apart, and the
        // last one ends without a newline.
        std::string blocks;
        for (const Planned& p : planned) {
            const std::vector<Sound> list = renderingList(p);
            blocks += blocks.empty() ? "" : "\n\n";
            blocks += p.program.name + "\n" + p.program.code + ".PGM\n\n";
            for (const Sound& s : list)
                blocks += c.options.padMappingLabel(s.pad) + ": " + s.name + " \u2192 " + sampleName(s, c.options) +
                          " \u00B7 Part 1\n";
            blocks += "\nOmitted samples (" + std::to_string(p.program.missing.size()) + ") \u2014 source pads";
            for (const MissingSample& m : p.program.missing) blocks.append("\n").append(m.description());
            blocks += "\n\nSound differences";
            for (const std::string& w : p.warnings) blocks.append("\n").append(w);
        }
        EXPECT_EQ(report, c.heading + blocks);
        // The program blocks as a reader sees them: the omitted samples in the program's own order.
        EXPECT_NE(report.find("Solo\nSOLO"), std::string::npos) << report;
        // The text keeps the program's own order, pad 12 before pad 3, whereas the JSON list
        // checked below is sorted by pad.
        EXPECT_NE(report.find(
                      fmt::format("A12 \u00B7 Gone12: {}\nA03 \u00B7 Gone3", planned[1].program.missing.at(0).reason)),
                  std::string::npos)
            << report;
        // Empty omits nothing, and its heading still stands, with a count of 0 and no lines under
        // it.
        EXPECT_NE(report.find("Omitted samples (0) \u2014 source pads\n\nSound differences"), std::string::npos);

        const json parsed = json::parse(text(readFile(folder / "Tiny-Kit-Report.json")));
        EXPECT_EQ(parsed["ram_mb"], wav ? 128 : 32);
        EXPECT_EQ(parsed["hardware_tested"], false);
        const json& solo = parsed["program_reports"][1];
        EXPECT_EQ(solo["program"], "Solo");
        EXPECT_EQ(solo["complete"], false);
        EXPECT_EQ(parsed["programs"][0]["complete"], true);
        EXPECT_EQ(parsed["programs"][0]["missing_samples"], json::array());
        std::vector<std::string> pads;
        for (const json& m : solo["missing_samples"]) pads.push_back(m["pad"]);
        // Pad 50 is D02 at 16 pads to a bank. The MPC 500 ends at pad 48, so there it has no
        // output pad, and output_pad_empty is false because there is none to be empty. On the
        // classic it keeps D02, which stays empty.
        const json gone50 = solo["missing_samples"].back();
        EXPECT_EQ(gone50["pad"], "D02");
        EXPECT_EQ(gone50["output_pad"], wav ? json(nullptr) : json("D02"));
        EXPECT_EQ(gone50["output_pad_empty"], !wav);
        EXPECT_EQ(solo["missing_samples"], parsed["programs"][1]["missing_samples"]);
        const json& air = solo["pads"][1];
        EXPECT_EQ(air["sample"], "Air");
        EXPECT_EQ(air["source_encoding"], "IEEE Float");
        EXPECT_EQ(air["source_bits"], 32);
        EXPECT_EQ(air["source_sample_rate"], 48000);
        EXPECT_EQ(air["source_mute_group"], 3);
        EXPECT_EQ(solo["pads"][0]["source_encoding"], "PCM");
        // Kick is tuned up by 0.5 semitones. Without octave compression the audio keeps its pitch
        // and the tune carries the change, 5 tenths of a semitone. With it the audio is stored 0.5
        // + 12 = 12.5 semitones up and a tune of -120 takes 12 back, so 0.5 remains.
        EXPECT_EQ(solo["pads"][0]["stored_pitch_semitones"], wav ? 0.0 : 12.5);
        EXPECT_EQ(solo["pads"][0]["program_tune"], wav ? 5 : -120);
        EXPECT_EQ(solo["native_mute"], true);
        EXPECT_EQ(solo["octave_compression"], !wav);
        EXPECT_EQ(solo["mono"], !wav);
        EXPECT_EQ(pads, (std::vector<std::string>{"A03", "A07", "A12", "D02"}));
    }
}

TEST(Report, givesTheTargetRamOfTheChosenMemory) {
    struct Case {
        const char* model;
        std::int64_t memoryMB;
        const char* line;
    };
    // The rows differ in their last words: the classic's 16 MB assumes expanded RAM, its 2 MB and
    // the 5000's 64 MB do not. The newline at either end of the text makes the match a whole line,
    // so a row without those words fails if the report adds them.
    const Case cases[] = {
        {"classic", 2, "\nTarget RAM: 2 MB. Programs require sufficient free sample memory.\n"},
        {"classic", 16,
         "\nTarget RAM: 16 MB. Programs require sufficient free sample memory; this target assumes expanded RAM.\n"},
        {"5000", 64, "\nTarget RAM: 64 MB. Programs require sufficient free sample memory.\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        Options options;
        options.setModel(c.model);
        options.setMemory(c.memoryMB);
        const Expansion expansion{.title = "Kit"};
        const Exporter::Report report(expansion, options);
        EXPECT_NE(report.text().find(c.line), std::string::npos) << report.text();
        EXPECT_EQ(json::parse(report.json())["ram_mb"], c.memoryMB);
    }
}

// The cases show the rule. A run of other characters turns into one hyphen, none is left at either
// end ("  __Trap--Kit__ " gives "Trap-Kit"), and a title with nothing to keep becomes "Expansion".
// An accent stays with the letter before it, but one at the start goes, as do the marks that
// follow a heart or a # sign. A byte that is not UTF-8 counts as a separator.
TEST(FolderName, keepsLettersMarksAndDigitsOfTheTitle) {
    const std::pair<const char*, const char*> cases[] = {
        {"Deep House Vol. 2", "Deep-House-Vol-2"},
        {"...!?", "Expansion"},
        {"", "Expansion"},
        {"Love \u2764\uFE0F Kit", "Love-Kit"},
        {"#\uFE0F\u20E3 Beats", "Beats"},
        {"Caf\u00E9 Noir", "Caf\u00E9-Noir"},
        {"Cafe\u0301 Noir", "Cafe\u0301-Noir"},
        {"\u0301Lead", "Lead"},
        {"\u65E5\u672C\u8A9E \u30C9\u30E9\u30E0", "\u65E5\u672C\u8A9E-\u30C9\u30E9\u30E0"},
        {"Bad \xFF bytes", "Bad-bytes"},
        {"  __Trap--Kit__ ", "Trap-Kit"},
    };
    for (const auto& [title, base] : cases) EXPECT_EQ(Exporter::folderBase(title), base) << title;
}

TEST(FolderName, suffixesTheBaseWhenTheParentHoldsItInAnyCase) {
    EXPECT_EQ(Exporter::folderName("Deep-House-Vol-2", {"Deep-House-Vol-20", "other"}), "Deep-House-Vol-2");
    for (const char* existing : {"deep-house-vol-2", "DEEP-HOUSE-VOL-2"}) {
        const std::string name = Exporter::folderName("Deep-House-Vol-2", {existing});
        // The suffix holds a time stamp and six hex digits that cannot be known beforehand, so its
        // shape is checked and not its value.
        EXPECT_TRUE(std::regex_match(name, std::regex("Deep-House-Vol-2-[0-9]{8}-[0-9]{6}-[0-9A-F]{6}"))) << name;
    }
    EXPECT_TRUE(Exporter::sameNameIgnoringCase("CAF\u00C9", "caf\u00E9"));
    // Composed and decomposed accents are one name, as the file browser shows them alike.
    EXPECT_TRUE(Exporter::sameNameIgnoringCase("D\u00E9j\u00E0-Vu", "De\u0301ja\u0300-Vu"));
    EXPECT_TRUE(Exporter::sameNameIgnoringCase("D\u00C9J\u00C0-VU", "de\u0301ja\u0300-vu"));
    EXPECT_FALSE(Exporter::sameNameIgnoringCase("D\u00E9j\u00E0-Vu", "Deja-Vu"));
    EXPECT_NE(Exporter::folderName("D\u00E9j\u00E0-Vu", {"De\u0301ja\u0300-Vu"}), "D\u00E9j\u00E0-Vu");
    // A version 4 UUID has 4 as its version digit and 8, 9, A or B for the variant; here the hex
    // letters are capitals.
    EXPECT_TRUE(std::regex_match(Exporter::randomUUID(),
                                 std::regex("[0-9A-F]{8}-[0-9A-F]{4}-4[0-9A-F]{3}-[89AB][0-9A-F]{3}-[0-9A-F]{12}")));
}

// A drive carried to a Windows computer must open there: a device name or a name ending in a dot
// or a blank takes the suffix a taken name takes, and the reports keep the base.
TEST(FolderName, neverGivesANameWindowsCannotOpen) {
    // Case does not matter, nor does what follows a dot, nor blanks before it: "nul .txt" still
    // reads as NUL. COM and LPT need exactly one digit, with 0 and the superscripts 1 and 3
    // counting and the superscript 4 not, so LPT and COM10 are ordinary names. A dot at the start
    // does no harm, one at the end does.
    const std::pair<const char*, bool> cases[] = {
        {"CON", true},       {"con", true},   {"Aux", true},      {"NUL.kit", true},    {"nul .txt", true},
        {"PRN", true},       {"COM1", true},  {"lpt9", true},     {"COM0", true},       {"COM\u00B9", true},
        {"LPT\u00B3", true}, {"Kit.", true},  {"Kit ", true},     {"", true},           {"CONSOLE", false},
        {"COM10", false},    {"LPT", false},  {"AUX-Kit", false}, {"Nul-Beats", false}, {"COM\u2074", false},
        {"Kit", false},      {".Kit", false},
    };
    for (const auto& [name, unusable] : cases) {
        SCOPED_TRACE(name);
        EXPECT_EQ(Exporter::unusableOnWindows(name), unusable);
        // A folder base holds neither dots nor blanks; one that reads as a device is suffixed.
        if (std::string_view(name).find_first_of(". ") != std::string_view::npos) continue;
        // The empty list means that no name is taken, so a suffix here comes from the Windows rule
        // alone.
        const std::string chosen = Exporter::folderName(name, {});
        EXPECT_FALSE(Exporter::unusableOnWindows(chosen)) << chosen;
    }
    // Through the whole rule: every title that reads as a device name ends as a name of its own.
    for (const char* title : {"AUX", "con", "NUL.kit", "COM1", "Lpt\u00B2 ", "prn."}) {
        // folderBase has already changed some of these. The dot of "NUL.kit" becomes a hyphen, and
        // the result is no longer a device name; "prn." loses its dot and becomes one, which
        // folderName then suffixes.
        const std::string name = Exporter::folderName(Exporter::folderBase(title), {});
        EXPECT_FALSE(Exporter::unusableOnWindows(name)) << title << " gave " << name;
    }
    EXPECT_TRUE(std::regex_match(Exporter::folderName("AUX", {}), std::regex("AUX-[0-9]{8}-[0-9]{6}-[0-9A-F]{6}")));
}

// The base is cut between characters, never inside one or its accents, and never ends in "-":
// room for the base is the limit less the 23 bytes of the time stamp suffix.
TEST(FolderName, cutsALongBaseAtACharacterBoundary) {
    const std::string e = "e\u0301";  // three bytes, one character
    struct Case {
        std::string base;
        long limit;
        std::string fitted;
    };
    // A limit of 26 leaves 26 - 23 = 3 bytes. "Ab-Cd" is cut to "Ab-" and then loses the hyphen.
    // An accented e takes 3 bytes, so "a" with two of them is 7 long: 30 leaves room for it whole,
    // 29 leaves 6 and one character goes entirely, 26 leaves 3 and both go. The last case is 255 -
    // 23 = 232.
    const Case cases[] = {
        {"Kit", 26, "Kit"},
        {"Kits", 26, "Kit"},
        {"Ab-Cd", 26, "Ab"},
        {"a" + e + e, 30, "a" + e + e},
        {"a" + e + e, 29, "a" + e},
        {"a" + e + e, 26, "a"},
        {std::string(300, 'x'), 255, std::string(232, 'x')},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Exporter::fittedBase(c.base, c.limit), c.fitted) << c.base << " in " << c.limit;
}

TEST(Export, keepsTheReportNameWhenTheFolderIsSuffixed) {
    TempDir dir;
    testKit(dir / "Kit", "Deep House Vol. 2");
    // The existing folder differs from the base in case alone. A case-sensitive file system would
    // let both exist, yet the name counts as taken.
    fs::create_directories(dir / "out/deep-house-vol-2");
    const Expansion expansion = scan(dir / "Kit");
    const fs::path folder =
        exportTo(planAll(expansion, options("1000")), expansion, options("1000"), dir / "out").folder;
    EXPECT_TRUE(
        std::regex_match(folder.filename().string(), std::regex("Deep-House-Vol-2-[0-9]{8}-[0-9]{6}-[0-9A-F]{6}")));
    EXPECT_TRUE(fs::is_regular_file(folder / "Deep-House-Vol-2-Report.json"));
    EXPECT_TRUE(fs::is_regular_file(folder / "Deep-House-Vol-2-Report.txt"));

    // A title Windows reads as a device takes the suffix too, before anything is written.
    testKit(dir / "Con", "con");
    const Expansion device = scan(dir / "Con");
    const fs::path named = exportTo(planAll(device, options("1000")), device, options("1000"), dir / "out").folder;
    EXPECT_TRUE(std::regex_match(named.filename().string(), std::regex("con-[0-9]{8}-[0-9]{6}-[0-9A-F]{6}"))) << named;
    EXPECT_TRUE(fs::is_regular_file(named / "con-Report.json"));
}

TEST(Export, refusesWhatCannotBeExportedBeforeCreatingAnything) {
    TempDir dir;
    testKit(dir / "Kit");
    fs::create_directories(dir / "Kit/Inside");
    fs::create_directories(dir / "Kit 2");
    // The links' own paths lie outside Kit but lead into it, so comparing the text of the paths
    // would not be enough to refuse them.
    fs::create_symlink(dir / "Kit", dir / "link");
    fs::create_symlink(dir / "Kit/Inside", dir / "deep link");
    const Expansion expansion = scan(dir / "Kit");
    const Options files = options("classic");
    const auto planned = planAll(expansion, files);
    // The error is set by hand on an otherwise good plan. Together with the intact planned[1] it
    // shows that one failed program stops the whole selection.
    Planned broken = planned[0];
    broken.error = "Pad exceeds MPC 500 capacity.";

    struct Case {
        const char* name;
        std::vector<Planned> planned;
        Options options;
        fs::path parent;
        std::string message;
    };
    const std::string outside = "Choose an output folder outside the source expansion.";
    const Case cases[] = {
        {"nothing selected", {}, files, dir / "Kit 2", "No convertible programs selected."},
        {"a program with an error", {planned[1], broken}, files, dir / "Kit 2", "No convertible programs selected."},
        {"the expansion itself", planned, files, dir / "Kit", outside},
        {"the expansion with a trailing part", planned, files, dir / "Kit/Inside/..", outside},
        {"inside the expansion", planned, files, dir / "Kit/Inside", outside},
        {"a link to the expansion", planned, files, dir / "link", outside},
        {"a link into the expansion", planned, files, dir / "deep link", outside},
    };
    // Taken once for the whole table: since no case may leave a trace, the same snapshot serves
    // after each of them.
    const auto before = test::snapshot(dir.path());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The empty callbacks stand for no cancelling and no progress. Exports elsewhere in these
        // tests pass them too and succeed, so they are allowed and not the reason for the refusal.
        EXPECT_FAILURE(Exporter::exportPrograms(c.planned, expansion, c.options, c.parent, {}, {}), c.message);
        EXPECT_EQ(test::snapshot(dir.path()), before);
    }
    // A sibling that only shares the expansion's name as a prefix is outside it.
    EXPECT_EQ(exportTo(planned, expansion, files, dir / "Kit 2").folder, dir / "Kit 2/Test-Kit");
}

// Runs `call` as an unprivileged user when we are root (root ignores folder permissions), and
// returns the message it failed with, "" for success.
template <typename Call>
std::string failureAsUser(Call&& call) {
    const auto run = [&]() -> std::string {
        try {
            call();
            return "";
        } catch (const std::exception& error) {
            return error.what();
        }
    };
    if (::geteuid() != 0) return run();
    int ends[2];
    if (::pipe(ends) != 0) return "no pipe";
    const pid_t child = ::fork();
    // The child makes the call, sends the message through the pipe and leaves by _exit. An
    // ordinary exit would run exit handlers and flush buffers copied from the parent, and a return
    // from here would carry on with the parent's test in a second process.
    if (child == 0) {
        ::close(ends[0]);
        // The group has to change first: once the user is no longer root, setgid is not permitted.
        // If either call fails, the text sent back matches no expected sentence, so the test fails
        // and does not run the call as root unnoticed.
        const std::string message = ::setgid(65534) == 0 && ::setuid(65534) == 0 ? run() : "cannot change user";
        (void)!::write(ends[1], message.data(), message.size());
        ::_exit(0);
    }
    ::close(ends[1]);
    // read returns 0 only when the writing end is closed everywhere, which is why the parent has
    // closed its own copy above. The message is read to its end before waitpid, so a child with
    // more text than the pipe holds is not left waiting for a reader.
    std::string message;
    char buffer[4096];
    for (ssize_t got; (got = ::read(ends[0], buffer, sizeof buffer)) > 0;)
        message.append(buffer, static_cast<std::size_t>(got));
    ::close(ends[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    return message;
}

// The sentence names the folder the person chose and the system's reason, never the hidden
// staging folder or the C++ library's decoration.
TEST(Export, namesTheChosenFolderWhenTheSystemRefusesIt) {
    TempDir dir;
    // The temporary folder is opened to others for reading, because the call may run as user
    // 65534, who must be able to reach the expansion and its sources.
    fs::permissions(dir.path(), fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                    fs::perms::others_read | fs::perms::others_exec);
    testKit(dir / "Kit");
    fs::create_directories(dir / "locked");
    fs::permissions(dir / "locked", fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                                        fs::perms::group_exec | fs::perms::others_read | fs::perms::others_exec);
    writeFile(dir / "a file", "x");
    const Expansion expansion = scan(dir / "Kit");
    const Options files = options("classic");
    const auto planned = planAll(expansion, files);
    const auto before = test::snapshot(dir.path());
    const std::pair<const char*, const char*> cases[] = {
        {"locked", "Permission denied"}, {"missing", "No such file or directory"}, {"a file", "Not a directory"}};
    for (const auto& [name, reason] : cases) {
        SCOPED_TRACE(name);
        const fs::path parent = dir / name;
        EXPECT_EQ(failureAsUser([&] { Exporter::exportPrograms(planned, expansion, files, parent, {}, {}); }),
                  "Cannot create the export in \u201C" + parent.string() + "\u201D: " + reason + ".");
        // The child works on the same disk, so a snapshot taken here afterwards shows whatever it
        // left behind.
        EXPECT_EQ(test::snapshot(dir.path()), before);
    }
}

// A source's other chunks are hashed but never kept: a WAV carrying a large JUNK chunk (a hole,
// no disk) renders exactly as the same audio without it.
TEST(Export, rendersASourceFromItsAudioBytesAlone) {
    TempDir dir;
    for (const char* kit : {"Plain", "Junk"}) testKit(dir / kit);
    const fs::path kick = dir / "Junk/Samples/Kick.wav";
    Bytes bytes = readFile(kick);
    constexpr std::uint32_t junkBytes = 64 << 20;
    // A chunk is a four-letter name, a four-byte size and the content. 64 << 20 is 67,108,864, an
    // even number, so no padding byte has to follow.
    Bytes junk = {'J', 'U', 'N', 'K'};
    add(junk, junkBytes, 4);
    // The fmt chunk ends at 36: 12 bytes of RIFF header, 8 of chunk header and 16 of format. JUNK
    // goes in there, ahead of the audio.
    const std::size_t fmtEnd = 12 + 8 + 16;
    bytes.insert(bytes.begin() + fmtEnd, junk.begin(), junk.end());
    // The file is written in three steps: 44 bytes up to and including the JUNK header, the hole,
    // then this tail with the audio. The test never holds the content of the hole in memory.
    Bytes tail(bytes.begin() + fmtEnd + 8, bytes.end());
    bytes.resize(fmtEnd + 8);
    // The RIFF size at offset 4 counts the whole file less its first 8 bytes, hole included.
    put(bytes, static_cast<std::int64_t>(bytes.size() + junkBytes + tail.size() - 8), 4, 4);
    fs::remove(kick);
    writeNewFile(kick, bytes);
    // Lengthening the file makes the new part read as zeros without writing them, where the file
    // system supports holes. Append mode then puts the tail at 44 + 67,108,864 = 67,108,908.
    fs::resize_file(kick, bytes.size() + junkBytes);
    {
        std::FILE* file = std::fopen(kick.c_str(), "ab");
        ASSERT_NE(file, nullptr);
        EXPECT_EQ(std::fwrite(tail.data(), 1, tail.size(), file), tail.size());
        std::fclose(file);
    }
    std::map<std::string, std::string> samples[2];
    for (int k = 0; k < 2; ++k) {
        const fs::path root = dir / (k == 0 ? "Plain" : "Junk");
        const Expansion expansion = scan(root);
        fs::create_directories(dir / ("out" + std::to_string(k)));
        const fs::path folder = Exporter::exportPrograms(planAll(expansion, options("classic")), expansion,
                                                         options("classic"), dir / ("out" + std::to_string(k)), {}, {});
        for (const auto& [name, contents] : test::snapshot(folder)) {
            // The reports are left out of the comparison because they give the source paths, which
            // differ between the two kits.
            if (name.ends_with(".SND")) samples[k][name] = contents;
        }
    }
    // Without this, two exports with no SND file at all would compare as equal.
    EXPECT_FALSE(samples[0].empty());
    EXPECT_EQ(samples[0], samples[1]);
}

TEST(Export, endsWhenASourceChangedAfterTheScan) {
    struct Case {
        const char* name;
        const char* file;
        std::function<void(const fs::path&)> change;
        std::string message;  // "" = the platform's error with `code`
        int code = ENOENT;
    };
    const auto truncate = [](const fs::path& path) { fs::resize_file(path, fs::file_size(path) / 2); };
    // The length stays the same, so the file's size cannot give the change away.
    const auto edit = [](const fs::path& path) {
        Bytes bytes = readFile(path);
        bytes[bytes.size() - 1] ^= 1;
        fs::remove(path);
        writeNewFile(path, bytes);
    };
    const auto remove = [](const fs::path& path) { fs::remove(path); };
    // A FIFO blocks whoever opens it for reading until something writes to it: refused at once.
    const auto fifo = [](const fs::path& path) {
        fs::remove(path);
        ASSERT_EQ(::mkfifo(path.c_str(), 0644), 0);
    };
    const std::string program = "Program source changed. Scan the expansion again.";
    const std::string sample = "Source changed. Choose the expansion folder again.";
    const Case cases[] = {
        {"program edited", "Kit Two.xpm", edit, program},
        {"program truncated", "Kit Two.xpm", truncate, program},
        {"program deleted", "Kit Two.xpm", remove, ""},
        {"sample edited", "Samples/Hat.wav", edit, sample},
        {"sample truncated", "Samples/Hat.wav", truncate, sample},
        {"sample deleted", "Samples/Hat.wav", remove, ""},
        {"program replaced by a FIFO", "Kit Two.xpm", fifo, "", EINVAL},
        {"sample replaced by a FIFO", "Samples/Hat.wav", fifo, "", EINVAL},
    };
    for (const Case& c : cases) {
        for (const char* model : {"classic", "5000"}) {
            SCOPED_TRACE(std::string(c.name) + " " + model);
            TempDir dir;
            testKit(dir / "Kit");
            writeFile(dir / "out/notes.txt", "mine");
            const Expansion expansion = scan(dir / "Kit");
            // Scan and plan come before the change, so the export works from what the files held
            // then and has to notice the difference by itself.
            const auto planned = planAll(expansion, options(model));
            c.change(dir / "Kit" / c.file);
            const auto before = test::snapshot(dir / "out");
            if (c.message.empty()) {
                // System errors arrive as filesystem_error, and the code is compared because the
                // text depends on the platform. An exception of another type is not caught here
                // and fails the test.
                try {
                    Exporter::exportPrograms(planned, expansion, options(model), dir / "out", {}, {});
                    ADD_FAILURE() << "exported without its source";
                } catch (const fs::filesystem_error& error) {
                    EXPECT_EQ(error.code().value(), c.code);
                }
            } else {
                EXPECT_FAILURE(Exporter::exportPrograms(planned, expansion, options(model), dir / "out", {}, {}),
                               c.message);
            }
            EXPECT_EQ(test::snapshot(dir / "out"), before);
        }
    }
}

// Linux allows file names that are not UTF-8; JSON cannot carry them. The report writes such
// bytes as U+FFFD instead of failing an export whose files are all fine.
TEST(Export, writesPathsThatAreNotUtf8AsReplacementCharacters) {
    TempDir dir;
    testKit(dir / "Kit");
    // The byte FF never occurs in UTF-8. The renaming comes before the scan, so scan, plan and
    // report all have to cope with the odd path.
    fs::rename(dir / "Kit/Kit Two.xpm", dir / "Kit/Kit \xFFTwo.xpm");
    const Expansion expansion = scan(dir / "Kit");
    const auto planned = planAll(expansion, options("classic"));
    ASSERT_EQ(planned.size(), 2u);
    ASSERT_FALSE(planned[1].error) << *planned[1].error;
    const fs::path folder = exportTo(planned, expansion, options("classic"), dir.path()).folder;
    // json::parse refuses text that is not UTF-8, so getting past this line is already part of the
    // check.
    const json report = json::parse(text(readFile(folder / "Test-Kit-Report.json")));
    EXPECT_EQ(report["program_reports"][1]["source"], (dir / "Kit/Kit \uFFFDTwo.xpm").string());
    EXPECT_EQ(report["program_reports"][1]["program"], "Kit Two");
}

// A name with marks that turn text around would show reversed, and turn the rest of its line:
// the text report shows them as escapes like other control characters, the JSON report as JSON
// escapes that read back as the very name.
TEST(Export, writesMarksThatTurnTextAroundAsEscapes) {
    TempDir dir;
    // U+202E reverses the text that follows, U+2066 opens an isolated run and U+200F is an
    // invisible right-to-left mark; the tab is an ordinary control character.
    const std::string title = "\u202EKit\u2066 Drums\u200F\tB";
    testKit(dir / "Kit", title);
    const Expansion expansion = scan(dir / "Kit");
    fs::create_directories(dir / "out");
    const fs::path folder =
        exportTo(planAll(expansion, options("classic")), expansion, options("classic"), dir / "out").folder;
    // The output folder is empty, so the name is the bare base and serves to find the reports.
    // With a suffix it would not, as they are named without it.
    const std::string base = folder.filename().string();
    const std::string textReport = text(readFile(folder / (base + "-Report.txt")));
    EXPECT_TRUE(textReport.starts_with("\\u202eKit\\u2066 Drums\\u200f\\tB\n")) << textReport.substr(0, 40);
    const std::string jsonReport = text(readFile(folder / (base + "-Report.json")));
    // The raw marks must be gone from the JSON text, and parsing must give the title back
    // unchanged: the escapes are a way of writing the name, not a change to it.
    for (const char* mark : {"\u202E", "\u2066", "\u200F"}) EXPECT_EQ(jsonReport.find(mark), std::string::npos) << mark;
    EXPECT_NE(jsonReport.find("\\u202e"), std::string::npos);
    EXPECT_EQ(json::parse(jsonReport)["expansion"], title);
}

}  // namespace
}  // namespace quorvane
