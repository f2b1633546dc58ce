// quorvane-convert exporting for real: every target written as the window's export writes it,
// read back by our readers and by tools we did not write; the created folder alone on stdout; and
// a stop signal or a refused export leaving the output parent exactly as it was.

#include "app/AppModel.h"
#include "app/TestPlatform.h"
#include "cli/Run.h"
#include "core/Files.h"
#include "disk/DiskFixtures.h"
#include "disk/Fat.h"
#include "disk/Tools.h"
#include "disk/VerifyHfe.h"
#include "reading/ExpansionReader.h"
#include "reading/WavCatalogue.h"
#include "support/Kit.h"
#include "support/Support.h"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace quorvane {
namespace {

namespace fs = std::filesystem;
using test::Finished;
using test::lines;
using test::runConvert;
using test::TempDir;

const std::string cancelledByDriver = "Cancelled. No incomplete export was kept.";
const std::string cancelledByWriter = "Cancelled.";

// The raw volume inside an HFE image, read sector by sector from the fixed places our track
// layout gives every data field: 18 sectors per side, two sides, cylinders as the header says.
Bytes decodeVolume(const Bytes& hfe) {
    const std::size_t cylinders = hfe.at(9);
    Bytes raw;
    for (std::size_t cylinder = 0; cylinder < cylinders; ++cylinder)
        for (std::size_t head = 0; head < 2; ++head) {
            const Bytes side = test::sideOf(hfe, cylinder, head);
            for (std::size_t sector = 1; sector <= 18; ++sector) {
                const Bytes data = test::decodeStored(side, test::dataFieldAt(sector), 512);
                raw.insert(raw.end(), data.begin(), data.end());
            }
        }
    return raw;
}

// Checks one HFE image with our decoder and verifier and with fsck.fat and mtools, and returns
// its files.
std::map<std::string, Bytes> expectVolumeReadsBack(const fs::path& image, const fs::path& scratch) {
    SCOPED_TRACE(image.filename().string());
    const Bytes hfe = readFile(image);
    const Bytes raw = decodeVolume(hfe);
    EXPECT_NO_THROW(Disk::verifyHFE(hfe, raw, {}));
    std::map<std::string, Bytes> files = Disk::extract(raw);
    const fs::path volume = scratch / (image.stem().string() + ".img");
    writeNewFile(volume, raw);

    if (const auto fsck = test::findTool("fsck.fat")) {
        const test::ToolRun run = test::runTool({fsck->string(), "-n", volume.string()});
        auto said = lines(run.output);
        EXPECT_GE(said.size(), 2u) << run.output;
        if (said.size() < 2) return files;
        EXPECT_TRUE(said.back().starts_with(volume.string() + ": " + std::to_string(files.size()) + " files, "))
            << run.output;
        said = std::vector<std::string>(said.begin() + 1, said.end() - 1);
        // The one complaint fsck has about the standard form: its label stands in the boot sector only.
        const std::vector<std::string> label = {
            "Label in boot sector is 'MPC EXPORT', but there is no volume label in root directory.",
            "  Auto-removing label from boot sector.", "Leaving filesystem unchanged."};
        EXPECT_TRUE(said.empty() || said == label) << run.output;
    }
    if (const auto mcopy = test::findTool("mcopy")) {
        for (const auto& [name, bytes] : files) {
            const fs::path out = scratch / (image.stem().string() + "-" + name);
            const test::ToolRun copy =
                test::runTool({mcopy->string(), "-n", "-i", volume.string(), "::" + name, out.string()});
            EXPECT_EQ(copy.exitCode, 0) << copy.output;
            if (copy.exitCode == 0) {
                EXPECT_EQ(readFile(out), bytes) << name;
            }
        }
    }
    return files;
}

// Checks a WAV sample with our reader and with soxi: 16-bit PCM at 44.1 kHz.
void expectWavReadsBack(const fs::path& file, bool mono) {
    SCOPED_TRACE(file.filename().string());
    WavCatalogue catalogue({});
    const Wave wave = catalogue.wave(file);
    EXPECT_EQ(wave.sampleRate, 44100);
    EXPECT_EQ(wave.bits, 16);
    EXPECT_EQ(wave.encoding, 1);
    if (mono) {
        EXPECT_EQ(wave.channels, 1);
    }
    if (const auto soxi = test::findTool("soxi")) {
        for (const auto& [flag, value] :
             std::vector<std::pair<std::string, std::string>>{{"-r", "44100"},
                                                              {"-b", "16"},
                                                              {"-c", std::to_string(wave.channels)},
                                                              {"-s", std::to_string(wave.sourceFrames)}}) {
            const test::ToolRun run = test::runTool({soxi->string(), flag, file.string()});
            EXPECT_EQ(run.exitCode, 0) << run.output;
            EXPECT_EQ(run.output, value + "\n") << flag;
        }
    }
}

// What the window does with the same expansion and options: its model scans, plans and exports
// every convertible program into `parent`, and shows these statuses and this folder.
struct WindowRun {
    std::string planned;  // the status once the plan is shown
    std::string created;  // the status after the export
    fs::path folder;
};

WindowRun exportAsTheWindowDoes(const fs::path& kit, const Options& options, const fs::path& parent) {
    test::TestPlatform platform;
    AppModel model(platform);
    model.setOptions(options);
    model.scan(kit);
    platform.settle();
    WindowRun run{.planned = model.status()};
    model.create();
    platform.answer(parent);
    platform.settle();
    run.created = model.status();
    run.folder = model.output().value_or(fs::path());
    return run;
}

Options optionsOf(const std::vector<std::string>& flags) {
    Options options;
    for (std::size_t i = 0; i < flags.size(); ++i) {
        if (flags[i] == "--model") options.model = flags.at(++i);
        if (flags[i] == "--format") options.selectedFormat = flags.at(++i) == "hfe" ? "HFE" : "FILES";
        if (flags[i] == "--capacity") options.capacity = flags.at(++i) + " MB";
        if (flags[i] == "--modded") options.modded = true;
        if (flags[i] == "--mono") options.mono = true;
        if (flags[i] == "--octave") options.octaveCompression = true;
    }
    return options;
}

// Runs quorvane-convert and checks what every successful run promises: status 0, the created
// folder alone on stdout, inside the parent and the only thing added there, and the window's
// closing status on stderr (nothing there with --quiet). Returns the folder.
struct Created {
    fs::path folder;
    std::string err;  // what the run printed on stderr
};

Created expectCreated(const std::vector<std::string>& arguments, const fs::path& parent, std::size_t programs,
                      const fs::path& workingFolder = {}) {
    const std::map<std::string, std::string> before = test::snapshot(workingFolder / parent);
    const Finished run = runConvert(arguments, std::nullopt, workingFolder);
    EXPECT_EQ(run.exitCode, 0) << run.err;
    const fs::path folder = Finished::lastLine(run.out);
    EXPECT_EQ(run.out, folder.string() + "\n");
    EXPECT_EQ(folder.parent_path(), workingFolder.empty() ? fs::absolute(parent) : workingFolder / parent);
    EXPECT_TRUE(fs::is_directory(folder)) << folder;
    if (std::find(arguments.begin(), arguments.end(), "--quiet") != arguments.end()) {
        EXPECT_EQ(run.err, "");
    } else {
        EXPECT_EQ(Finished::lastLine(run.err),
                  fmt::format("Created {} programs in {}.", programs, folder.filename().string()));
    }
    std::map<std::string, std::string> after = test::snapshot(workingFolder / parent);
    for (auto it = after.begin(); it != after.end();) {
        it = fs::path(it->first).begin()->string() == folder.filename().string() ? after.erase(it) : std::next(it);
    }
    EXPECT_EQ(after, before) << "nothing but the folder was added";
    return {folder, run.err};
}

TEST(CommandLineExport, writesEveryTargetAsTheWindowsExportDoes) {
    struct Case {
        std::vector<std::string> flags;
        std::size_t pgm, samples, images;  // files of each kind in the folder
    };
    const Case cases[] = {
        {{}, 2, 7, 0},
        {{"--mono"}, 2, 7, 0},
        {{"--octave"}, 2, 7, 0},
        {{"--format", "hfe"}, 0, 0, 3},
        {{"--format", "hfe", "--modded"}, 0, 0, 3},
        {{"--format", "hfe", "--modded", "--capacity", "4.42"}, 0, 0, 2},
        {{"--format", "hfe", "--modded", "--capacity", "4.42", "--mono", "--octave"}, 0, 0, 2},
        {{"--model", "1000"}, 2, 7, 0},
        {{"--model", "500", "--mono"}, 2, 6, 0},
        {{"--model", "5000"}, 2, 7, 0},
    };
    TempDir dir;
    test::kit::deepHouse(dir / "Kit");
    for (const Case& c : cases) {
        const std::string name = fmt::format("{}", fmt::join(c.flags, " "));
        SCOPED_TRACE(name);
        const fs::path parent = dir / ("Out " + std::to_string(&c - cases)),
                       window = dir / ("Window " + std::to_string(&c - cases));
        fs::create_directories(parent);
        fs::create_directories(window);
        std::vector<std::string> arguments = {(dir / "Kit").string(), parent.string()};
        arguments.insert(arguments.end(), c.flags.begin(), c.flags.end());
        const auto [folder, err] = expectCreated(arguments, parent, 2);
        EXPECT_EQ(folder.filename(), "Deep-House-Vol-2");

        // Byte for byte what the window's export writes with the same options, and the same
        // statuses on the way.
        const Options options = optionsOf(c.flags);
        const WindowRun theirs = exportAsTheWindowDoes(dir / "Kit", options, window);
        ASSERT_FALSE(theirs.folder.empty()) << theirs.created;
        EXPECT_EQ(test::snapshot(folder), test::snapshot(theirs.folder));
        EXPECT_NE(err.find("\n" + theirs.planned + "\n"), std::string::npos) << err;
        EXPECT_EQ(Finished::lastLine(err), theirs.created);

        std::size_t pgm = 0, samples = 0, images = 0;
        const fs::path scratch = dir / ("Scratch " + std::to_string(&c - cases));
        fs::create_directories(scratch);
        std::set<std::string> onVolumes;
        for (const auto& entry : fs::directory_iterator(folder)) {
            const std::string extension = entry.path().extension().string();
            EXPECT_TRUE(entry.is_regular_file()) << entry.path();
            if (extension == ".PGM") ++pgm;
            if (extension == ".SND") ++samples;
            if (extension == ".WAV") {
                ++samples;
                expectWavReadsBack(entry.path(), options.mono);
            }
            if (extension == ".hfe") {
                ++images;
                for (const auto& [file, bytes] : expectVolumeReadsBack(entry.path(), scratch)) onVolumes.insert(file);
            }
        }
        EXPECT_EQ(pgm, c.pgm);
        EXPECT_EQ(samples, c.samples);
        EXPECT_EQ(images, c.images);

        // The report describes this export; with floppies, every file of its disks is on one.
        std::ifstream in(folder / "Deep-House-Vol-2-Report.json");
        const nlohmann::json report = nlohmann::json::parse(in);
        EXPECT_EQ(report.at("format"), options.format());
        EXPECT_EQ(report.at("model"), options.modelName());
        ASSERT_EQ(report.at("programs").size(), 2u);
        EXPECT_EQ(report.at("programs").at(0).at("name"), "Funk Kit");
        EXPECT_EQ(report.at("programs").at(1).at("name"), "Long");
        std::set<std::string> listed;
        for (const auto& program : report.at("program_reports"))
            for (const auto& disk : program.at("disks"))
                for (const auto& file : disk.at("files")) listed.insert(file.get<std::string>());
        EXPECT_EQ(listed, onVolumes);
        EXPECT_TRUE(fs::exists(folder / "Deep-House-Vol-2-Report.txt"));
    }
}

TEST(CommandLineExport, exportsOnlyTheNamedProgramsBesideAnEarlierExport) {
    TempDir dir;
    test::kit::deepHouse(dir / "Kit");
    fs::create_directories(dir / "Out");
    // Folders given relative to the working folder; stdout names the created one in full.
    const fs::path first = expectCreated({"Kit", "Out", "--quiet"}, "Out", 2, dir.path()).folder;
    EXPECT_EQ(first, dir / "Out/Deep-House-Vol-2");
    // A folder of that name exists now: the second gets a name of its own, the first stays as it was.
    const auto kept = test::snapshot(first);
    const fs::path second =
        expectCreated({(dir / "Kit").string(), (dir / "Out").string(), "--program", "Long"}, dir / "Out", 1).folder;
    EXPECT_NE(second, first);
    EXPECT_TRUE(second.filename().string().starts_with("Deep-House-Vol-2-")) << second;
    EXPECT_EQ(test::snapshot(first), kept);
    EXPECT_EQ(test::entryNames(second),
              (std::set<std::string>{"LONG0003.PGM", "S0000301.SND", "S0000302.SND", "Deep-House-Vol-2-Report.json",
                                     "Deep-House-Vol-2-Report.txt"}));
}

TEST(CommandLineExport, refusedExportsCreateNothing) {
    TempDir dir;
    test::kit::deepHouse(dir / "Kit");
    test::writeFile(dir / "Only Broken/Broken.xpm", test::kit::xpm(test::kit::pad(1, "Nothing")));
    fs::create_directories(dir / "Out");
    fs::create_directory_symlink(dir / "Kit", dir / "Out/Link");
    test::writeFile(dir / "Out/file", "x");
    struct Case {
        std::string expansion, parent;
        std::string message;  // the last line on stderr
    };
    const Case cases[] = {
        {"Kit", "Kit", "Choose an output folder outside the source expansion."},
        {"Kit", "Kit/Samples", "Choose an output folder outside the source expansion."},
        {"Kit", "Out/Link", "Choose an output folder outside the source expansion."},
        {"Kit", "Out/Link/Samples/Deep", "Choose an output folder outside the source expansion."},
        {"Only Broken", "Out", "No convertible programs selected."},
        {"Kit", "Out/missing",
         "Cannot create the export in \u201C" + (dir / "Out/missing").string() + "\u201D: No such file or directory."},
        {"Kit", "Out/file",
         "Cannot create the export in \u201C" + (dir / "Out/file").string() + "\u201D: Not a directory."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expansion + " into " + c.parent);
        const auto before = test::snapshot(dir.path());
        const Finished run = runConvert({(dir / c.expansion).string(), (dir / c.parent).string()});
        EXPECT_EQ(run.exitCode, 1);
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(Finished::lastLine(run.err), c.message);
        EXPECT_EQ(test::snapshot(dir.path()), before);
    }
}

TEST(CommandLineExport, stopSignalCancelsAndLeavesTheParentAsItWas) {
    TempDir dir;
    test::kit::big(dir / "Big");
    test::writeFile(dir / "Out/notes.txt", "kept");
    fs::create_directories(dir / "Out/Big");
    struct Case {
        int signal;
        std::string when;  // stderr text after which the signal is sent
        std::vector<std::string> flags;
    };
    const Case cases[] = {
        {SIGINT, "Reading 1 of 4", {}},
        {SIGINT, "Preparing export", {}},
        {SIGINT, "Big A \u00B7 A01", {}},
        {SIGTERM, "Big B \u00B7 A0", {"--model", "1000"}},
        {SIGINT, "Big A \u00B7 HFE Part 1 of 1", {"--format", "hfe", "--modded", "--capacity", "4.42", "--mono"}},
        {SIGHUP, "Big A \u00B7 A01", {}},
        {SIGQUIT, "Big B \u00B7 A0", {"--model", "1000"}},
    };
    const auto before = test::snapshot(dir / "Out");
    for (const Case& c : cases) {
        SCOPED_TRACE(fmt::format("signal {} after {}", c.signal, c.when));
        std::vector<std::string> arguments = {(dir / "Big").string(), (dir / "Out").string()};
        arguments.insert(arguments.end(), c.flags.begin(), c.flags.end());
        const Finished run = runConvert(arguments, test::StopAt{c.signal, c.when});
        EXPECT_TRUE(run.signalled) << run.err;
        EXPECT_EQ(run.killedBy, 0) << "the signal is caught, not fatal";
        EXPECT_EQ(run.exitCode, 1) << run.err;
        EXPECT_EQ(run.out, "");
        const std::string last = Finished::lastLine(run.err);
        EXPECT_TRUE(last == cancelledByDriver || last == cancelledByWriter) << run.err;
        EXPECT_NE(run.err.find("Cancelling\u2026\n"), std::string::npos) << run.err;
        EXPECT_EQ(test::snapshot(dir / "Out"), before);
    }
}

// A reader of the messages that stops reading (`2>&1 | head`) ends the messages, not the export.
TEST(CommandLineExport, aClosedMessagePipeLetsTheExportFinish) {
    TempDir dir;
    test::kit::big(dir / "Big");
    fs::create_directories(dir / "Out");
    const Finished run =
        runConvert({(dir / "Big").string(), (dir / "Out").string()}, test::StopAt{0, "Big A \u00B7 A01"});
    EXPECT_TRUE(run.signalled);
    EXPECT_EQ(run.killedBy, 0);
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.out, (dir / "Out/Big").string() + "\n");
    EXPECT_EQ(test::entryNames(dir / "Out"), std::set<std::string>{"Big"});
    EXPECT_TRUE(fs::is_regular_file(dir / "Out/Big/Big-Report.txt"));
}

TEST(CommandLineExport, convertsTheCorpusPrograms) {
    REQUIRE_CORPUS(oscar, "ol_dsp/Oscar.xpm");
    REQUIRE_CORPUS(oscarAudio, "ol_dsp/Oscar.WAV");
    REQUIRE_CORPUS(japanese, "akai-akp-python/Japanese drums.xpm");
    TempDir dir;
    fs::create_directories(dir / "Out");
    fs::create_directories(dir / "Oscar");
    for (const fs::path& file : {oscar, oscarAudio}) fs::copy_file(file, dir / "Oscar" / file.filename());
    // The real drum program names 28 samples that are not in the corpus: silent ones stand in, long
    // enough for the slice ranges it gives.
    fs::create_directories(dir / "Japanese");
    fs::copy_file(japanese, dir / "Japanese" / japanese.filename());
    ExpansionReader reader({});
    const Expansion withoutSamples = reader.scan(dir / "Japanese", {});
    for (const MissingSample& missing : withoutSamples.programs.at(0).missing) {
        test::kit::writeBytes(dir / ("Japanese/Samples/" + missing.name + ".wav"), test::kit::silentWav(60000));
    }

    struct Case {
        std::string kit;
        std::vector<std::string> flags;
        std::string extension;
        std::size_t files;
    };
    const Case cases[] = {
        // Sixteen slices of one 24-bit stereo file: the MPC 2000XL's 32 MB hold fifteen of them.
        {"Oscar", {}, ".SND", 15},
        {"Oscar", {"--format", "hfe", "--modded", "--capacity", "4.42", "--mono", "--octave"}, ".hfe", 3},
        {"Oscar", {"--model", "1000"}, ".WAV", 16},
        {"Japanese", {}, ".SND", 32},
        {"Japanese", {"--model", "5000", "--mono"}, ".WAV", 32},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kit + " " + fmt::format("{}", fmt::join(c.flags, " ")));
        std::vector<std::string> arguments = {(dir / c.kit).string(), (dir / "Out").string(), "--quiet"};
        arguments.insert(arguments.end(), c.flags.begin(), c.flags.end());
        const fs::path folder = expectCreated(arguments, dir / "Out", 1).folder;
        std::size_t files = 0;
        for (const auto& entry : fs::directory_iterator(folder)) {
            if (entry.path().extension() != c.extension) continue;
            ++files;
            if (c.extension == ".WAV") expectWavReadsBack(entry.path(), optionsOf(c.flags).mono);
            if (c.extension == ".hfe") expectVolumeReadsBack(entry.path(), dir.path());
        }
        EXPECT_EQ(files, c.files);
    }

    // Its eleven mute groups are more than the mod pack's four: named, it fails the run.
    const std::string error = "More than four mute groups; cannot preserve all groups with this mod.";
    const Finished plan = runConvert({(dir / "Japanese").string(), "--plan", "--format", "hfe", "--modded", "--mono"});
    EXPECT_EQ(plan.exitCode, 0) << plan.err;
    // The size still shows: the program itself was read; only this target cannot take it.
    EXPECT_EQ(plan.out,
              "0 programs to convert \u00B7 0 HFE files\n\nPROGRAM         PGM + SND  DISK PARTS\n"
              "Japanese drums    3.84 MB  Skipped\n  " +
                  error + "\n");
    const Finished named = runConvert({(dir / "Japanese").string(), (dir / "Out").string(), "--format", "hfe",
                                       "--modded", "--program", "Japanese drums"});
    EXPECT_EQ(named.exitCode, 1);
    EXPECT_EQ(Finished::lastLine(named.err), "Japanese drums: " + error);
}

}  // namespace
}  // namespace quorvane
