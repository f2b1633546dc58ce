// Scanning on a pool of several threads gives what scanning on one thread gives: the same Expansion,
// field for field and in order, and the same progress texts, also when the user cancels, when a
// WAV file disappears while it is hashed, and when one shrinks while it is read.

#include "core/Digest.h"
#include "core/Files.h"
#include "core/WorkerPool.h"
#include "support/Kit.h"
#include "support/Support.h"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <zlib.h>
#include <nlohmann/json.hpp>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <random>
#include <set>
#include <span>
#include <thread>
#include <variant>

namespace quorvane {
namespace {

namespace fs = std::filesystem;
using namespace test::kit;
using test::TempDir;
using test::writeFile;
using Json = nlohmann::json;

// What one scan gave: its Expansion or its error message, and the progress texts it reported.
struct Outcome {
    std::variant<Expansion, std::string> result;
    std::vector<std::string> progress;

    bool operator==(const Outcome&) const = default;
};

// Counts the digests started and ended, to show that none is left running once a scan returns.
struct DigestCount {
    std::atomic<int> started{0};
    std::atomic<int> ended{0};
};

// What a test adds to a scan: a cancel query, a digest count, and hooks before each digest (on the
// pool's threads) and on each progress text (on the scanning thread).
struct Hooks {
    Cancelled cancel;
    DigestCount* count = nullptr;
    std::function<void(const fs::path&)> beforeDigest;
    std::function<void(const std::string&)> onProgress;
};

Outcome scanOn(unsigned threads, const fs::path& root, Hooks hooks = {}) {
    WorkerPool pool(threads);
    DigestCount* count = hooks.count;
    const auto digester = [count, before = hooks.beforeDigest](const fs::path& url, const Cancelled& stop) {
        if (count) ++count->started;
        struct End {
            DigestCount* count;
            ~End() {
                if (count) ++count->ended;
            }
        } end{count};
        if (before) before(url);
        return digestFile(url, stop);
    };
    ExpansionReader reader(hooks.cancel, pool, digester);
    Outcome outcome;
    try {
        outcome.result = reader.scan(root, [&](const ScanStep& step) {
            outcome.progress.push_back(step.text);
            if (hooks.onProgress) hooks.onProgress(step.text);
        });
    } catch (const std::exception& error) {
        outcome.result = std::string(error.what());
    }
    if (count) {
        EXPECT_EQ(count->started, count->ended) << "a digest outlived the scan";
    }
    return outcome;
}

const Expansion& expansionOf(const Outcome& outcome) { return std::get<Expansion>(outcome.result); }

// An expansion with what the readers meet in the wild, shared by many programs: WAVs of every
// accepted kind (some with extra chunks, some float of several 64 KiB blocks), faulty WAVs, names
// that are ambiguous, missing or only found through a stored path, XTD programs with their
// track-data folder, and programs that fail as a whole.
void makeMixedExpansion(const fs::path& root, int programs = 40) {
    std::mt19937 random(20261216);
    writeFile(root / "Expansion.xml", "<expansion><title>Mixed</title><img>cover.png</img></expansion>");
    writeFile(root / "cover.png", "not really an image");
    constexpr int waves = 60;
    const auto waveName = [](int i) { return fmt::format("W{:02d}", i); };
    for (int i = 0; i < waves; ++i) {
        const bool isFloat = i % 9 == 4;
        const std::uint16_t bits = isFloat ? 32 : i % 3 == 1 ? 24 : i % 7 == 5 ? 32 : 16;
        const std::uint16_t channels = i % 2 == 0 ? 2 : 1;
        const std::uint32_t rate =
            std::array<std::uint32_t, 4>{44100, 48000, 22050, 96000}[static_cast<std::size_t>(i % 4)];
        const std::size_t block = channels * bits / 8u;
        // Float files of several cancel strides; others from a few hundred bytes to a few hundred KB.
        const std::size_t frames = isFloat ? 200000 / block : 100 + static_cast<std::size_t>(random() % 60000) / block;
        const fs::path folder = root / "Samples" / fmt::format("G{}", i % 4);
        writeBytes(folder / (waveName(i) + (i % 11 == 3 ? ".WAV" : ".wav")),
                   noiseWav(rate, channels, bits, isFloat, frames, static_cast<unsigned>(i), i % 5 == 2));
    }
    // Faults and lookups: a text file named .wav, a NaN float, a truncated RIFF, a name in two folders.
    writeFile(root / "Samples" / "Text.wav", "just text");
    writeBytes(root / "Samples" / "NaN.wav", floatWav(1000, std::numeric_limits<float>::quiet_NaN()));
    Bytes cut = silentWav(1000);
    cut.resize(cut.size() - 10);
    writeBytes(root / "Samples" / "Cut.wav", cut);
    writeBytes(root / "Samples" / "A" / "Twice.wav", silentWav(300));
    writeBytes(root / "Samples" / "B" / "Twice.wav", silentWav(400));
    writeBytes(root / "Near.wav", silentWav(500));
    writeBytes(root / "Elsewhere" / "Near.wav", silentWav(600));
    writeBytes(root / "Unused.wav", silentWav(700));

    const std::vector<std::string> oddNames = {"Text", "NaN", "Cut", "Twice", "Near", "Gone"};
    for (int p = 0; p < programs; ++p) {
        const int pads = 1 + static_cast<int>(random() % 16);
        if (p % 5 == 3) {
            // An XTD program; its track-data folder holds one sample of its own.
            const std::string stem = fmt::format("Track {:02d}", p);
            writeBytes(root / (stem + "_[TrackData]") / "Own.wav", silentWav(800 + p));
            Json instruments = Json::array();
            for (int pad = 1; pad <= pads; ++pad) {
                const int sample = static_cast<int>(random() % (waves + 2));
                const std::string name = sample == waves ? "Own" : sample == waves + 1 ? "Gone" : waveName(sample);
                instruments.push_back({{"layersv", Json::array({{{"sampleName", name}, {"active", true}}})},
                                       {"whichMuteGroup", pad % 3}});
            }
            Json notes = Json::object();
            for (int i = 0; i < 128; ++i) notes["value" + std::to_string(i)] = (i + 36) % 128;
            const Json track = {{"data",
                                 {{"transposition", 0},
                                  {"program",
                                   {{"type", 0},
                                    {"name", stem},
                                    {"padNoteMap", {{"noteForPad", notes}}},
                                    {"drum", {{"instruments", instruments}}}}}}}};
            writeBytes(root / (stem + ".xtd"), compress("SerialisableTrackData\n" + track.dump()));
            continue;
        }
        std::string body;
        for (int pad = 1; pad <= pads; ++pad) {
            const int pick = static_cast<int>(random() % 20);
            const int sample = static_cast<int>(random() % waves);
            std::string extra;
            std::string name = waveName(sample);
            if (pick == 0) {
                name = oddNames[random() % oddNames.size()];
            } else if (pick == 1) {
                // Only the stored path finds it: the name alone is missing.
                extra = fmt::format("<SampleFile>Samples\\G{}\\{}.wav</SampleFile>", sample % 4, waveName(sample));
                name.insert(0, "Renamed ");
            } else if (pick == 2) {
                extra =
                    "<SliceStart>5</SliceStart><SliceEnd>40</SliceEnd><SliceLoop>1</SliceLoop><SliceLoopStart>10</"
                    "SliceLoopStart>";
            }
            body +=
                instrument(std::to_string(pad), layer(name, extra), fmt::format("<MuteGroup>{}</MuteGroup>", pad % 5));
        }
        // One program fails as a whole on a range past its sample's end, one is not XML at all.
        if (p == 7) body += instrument("20", layer(waveName(1), "<SliceEnd>99999999</SliceEnd>"));
        const std::string text =
            p == 11 ? "<not xml" : xpm(body, fmt::format("<ProgramName>Kit-{}-Kit- Mixed {}</ProgramName>", p, p));
        writeFile(root / fmt::format("Kit {:02d}.xpm", p), text);
    }
}

TEST(ParallelScan, givesTheExpansionAndProgressOfAScanInTurn) {
    TempDir dir;
    makeMixedExpansion(dir / "Mixed");
    DigestCount count;
    const Outcome inTurn = scanOn(1, dir.path(), {.count = &count});
    const Expansion& expansion = expansionOf(inTurn);
    // The fixture reaches what it is meant to: every kind of outcome, every sound hashed.
    ASSERT_EQ(expansion.programs.size(), 40u);
    std::set<std::string> reasons;
    std::size_t sounds = 0, failed = 0;
    for (const Program& program : expansion.programs) {
        for (const Sound& sound : program.sounds) EXPECT_EQ(sound.wave.sourceHash, digestFile(sound.wave.url));
        for (const MissingSample& missing : program.missing) reasons.insert(missing.reason.substr(0, 12));
        sounds += program.sounds.size();
        failed += program.error ? 1 : 0;
    }
    EXPECT_GT(sounds, 150u);
    EXPECT_EQ(failed, 2u);
    EXPECT_EQ(reasons,
              (std::set<std::string>{"Ambiguous sa", "Float WAV co", "Missing WAV:", "Not a WAV: T", "Truncated RI"}));
    EXPECT_EQ(inTurn.progress.size(), 40u);
    const int digests = count.started;

    for (const unsigned threads : {2u, 3u, 8u}) {
        SCOPED_TRACE(threads);
        DigestCount parallel;
        EXPECT_EQ(scanOn(threads, dir.path(), {.count = &parallel}), inTurn);
        // Each WAV a program uses is hashed once; the one no program uses is never read.
        EXPECT_EQ(parallel.started, digests);
    }
}

// The programs handed on while the scan goes on are those the expansion ends with, digests and
// all, each once and in order, whether the digests are taken beside the reading or in turn.
TEST(ParallelScan, handsOnEveryProgramAsTheExpansionHoldsItWhileItReads) {
    TempDir dir;
    makeMixedExpansion(dir.path());
    for (const unsigned threads : {1u, 3u}) {
        SCOPED_TRACE(threads);
        WorkerPool pool(threads);
        ExpansionReader reader([] { return false; }, pool);
        int steps = 0;
        std::vector<Program> handed;
        // How many programs had been handed on when each program's step came.
        std::vector<std::size_t> atStep;
        const Expansion expansion = reader.scan(
            dir.path(),
            [&](const ScanStep&) {
                ++steps;
                atStep.push_back(handed.size());
            },
            [&](std::span<const Program> programs) {
                EXPECT_FALSE(programs.empty());
                handed.insert(handed.end(), programs.begin(), programs.end());
            });
        ASSERT_EQ(steps, 40);
        EXPECT_EQ(handed, expansion.programs);
        EXPECT_GT(atStep.back(), 0u) << "nothing was handed on before the last program was read";
        if (threads == 1) {
            // Read in turn, each program is handed on as soon as it is read.
            for (std::size_t i = 0; i < atStep.size(); ++i) EXPECT_EQ(atStep[i], i);
        }
    }
}

TEST(ParallelScan, givesTheSameResultWhereverTheUserCancels) {
    TempDir dir;
    makeMixedExpansion(dir.path(), 12);
    // Every cancellation point the scan passes, counted on one thread.
    int points = 0;
    scanOn(1, dir.path(), {.cancel = [&] {
               ++points;
               return false;
           }});
    ASSERT_GT(points, 50);
    std::set<std::string> endings;
    for (int at = 1; at <= points + 1; ++at) {
        SCOPED_TRACE(at);
        const auto cancelAt = [at, calls = 0]() mutable { return ++calls >= at; };
        const Outcome inTurn = scanOn(1, dir.path(), {.cancel = cancelAt});
        DigestCount count;
        EXPECT_EQ(scanOn(3, dir.path(), {.cancel = cancelAt, .count = &count}), inTurn);
        endings.insert(std::holds_alternative<std::string>(inTurn.result) ? std::get<std::string>(inTurn.result)
                                                                          : "done");
    }
    EXPECT_EQ(endings, (std::set<std::string>{"Cancelled.", "done"}));
}

TEST(ParallelScan, cancelledFromAnotherThreadEndsWithNoDigestRunning) {
    TempDir dir;
    makeMixedExpansion(dir.path());
    Cancellation cancellation;
    std::mutex mutex;
    std::condition_variable changed;
    bool reached = false, cancelled = false;
    DigestCount count;
    Outcome outcome;
    // The scanning thread reaches the third program, then waits until the user has cancelled.
    const auto third = [&](const std::string& text) {
        if (text.rfind("Reading 3 of", 0) != 0) return;
        std::unique_lock lock(mutex);
        reached = true;
        changed.notify_all();
        changed.wait(lock, [&] { return cancelled; });
    };
    std::thread scanning([&] {
        outcome = scanOn(2, dir.path(),
                         {.cancel = [&] { return cancellation.check(); }, .count = &count, .onProgress = third});
    });
    {
        std::unique_lock lock(mutex);
        changed.wait(lock, [&] { return reached; });
    }
    cancellation.cancel();
    {
        std::lock_guard lock(mutex);
        cancelled = true;
    }
    changed.notify_all();
    scanning.join();
    EXPECT_EQ(outcome.result, (std::variant<Expansion, std::string>{std::string("Cancelled.")}));
    EXPECT_EQ(outcome.progress.size(), 3u);
    EXPECT_EQ(count.started, count.ended);
}

TEST(ParallelScan, aWavDeletedWhileItIsHashedIsMissingWhereAScanInTurnPutsIt) {
    TempDir dir;
    makeMixedExpansion(dir.path());
    // W05 is used by several programs; it disappears as its digest starts, wherever that runs.
    const auto deleteW05 = [](const fs::path& url) {
        if (url.filename() == "W05.wav") fs::remove(url);
    };
    const auto restore = [&] {
        TempDir fresh;
        makeMixedExpansion(fresh.path());
        fs::copy_file(fresh / "Samples/G1/W05.wav", dir / "Samples/G1/W05.wav", fs::copy_options::overwrite_existing);
    };
    const Outcome inTurn = scanOn(1, dir.path(), {.beforeDigest = deleteW05});
    std::vector<std::string> reasons;
    for (const Program& program : expansionOf(inTurn).programs) {
        for (const MissingSample& missing : program.missing) {
            if (missing.name == "W05" || missing.name == "Renamed W05") reasons.push_back(missing.reason);
        }
    }
    ASSERT_FALSE(reasons.empty());
    for (const std::string& reason : reasons) {
        EXPECT_NE(reason.find("No such file or directory"), std::string::npos) << reason;
    }
    for (const unsigned threads : {2u, 4u}) {
        SCOPED_TRACE(threads);
        restore();
        DigestCount count;
        EXPECT_EQ(scanOn(threads, dir.path(), {.count = &count, .beforeDigest = deleteW05}), inTurn);
    }
}

TEST(ParallelScan, aWavThatShrinksWhileItIsReadIsMissingNotACrash) {
    TempDir dir;
    // A float file of four cancel strides: the WAV reader asks to stop before each, and the
    // second question cuts the file short, while its audio is being read.
    const fs::path wav = dir / "Long.wav";
    const Bytes whole = floatWav(65536, 0.5f);
    writeFile(dir / "A.xpm", xpm(instrument("1", layer("Long")) + instrument("2", layer("Kick"))));
    writeBytes(dir / "Kick.wav", silentWav(100));
    for (const unsigned threads : {1u, 2u}) {
        SCOPED_TRACE(threads);
        writeBytes(wav, whole);
        int calls = -1;
        const auto cut = [&] {
            // Counted from the program's progress text on: 1 the file, 2 on its audio blocks.
            if (calls >= 0 && ++calls == 3) fs::resize_file(wav, 70000);
            return false;
        };
        const Outcome outcome =
            scanOn(threads, dir.path(), {.cancel = cut, .onProgress = [&](const std::string&) { calls = 0; }});
        const Program& program = expansionOf(outcome).programs.at(0);
        EXPECT_EQ(describe(program.missing), Lines{"1 Long: Truncated WAV chunk."});
        EXPECT_EQ(program.sounds.size(), 1u);
    }
}

TEST(ParallelScan, givesTheResultOfAScanInTurnForRealPrograms) {
    TempDir dir;
    const fs::path root = dir / "Corpus";
    for (const char* program : {"ol_dsp/Oscar.xpm", "akai-akp-python/Japanese drums.xpm",
                                "akai-akp-python/EmptyDrumProgram.xpm", "XPM-version-2/Bass Drum Roll.xpm"}) {
        REQUIRE_CORPUS(source, program);
        fs::create_directories(root);
        fs::copy_file(source, root / source.filename());
    }
    REQUIRE_CORPUS(oscar, "ol_dsp/Oscar.WAV");
    fs::copy_file(oscar, root / oscar.filename());
    // A WAV of its own for every sample the programs name and the folder lacks.
    const Expansion bare = expansionOf(scanOn(1, root));
    int made = 0;
    for (const Program& program : bare.programs) {
        for (const MissingSample& missing : program.missing) {
            const std::string prefix = "Missing WAV: ";
            if (missing.reason.rfind(prefix, 0) != 0 || missing.name.find('/') != std::string::npos) continue;
            const fs::path file = root / "Samples" / (missing.name + ".wav");
            if (fs::exists(file)) continue;
            ++made;
            writeBytes(file,
                       silentWav(1000 + 37 * made, made % 2 ? 48000 : 44100, static_cast<std::uint16_t>(1 + made % 2)));
        }
    }
    ASSERT_GT(made, 5);
    const Outcome inTurn = scanOn(1, root);
    std::size_t sounds = 0;
    for (const Program& program : expansionOf(inTurn).programs) sounds += program.sounds.size();
    EXPECT_GE(sounds, 16u);
    for (const unsigned threads : {2u, 4u}) {
        SCOPED_TRACE(threads);
        EXPECT_EQ(scanOn(threads, root), inTurn);
    }
}

}  // namespace
}  // namespace quorvane
