// quorvane-convert --audition: one pad written as a 16-bit 44.1 kHz WAV file, what the sampler
// plays of the file the export writes, and its refusals.

#include "audition/Audition.h"
#include "cli/AuditionRun.h"
#include "cli/Run.h"
#include "core/Failure.h"
#include "core/Files.h"
#include "core/Voice.h"
#include "formats/Fixture.h"
#include "formats/Snd.h"
#include "formats/Wav.h"
#include "reading/ExpansionReader.h"
#include "support/Kit.h"
#include "support/Support.h"

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <csignal>
#include <set>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

namespace quorvane {
namespace {

namespace fs = std::filesystem;
using test::Finished;
using test::runConvert;
using test::TempDir;
using test::writeFile;
namespace kit = test::kit;

// The sound on `pad` of the program named `name`, as the scanner describes it.
Sound scannedSound(const fs::path& root, const std::string& name, int pad) {
    // Scans the folder again on each call. The expansion is local, so the sound is returned by
    // value and outlives it.
    const Expansion expansion = kit::scan(root);
    for (const Program& program : expansion.programs) {
        if (program.name != name) continue;
        for (const Sound& sound : program.sounds) {
            if (sound.pad == pad) return sound;
        }
    }
    // An ASSERT macro cannot be used in a function that returns a value. The failure is recorded
    // and the caller goes on with an empty sound.
    ADD_FAILURE() << "no pad " << pad << " in " << name;
    return {};
}

// The audio bytes of a WAV file we wrote, read with the export's own reader and checked to be
// 16-bit PCM at 44.1 kHz.
Bytes wavAudio(const Bytes& wav, int channels) {
    const Formats::WavFile file = Formats::readWav(wav);
    EXPECT_EQ(file.channels, channels);
    EXPECT_EQ(file.rate, 44100);
    Bytes out;
    for (const std::int16_t sample : file.samples) add(out, sample);
    return out;
}

// Frames start … end − 1 of an SND file's channel-planar audio, interleaved as a WAV holds them.
Bytes sndRange(const Bytes& snd) {
    const Formats::SndFile file = Formats::readSnd(snd);
    Bytes out;
    for (std::int64_t i = file.start; i < file.end; ++i) {
        for (int ch = 0; ch < file.channels; ++ch) add(out, file.at(ch, i));
    }
    return out;
}

// The audition holds what the sampler plays of the exported sample: on the WAV models the frames
// of its range, on the MPC 2000XL what its voice makes of the SND file. 16-bit, 24-bit 48 kHz and
// float 96 kHz sources, stereo kept and mixed, on both file formats.
TEST(AuditionCommand, writesTheExportedFramesOfThePad) {
    TempDir dir;
    kit::deepHouse(dir / "Deep House");
    struct Case {
        const char* name;
        std::vector<std::string> flags;
        bool wav;
        int channels;
    };
    const Case cases[] = {
        {"MPC 2000XL", {}, false, 0},
        {"MPC 2000XL mono", {"--mono"}, false, 1},
        {"MPC 1000", {"--model", "1000"}, true, 0},
        {"MPC 500 mono", {"--model", "500", "--mono"}, true, 1},
    };
    int run = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path parent = dir / ("export" + std::to_string(run++));
        fs::create_directories(parent);
        std::vector<std::string> exportArguments = {(dir / "Deep House").string(), parent.string(), "--program",
                                                    "Funk Kit", "--quiet"};
        exportArguments.insert(exportArguments.end(), c.flags.begin(), c.flags.end());
        const Finished exported = runConvert(exportArguments);
        ASSERT_EQ(exported.exitCode, 0) << exported.err;
        const fs::path folder = Finished::lastLine(exported.out);
        for (const int pad : {1, 2, 3}) {
            SCOPED_TRACE(pad);
            const Sound sound = scannedSound(dir / "Deep House", "Funk Kit", pad);
            const fs::path out = parent / (std::to_string(pad) + ".wav");
            std::vector<std::string> arguments = {(dir / "Deep House").string(),
                                                  "--audition",
                                                  "Funk Kit",
                                                  std::to_string(pad),
                                                  "--out",
                                                  out.string(),
                                                  "--quiet"};
            arguments.insert(arguments.end(), c.flags.begin(), c.flags.end());
            const Finished listened = runConvert(arguments);
            ASSERT_EQ(listened.exitCode, 0) << listened.err;
            EXPECT_EQ(listened.out, out.string() + "\n");
            EXPECT_EQ(listened.err, "");

            const int channels = c.channels != 0 ? c.channels : sound.wave.channels;
            const Bytes audio = wavAudio(readFile(out), channels);
            const Bytes sample = readFile(folder / (sound.output + (c.wav ? ".WAV" : ".SND")));
            Bytes expected = c.wav ? wavAudio(sample, channels) : Bytes{};
            if (!c.wav) {
                const std::vector<std::int16_t> voice =
                    Audition::render(std::make_shared<Audition::Playback>(Audition::decode(sample, sound.tune)), 44100);
                expected.clear();
                for (const std::int16_t v : voice) add(expected, v);
                // Read for one frame each at the unit step, the frames between the voice's rise and
                // its fade are the range's own.
                const Bytes range = sndRange(sample);
                const std::size_t frameBytes = 2 * static_cast<std::size_t>(channels);
                if (sound.tune == 0 && expected.size() > frameBytes * (Voice::onsetFrames + Voice::fadeFrames)) {
                    EXPECT_TRUE(std::equal(expected.begin() + frameBytes * Voice::onsetFrames,
                                           expected.end() - frameBytes * Voice::fadeFrames,
                                           range.begin() + frameBytes * Voice::onsetFrames));
                }
            }
            EXPECT_GT(expected.size(), 0u);
            EXPECT_TRUE(audio == expected) << audio.size() << " bytes written, " << expected.size() << " exported";
        }
    }
}

// A tuned pad changes pitch and therefore length: pad B01 (1,500 frames at 22.05 kHz, 3,000 on the
// 44.1 kHz timeline, 68 ms, tuned down three semitones, a step of 3444) plays its range less 30 ms,
// 38 × 4096 ÷ 3444 ms; stored an octave up and padded, all of it, 3000 × 2^(3/12) = 3568 frames,
// then the fade over silence: 42 ms of its padded range at half speed.
TEST(AuditionCommand, playsATunedPadLongerOrShorterAsTheSamplerDoes) {
    TempDir dir;
    kit::deepHouse(dir / "Deep House");
    for (const bool octave : {false, true}) {
        SCOPED_TRACE(octave ? "octave compression" : "stored as it is");
        const fs::path out = dir / (octave ? "octave.wav" : "plain.wav");
        std::vector<std::string> arguments = {
            (dir / "Deep House").string(), "--audition", "Funk Kit", "b01", "--out", out.string()};
        if (octave) arguments.push_back("--octave");
        const Finished listened = runConvert(arguments);
        ASSERT_EQ(listened.exitCode, 0) << listened.err;
        const std::size_t frames = wavAudio(readFile(out), 1).size() / 2;
        EXPECT_EQ(frames, octave ? 3704u : 1993u);
    }
}

// Without --out the file is named after the program's code and the pad, in the current folder;
// --source writes the source's range (here a 16-bit 44.1 kHz file, so its very bytes), and sox
// reads what is written.
TEST(AuditionCommand, namesItsFileAfterTheProgramAndPad) {
    TempDir dir;
    kit::deepHouse(dir / "Deep House");
    const Sound kick = scannedSound(dir / "Deep House", "Funk Kit", 1);
    fs::create_directories(dir / "here");
    // The program is given here by its file name and further down by its title; both have to find
    // the same one. The last argument is the folder the command runs in.
    const Finished plain =
        runConvert({(dir / "Deep House").string(), "--audition", "Funk.xpm", "A01"}, std::nullopt, dir / "here");
    ASSERT_EQ(plain.exitCode, 0) << plain.err;
    // The printed default name is relative, so it is joined to the working folder before the file
    // is looked for.
    const std::string name = Finished::lastLine(plain.out);
    EXPECT_TRUE(name.ends_with("-A01.wav")) << name;
    EXPECT_TRUE(fs::is_regular_file(dir / "here" / name));

    const Finished source =
        runConvert({(dir / "Deep House").string(), "--audition", "Funk Kit", "1", "--source", "--quiet"}, std::nullopt,
                   dir / "here");
    ASSERT_EQ(source.exitCode, 0) << source.err;
    // Cuts the four characters of ".wav" and adds the suffix, so a name ending in -A01.wav becomes
    // one ending in -A01-source.wav. The pad was given as 1 this time, yet the name still uses its
    // label.
    EXPECT_EQ(Finished::lastLine(source.out), name.substr(0, name.size() - 4) + "-source.wav");
    const Bytes wav = readFile(dir / "here" / Finished::lastLine(source.out));
    const Bytes original = readFile(dir / "Deep House/Samples/Kick.wav");
    // Comparing up to the end of the file holds because the pad plays the whole sample and
    // Kick.wav ends with its audio.
    EXPECT_TRUE(wavAudio(wav, 1) == Bytes(original.begin() + kick.wave.offset, original.end()));

    // The 24-bit 48 kHz stereo source comes out at 44.1 kHz with its length kept.
    const Finished snare = runConvert({(dir / "Deep House").string(), "--audition", "Funk Kit", "A02", "--source",
                                       "--out", (dir / "snare.wav").string()});
    ASSERT_EQ(snare.exitCode, 0) << snare.err;
    std::string soxi = "for field in -r -b -c -s; do soxi $field '";
    soxi += (dir / "snare.wav").string();
    soxi += "'; done";
    // The lines are rate, bits, channels and frames, in the order of the options above. 2,205
    // frames at 44.1 kHz last 0.05 seconds, the same as 2,400 frames at 48 kHz.
    EXPECT_EQ(test::output(soxi), "44100\n16\n2\n2205");

    // A file that exists is never replaced.
    const Bytes before = readFile(dir / "here" / name);
    const Finished again =
        runConvert({(dir / "Deep House").string(), "--audition", "Funk Kit", "A01"}, std::nullopt, dir / "here");
    // The command line itself is valid, so the refusal ends with status 1, not with the 2 that bad
    // usage gets.
    EXPECT_EQ(again.exitCode, 1);
    EXPECT_EQ(Finished::lastLine(again.err), name + " already exists; choose another file with --out.");
    EXPECT_EQ(readFile(dir / "here" / name), before);
}

// A looping pad plays its range, then its loop again and again for ten seconds.
TEST(AuditionCommand, repeatsALoopForTenSeconds) {
    TempDir dir;
    const fs::path root = dir / "Loops";
    writeFile(root / "Expansion.xml", "<expansion><title>Loops</title></expansion>");
    kit::writeBytes(root / "Samples/Hum.wav", kit::noiseWav(44100, 1, 16, false, 2000, 8));
    writeFile(root / "Loop.xpm",
              kit::program("Loop", kit::pad(1, "Hum",
                                            "<SliceStart>100</SliceStart><SliceEnd>1499</SliceEnd>"
                                            "<SliceLoopStart>1000</SliceLoopStart><SliceLoop>1</SliceLoop>")));
    const Bytes source = readFile(root / "Samples/Hum.wav");
    const Sound hum = scannedSound(root, "Loop", 1);
    ASSERT_TRUE(hum.loop);
    const auto frameBytes = [&](std::int64_t frame) {
        const auto at = static_cast<std::ptrdiff_t>(hum.wave.offset + 2 * frame);
        return Bytes(source.begin() + at, source.begin() + at + 2);
    };
    for (const char* model : {"classic", "1000"}) {
        SCOPED_TRACE(model);
        const fs::path out = dir / (std::string(model) + ".wav");
        const Finished listened =
            runConvert({root.string(), "--audition", "Loop", "A01", "--model", model, "--out", out.string()});
        ASSERT_EQ(listened.exitCode, 0) << listened.err;
        const Bytes audio = wavAudio(readFile(out), 1);
        ASSERT_EQ(audio.size(), 2u * 441000u);
        for (const std::int64_t i : {std::int64_t{0}, std::int64_t{1399}, std::int64_t{1400}, std::int64_t{1899},
                                     std::int64_t{1900}, std::int64_t{440999}}) {
            const std::int64_t frame = i < 1400 ? 100 + i : 1000 + (i - 1400) % 500;
            // The MPC 2000XL voice starts from nothing and rises over its onset.
            const Bytes expected = i == 0 && std::string(model) == "classic" ? Bytes{0, 0} : frameBytes(frame);
            EXPECT_EQ(Bytes(audio.begin() + 2 * i, audio.begin() + 2 * i + 2), expected) << "output frame " << i;
        }
    }
}

TEST(AuditionCommand, refusesWhatItCannotPlay) {
    TempDir dir;
    kit::deepHouse(dir / "Deep House");
    const std::string root = (dir / "Deep House").string();
    const std::string notAPad = "\" is not a pad; give its label (A01 to D16) or number (1 to 64).";
    struct Case {
        const char* name;
        std::vector<std::string> arguments;
        int exitCode;
        std::string message;  // how the error output starts
    };
    const Case cases[] = {
        {"no such pad", {"--audition", "Funk Kit", "E01"}, 2, "quorvane-convert: --audition: \"E01" + notAPad},
        {"pad 65", {"--audition", "Funk Kit", "65"}, 2, "quorvane-convert: --audition: \"65" + notAPad},
        {"no such program",
         {"--audition", "Nope", "A01"},
         2,
         "quorvane-convert: --program: no program named \"Nope\" in this expansion (--plan lists them)."},
        {"empty pad",
         {"--audition", "Funk Kit", "A05"},
         2,
         "quorvane-convert: --audition: Funk Kit has no sample on pad A05."},
        {"output parent",
         {dir.path().string(), "--audition", "Funk Kit", "A01"},
         2,
         "quorvane-convert: --audition writes one WAV file: name it with --out, not OUTPUT_PARENT."},
        {"--out alone",
         {dir.path().string(), "--out", "x.wav"},
         2,
         "quorvane-convert: --out: only with --audition PROGRAM PAD."},
        {"--source alone", {"--plan", "--source"}, 2, "quorvane-convert: --source: only with --audition PROGRAM PAD."},
        {"with --plan",
         {"--plan", "--audition", "Funk Kit", "A01"},
         2,
         "quorvane-convert: --plan: not with --audition."},
        // Programs and pads the plan does not convert fail with the plan's reason.
        {"missing sample", {"--audition", "Funk Kit", "A04"}, 1, "Funk Kit: A04 \u00B7 Gone: "},
        {"beyond the MPC 500's pads",
         {"--audition", "Funk Kit", "D02", "--model", "500"},
         1,
         "Funk Kit: D02 \u00B7 Kick: "},
        {"program without samples", {"--audition", "Broken", "A01"}, 1, "Broken: "},
        {"--out in a folder that does not exist",
         {"--audition", "Funk Kit", "A01", "--out", "missing/dir/x.wav"},
         1,
         "Cannot write \u201Cmissing/dir/x.wav\u201D: there is no folder \u201Cmissing/dir\u201D.\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> arguments = {root, "--quiet"};
        arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
        const Finished finished = runConvert(arguments, std::nullopt, dir.path());
        EXPECT_EQ(finished.exitCode, c.exitCode) << finished.err;
        EXPECT_TRUE(finished.err.starts_with(c.message)) << finished.err;
        EXPECT_EQ(finished.out, "");
    }
    EXPECT_TRUE(std::none_of(fs::directory_iterator(dir.path()), fs::directory_iterator(),
                             [](const fs::directory_entry& entry) { return entry.path().extension() == ".wav"; }));
}

// The WAV file appears whole under its name or not at all: a drive that fills up, or a name
// taken meanwhile, leaves the folder as it was, so that trying again is not refused.
TEST(AuditionFile, isWrittenWholeOrNotAtAll) {
    const Bytes wav(5000, 0x5A);
    struct Case {
        const char* name;
        bool taken;           // the name holds a file of someone else's
        long sizeLimit;       // the largest file the process may write, 0 for none
        std::string message;  // "" when the file is written
    };
    const Case cases[] = {
        {"a new name", false, 0, ""},
        {"a name taken", true, 0, "/x.wav already exists; choose another file with --out."},
        {"a drive that fills up", false, 1000, "Cannot write \u201Cx.wav\u201D: File too large."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        if (c.taken) writeFile(dir / "x.wav", "theirs");
        const auto before = test::snapshot(dir.path());
        // Written in a child process, whose file size limit stands in for a full drive.
        int pipe[2];
        ASSERT_EQ(::pipe(pipe), 0);
        const pid_t child = ::fork();
        if (child == 0) {
            ::close(pipe[0]);
            std::signal(SIGXFSZ, SIG_IGN);
            if (c.sizeLimit > 0) {
                const rlimit limit{static_cast<rlim_t>(c.sizeLimit), static_cast<rlim_t>(c.sizeLimit)};
                ::setrlimit(RLIMIT_FSIZE, &limit);
            }
            std::string message;
            try {
                Cli::writeWhole(dir / "x.wav", wav);
            } catch (const std::exception& error) {
                message = messageOf(error);
            }
            (void)!::write(pipe[1], message.data(), message.size());
            ::_exit(0);
        }
        ::close(pipe[1]);
        std::string message;
        char buffer[512];
        for (ssize_t n; (n = ::read(pipe[0], buffer, sizeof buffer)) > 0;)
            message.append(buffer, static_cast<std::size_t>(n));
        ::close(pipe[0]);
        ::waitpid(child, nullptr, 0);
        if (c.message.empty()) {
            EXPECT_EQ(message, "");
            EXPECT_EQ(readFile(dir / "x.wav"), wav);
            EXPECT_EQ(test::entryNames(dir.path()), std::set<std::string>{"x.wav"});
        } else {
            EXPECT_TRUE(message.ends_with(c.message)) << message;
            EXPECT_EQ(test::snapshot(dir.path()), before);
        }
    }
}

}  // namespace
}  // namespace quorvane
