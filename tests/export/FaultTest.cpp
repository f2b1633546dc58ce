// Faults forced through the export's file layer and its cancellation poll: the n-th write fails,
// the n-th read-back differs, the rename fails, a name is taken, the user cancels at the n-th
// poll. For every n the output parent must be exactly what it was before, and the message the
// one the user is owed.

#include "core/Failure.h"
#include "core/Files.h"
#include "core/WorkerPool.h"
#include "export/Exporter.h"
#include "export/Settings.h"
#include "export/Staging.h"
#include "formats/Snd.h"
#include "formats/Wav1000.h"
#include "support/Kit.h"
#include "support/Support.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <regex>
#include <set>
#include <system_error>
#include <utility>

namespace quorvane {
namespace {

namespace fs = std::filesystem;
using namespace test::kit;
using test::TempDir;

const std::string driverCancelled = "Cancelled. No incomplete export was kept.";
const std::string writerCancelled = "Cancelled.";

// The path of an open folder, for planting files beside the export's own.
fs::path pathOf(const Exporter::Descriptor& folder) {
    return fs::read_symlink("/proc/self/fd/" + std::to_string(folder.get()));
}

// The real file system with faults on request, recording every write and rename.
class FaultyFiles : public Exporter::FileLayer {
public:
    std::size_t failWriteAt = 0;    // the n-th write stops half-way with "no space left"
    std::size_t corruptReadAt = 0;  // the n-th read-back returns one byte changed
    std::size_t takenWriteAt = 0;   // a file appears at the n-th write's name just before it
    bool failRename = false;
    bool renameTargetTaken = false;  // a folder appears at the final name just before the first rename
    bool stagingTaken = false;       // a file appears at the staging folder's name before it is made
    std::vector<std::string>* events = nullptr;
    std::vector<std::string> written;
    std::size_t reads = 0;

    void makeFolder(const Exporter::Descriptor& parent, const std::string& name) override {
        if (stagingTaken && name.starts_with(".mpc-export-")) test::writeFile(pathOf(parent) / name, "intruder");
        FileLayer::makeFolder(parent, name);
    }
    Exporter::Descriptor writeNew(const Exporter::Descriptor& folder, const std::string& name,
                                  std::span<const std::uint8_t> bytes) override {
        return write(folder, name, [&](bool half) {
            return FileLayer::writeNew(folder, name, half ? bytes.first(bytes.size() / 2) : bytes);
        });
    }
    Exporter::Descriptor writeNewFilled(const Exporter::Descriptor& folder, const std::string& name, std::uint64_t size,
                                        const Fill& fill) override {
        return write(folder, name,
                     [&](bool half) { return FileLayer::writeNewFilled(folder, name, half ? size / 2 : size, fill); });
    }
    // Records one write, made by write(half): the whole file, or its first half before the disk
    // is full.
    template <typename Write>
    Exporter::Descriptor write(const Exporter::Descriptor& folder, const std::string& name, Write&& make) {
        written.push_back(name);
        if (events) events->push_back("write " + name);
        if (written.size() == takenWriteAt) test::writeFile(pathOf(folder) / name, "intruder");
        if (written.size() == failWriteAt) {
            make(true);
            throw std::system_error(ENOSPC, std::generic_category());
        }
        return make(false);
    }
    void readPieces(const Exporter::Descriptor& file,
                    const std::function<void(std::span<const std::uint8_t>)>& consume) override {
        ++reads;
        if (reads != corruptReadAt) return FileLayer::readPieces(file, consume);
        bool first = true;
        FileLayer::readPieces(file, [&](std::span<const std::uint8_t> piece) {
            if (!first || piece.empty()) return consume(piece);
            first = false;
            Bytes changed(piece.begin(), piece.end());
            changed[changed.size() / 2] ^= 0x40;
            consume(changed);
        });
    }
    void rename(const Exporter::Descriptor& parent, const std::string& from, const std::string& to,
                bool replaceNothing) override {
        if (events) events->push_back("rename");
        if (failRename) throw std::system_error(EXDEV, std::generic_category());
        if (std::exchange(renameTargetTaken, false)) test::writeFile(pathOf(parent) / to / "theirs.txt", "theirs");
        FileLayer::rename(parent, from, to, replaceNothing);
    }
};

// One expansion, its plan for one target, and an output parent that already holds something.
struct Staged {
    TempDir dir;
    Options options;
    Expansion expansion;
    std::vector<Planned> planned;
    std::map<std::string, std::string> before;

    Staged(const Options& chosen, bool oneProgram) : options(chosen) {
        testKit(dir / "Kit");
        writeFile(dir / "out/notes.txt", "mine");
        fs::create_directories(dir / "out/Older");
        expansion = scan(dir / "Kit");
        planned = planAll(expansion, options);
        if (oneProgram) planned.erase(planned.begin());
        before = test::snapshot(parent());
    }
    fs::path parent() const { return dir / "out"; }
    static void writeFile(const fs::path& path, const std::string& text) { test::writeFile(path, text); }

    // Renders on a pool of `threads` threads; one renders every file on the calling thread.
    fs::path run(FaultyFiles& files, const Cancelled& cancelled, unsigned threads,
                 std::vector<std::string>* events = nullptr) {
        files.events = events;
        WorkerPool pool(threads);
        return Exporter::exportPrograms(planned, expansion, options, parent(), cancelled,
                                        [events](double, const std::string&) {
                                            if (events) events->push_back("progress");
                                        },
                                        {.files = &files, .pool = &pool});
    }
};

// Which message a cancellation seen at each poll of an export gives, read off the order of
// events of a complete export: the driver and save() poll right before a progress report or a
// write, or between writes; polls after a progress report that lead on to another poll belong
// to a sample writer or the disk code, which say "Cancelled." themselves.
std::vector<std::string> messagesByPoll(const std::vector<std::string>& events) {
    std::vector<std::string> messages;
    bool rendering = false;
    for (std::size_t i = 0; i < events.size(); ++i) {
        if (events[i] == "progress") rendering = true;
        if (events[i].starts_with("write")) rendering = false;
        if (events[i] != "poll") continue;
        const bool inWriter = rendering && i + 1 < events.size() && events[i + 1] == "poll";
        messages.push_back(inWriter ? writerCancelled : driverCancelled);
    }
    return messages;
}

struct Target {
    const char* name;
    Options options;
    bool oneProgram;
};

const Target faultTargets[] = {
    {"classic FILES", options("classic"), false},
    {"MPC 1000 FILES", options("1000", "FILES", false, "1.44 MB", true), false},
    {"classic HFE", options("classic", "HFE", true), true},
    // Two programs: the second one's samples are taken and its image built while the first one's
    // image is saved.
    {"classic HFE, two programs", options("classic", "HFE", true), false},
};

TEST(ExportFaults, cancellingAtEveryPollKeepsTheParentAndSaysWhoStopped) {
    for (const Target& target : faultTargets) {
        SCOPED_TRACE(target.name);
        Staged setup(target.options, target.oneProgram);
        std::vector<std::string> events;
        {
            FaultyFiles files;
            const fs::path done = setup.run(
                files,
                [&] {
                    events.push_back("poll");
                    return false;
                },
                1, &events);
            fs::remove_all(done);
        }
        const std::vector<std::string> messages = messagesByPoll(events);
        ASSERT_GT(messages.size(), 10u);
        EXPECT_NE(std::count(messages.begin(), messages.end(), writerCancelled), 0);
        for (std::size_t n = 1; n <= messages.size(); ++n) {
            SCOPED_TRACE("cancelled at poll " + std::to_string(n));
            std::size_t polls = 0;
            FaultyFiles files;
            EXPECT_FAILURE(setup.run(
                               files, [&] { return ++polls >= n; }, 1),
                           messages[n - 1]);
            EXPECT_EQ(polls, n) << "the export went on polling after it was cancelled";
            ASSERT_EQ(test::snapshot(setup.parent()), setup.before);
        }
    }
}

TEST(ExportFaults, cancellingWhileRenderingAheadKeepsTheParent) {
    for (const Target& target : faultTargets) {
        SCOPED_TRACE(target.name);
        Staged setup(target.options, target.oneProgram);
        for (std::size_t n = 1; n <= 60; n += 3) {
            SCOPED_TRACE("cancelled at poll " + std::to_string(n));
            std::atomic<std::size_t> polls = 0;
            FaultyFiles files;
            try {
                setup.run(
                    files, [&] { return ++polls >= n; }, 3);
                ADD_FAILURE() << "not cancelled";
            } catch (const Failure& failure) {
                EXPECT_TRUE(failure.message == driverCancelled || failure.message == writerCancelled)
                    << failure.message;
            }
            ASSERT_EQ(test::snapshot(setup.parent()), setup.before);
        }
    }
}

TEST(ExportFaults, aFailingWriteOrReadBackLeavesNothing) {
    for (const Target& target : faultTargets) {
        SCOPED_TRACE(target.name);
        Staged setup(target.options, target.oneProgram);
        std::vector<std::string> names;
        {
            FaultyFiles files;
            fs::remove_all(setup.run(files, {}, 1));
            names = files.written;
        }
        ASSERT_GE(names.size(), 3u);
        for (const unsigned threads : {1u, 3u}) {
            for (std::size_t n = 1; n <= names.size(); ++n) {
                SCOPED_TRACE(names[n - 1] + " with threads " + std::to_string(threads));
                {
                    FaultyFiles files;
                    files.failWriteAt = n;
                    EXPECT_FAILURE(setup.run(files, {}, threads), "Cannot write the export in \u201C" +
                                                                      setup.parent().string() +
                                                                      "\u201D: No space left on device.");
                    ASSERT_EQ(test::snapshot(setup.parent()), setup.before);
                }
                {
                    FaultyFiles files;
                    files.corruptReadAt = n;
                    EXPECT_FAILURE(setup.run(files, {}, threads),
                                   "Read-back verification failed: " + names[n - 1] + "\n" + Exporter::readBackAdvice);
                    ASSERT_EQ(test::snapshot(setup.parent()), setup.before);
                }
                {
                    FaultyFiles files;
                    files.takenWriteAt = n;
                    EXPECT_FAILURE(setup.run(files, {}, threads), "Cannot write the export in \u201C" +
                                                                      setup.parent().string() + "\u201D: File exists.");
                    ASSERT_EQ(test::snapshot(setup.parent()), setup.before);
                }
            }
        }
    }
}

TEST(ExportFaults, theFinalRenameNeverReplacesAndAFailedOneLeavesNothing) {
    Staged setup(options("classic"), false);
    {
        FaultyFiles files;
        files.failRename = true;
        EXPECT_FAILURE(setup.run(files, {}, 3), "Cannot finish the export in \u201C" + setup.parent().string() +
                                                    "\u201D: Invalid cross-device link.");
        EXPECT_EQ(test::snapshot(setup.parent()), setup.before);
    }
    {
        // A folder that appears under the final name meanwhile is theirs: kept as it is, and the
        // export takes the suffixed name instead.
        FaultyFiles files;
        files.renameTargetTaken = true;
        const fs::path done = setup.run(files, {}, 3);
        EXPECT_TRUE(std::regex_match(done.filename().string(), std::regex("Test-Kit-[0-9]{8}-[0-9]{6}-[0-9A-F]{6}")))
            << done;
        auto expected = setup.before;
        expected["Test-Kit"] = "<folder>";
        expected["Test-Kit/theirs.txt"] = "theirs";
        auto after = test::snapshot(setup.parent());
        EXPECT_EQ(after[done.filename().string() + "/Test-Kit-Report.txt"].empty(), false);
        std::erase_if(after, [&](const auto& entry) { return entry.first.starts_with(done.filename().string()); });
        EXPECT_EQ(after, expected);
        fs::remove_all(setup.parent() / "Test-Kit");
        fs::remove_all(done);
    }
    {
        // Something of the staging folder's name is not ours to remove.
        FaultyFiles files;
        files.stagingTaken = true;
        EXPECT_FAILURE(setup.run(files, {}, 3),
                       "Cannot create the export in \u201C" + setup.parent().string() + "\u201D: File exists.");
        std::set<std::string> added;
        for (const auto& [name, contents] : test::snapshot(setup.parent())) {
            if (!setup.before.contains(name)) added.insert(fmt::format("{}={}", name, contents));
        }
        ASSERT_EQ(added.size(), 1u);
        EXPECT_TRUE(added.begin()->starts_with(".mpc-export-")) << *added.begin();
        EXPECT_TRUE(added.begin()->ends_with("=intruder")) << *added.begin();
    }
}

// A source truncated by another program while the export renders it: the export works on the
// bytes it read (a mapped source would raise SIGBUS here and end the process).
TEST(ExportFaults, aSourceTruncatedWhileItIsRenderedCannotCrash) {
    for (const Target& target : {faultTargets[0], faultTargets[1]}) {
        SCOPED_TRACE(target.name);
        Staged setup(target.options, false);
        const Sound first = setup.planned[0].program.sounds.at(static_cast<std::size_t>(setup.planned[0].groups[0][0]));
        ASSERT_EQ(first.name, "Kick");  // no other pad plays it
        const bool wav = setup.options.usesWavProgram();
        const Bytes expected =
            wav ? Formats::wav1000(first, setup.options.mono) : Formats::snd(first, setup.options.mono, 0);
        std::vector<std::string> events;
        {
            FaultyFiles files;
            fs::remove_all(setup.run(
                files,
                [&] {
                    events.push_back("poll");
                    return false;
                },
                1, &events));
        }
        const std::vector<std::string> messages = messagesByPoll(events);
        const auto firstInWriter =
            static_cast<std::size_t>(std::find(messages.begin(), messages.end(), writerCancelled) - messages.begin());
        ASSERT_LT(firstInWriter, messages.size());
        std::size_t polls = 0;
        FaultyFiles files;
        const fs::path done = setup.run(
            files,
            [&] {
                if (++polls == firstInWriter + 1) fs::resize_file(first.wave.url, 44);
                return false;
            },
            1);
        EXPECT_EQ(fs::file_size(first.wave.url), 44u);
        EXPECT_EQ(readFile(done / (first.output + (wav ? ".WAV" : ".SND"))), expected);
        fs::remove_all(done);
        // Read again later, the truncated source is a changed one.
        FaultyFiles again;
        EXPECT_FAILURE(setup.run(again, {}, 3), "Source changed. Choose the expansion folder again.");
        EXPECT_EQ(test::snapshot(setup.parent()), setup.before);
    }
}

// A program file that shrinks as the export reads it is a changed program, never a crash.
TEST(ExportFaults, aProgramShrinkingAsItIsReadIsAChangedProgram) {
    struct Shrinking : FaultyFiles {
        Bytes read(const fs::path& path) override {
            fs::resize_file(path, fs::file_size(path) / 3);
            return FaultyFiles::read(path);
        }
    };
    Staged setup(options("classic"), false);
    Shrinking files;
    EXPECT_FAILURE(setup.run(files, {}, 3), "Program source changed. Scan the expansion again.");
    EXPECT_EQ(test::snapshot(setup.parent()), setup.before);
}

}  // namespace
}  // namespace quorvane
