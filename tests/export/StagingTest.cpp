// The way an export reaches the drive, recorded call by call through its file layer: each file
// flushed, dropped from the cache and read back; the folders flushed around the rename; the
// rename without replacing on file systems that refuse the flag for it; leftovers of killed
// exports removed while a live export's staging folder stays; and the sentences of its errors.

#include "core/Failure.h"
#include "core/Files.h"
#include "core/WorkerPool.h"
#include "export/Exporter.h"
#include "export/FolderName.h"
#include "export/Settings.h"
#include "export/Staging.h"
#include "support/Kit.h"
#include "support/Support.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <regex>
#include <set>
#include <system_error>
#include <thread>

namespace quorvane {
namespace {

namespace fs = std::filesystem;
using Exporter::Descriptor;
using namespace test::kit;
using test::TempDir;

// The real file system, recording its calls by the names of what they act on ("staging" for the
// staging folder, "parent" for the output parent). `fault` runs before each recorded call and
// may throw or change the folder to stage a race.
class Recording : public Exporter::FileLayer {
public:
    std::vector<std::string> events;
    std::function<void(const std::string& event)> fault;
    long limit = 0;  // the file name limit to state, 0 for the system's

    static std::string shown(const std::string& name) { return name.starts_with(".mpc-export-") ? "staging" : name; }

    Descriptor openFolder(const fs::path& path) override { return named(FileLayer::openFolder(path), "parent"); }
    Descriptor openFolder(const Descriptor& parent, const std::string& name) override {
        return named(FileLayer::openFolder(parent, name), shown(name));
    }
    long nameMax(const Descriptor& folder) override { return limit != 0 ? limit : FileLayer::nameMax(folder); }
    void makeFolder(const Descriptor& parent, const std::string& name) override {
        record("mkdir " + shown(name));
        FileLayer::makeFolder(parent, name);
    }
    void removeFolder(const Descriptor& parent, const std::string& name) override {
        record("rmdir " + shown(name));
        FileLayer::removeFolder(parent, name);
    }
    Descriptor writeNew(const Descriptor& folder, const std::string& name,
                        std::span<const std::uint8_t> bytes) override {
        record("write " + name);
        return named(FileLayer::writeNew(folder, name, bytes), name);
    }
    Descriptor writeNewFilled(const Descriptor& folder, const std::string& name, std::uint64_t size,
                              const Fill& fill) override {
        record("write " + name);
        return named(FileLayer::writeNewFilled(folder, name, size, fill), name);
    }
    void flush(const Descriptor& what) override {
        record("flush " + names_[what.get()]);
        FileLayer::flush(what);
    }
    void dropCache(const Descriptor& file) override {
        record("drop " + names_[file.get()]);
        FileLayer::dropCache(file);
    }
    void readPieces(const Descriptor& file,
                    const std::function<void(std::span<const std::uint8_t>)>& consume) override {
        record("read " + names_[file.get()]);
        FileLayer::readPieces(file, consume);
    }
    void rename(const Descriptor& parent, const std::string& from, const std::string& to,
                bool replaceNothing) override {
        record((replaceNothing ? "rename-noreplace " : "rename ") + shown(from) + " " + shown(to));
        FileLayer::rename(parent, from, to, replaceNothing);
    }

private:
    void record(const std::string& event) {
        events.push_back(event);
        if (fault) fault(event);
    }
    Descriptor named(Descriptor descriptor, const std::string& name) {
        names_[descriptor.get()] = name;
        return descriptor;
    }
    std::map<int, std::string> names_;
};

[[noreturn]] void fail(int error) { throw std::system_error(error, std::generic_category()); }

// One small expansion and an output parent that already holds something.
struct Drive {
    TempDir dir;
    Options options;
    Expansion expansion;
    std::vector<Planned> planned;
    std::map<std::string, std::string> before;

    explicit Drive(const Options& chosen, const std::string& title = "Test Kit") : options(chosen) {
        testKit(dir / "Kit", title);
        test::writeFile(dir / "out/notes.txt", "mine");
        expansion = scan(dir / "Kit");
        planned = planAll(expansion, options);
        before = test::snapshot(parent());
    }
    fs::path parent() const { return dir / "out"; }
    std::string sentence(const std::string& step, const std::string& reason) const {
        return "Cannot " + step + " the export in \u201C" + parent().string() + "\u201D: " + reason + ".";
    }
    // Renders on the calling thread, so the calls come in one order.
    fs::path run(Exporter::FileLayer& files, std::vector<std::string>* events = nullptr) {
        WorkerPool serial(1);
        return Exporter::exportPrograms(planned, expansion, options, parent(), {},
                                        [events](double fraction, const std::string& text) {
                                            if (events && text.starts_with("Created"))
                                                events->push_back(fraction == 1.0 ? "created" : "created early");
                                        },
                                        {.files = &files, .pool = &serial});
    }
    // What the export added to the parent, by relative path.
    std::map<std::string, std::string> added() const {
        auto now = test::snapshot(parent());
        std::erase_if(now, [&](const auto& entry) { return before.contains(entry.first); });
        return now;
    }
};

// Only the calls that put data on the medium and the moment "Created" is reported.
std::vector<std::string> durability(const std::vector<std::string>& events) {
    std::vector<std::string> kept;
    for (const std::string& event : events) {
        for (const char* kind : {"write ", "flush ", "drop ", "read ", "rename", "mkdir", "created"}) {
            if (event.starts_with(kind) && event != "mkdir staging") {
                kept.push_back(event);
                break;
            }
        }
    }
    return kept;
}

TEST(ExportDurability, flushesDropsAndReadsBackEveryFileThenFlushesAroundTheRename) {
    for (const Options& chosen : {options("classic"), options("classic", "HFE"), options("1000")}) {
        SCOPED_TRACE(chosen.model + " " + chosen.format());
        Drive setup(chosen);
        Recording files;
        const fs::path done = setup.run(files, &files.events);
        const std::vector<std::string> steps = durability(files.events);
        ASSERT_GE(steps.size(), 16u);
        // Each file in turn, in the export's order: written, flushed, dropped, read back.
        std::set<std::string> saved;
        const std::size_t fileSteps = steps.size() - 4;
        ASSERT_EQ(fileSteps % 4, 0u);
        for (std::size_t i = 0; i < fileSteps; i += 4) {
            const std::string name = steps[i].substr(std::string("write ").size());
            EXPECT_EQ(std::vector<std::string>(steps.begin() + static_cast<std::ptrdiff_t>(i),
                                               steps.begin() + static_cast<std::ptrdiff_t>(i + 4)),
                      (std::vector<std::string>{"write " + name, "flush " + name, "drop " + name, "read " + name}));
            saved.insert(name);
        }
        std::set<std::string> inFolder;
        for (const auto& [name, contents] : test::snapshot(done)) inFolder.insert(name);
        EXPECT_EQ(saved, inFolder);
        // Then the folder, the rename and the parent, and only then "Created".
        EXPECT_EQ(std::vector<std::string>(steps.end() - 4, steps.end()),
                  (std::vector<std::string>{"flush staging", "rename-noreplace staging Test-Kit", "flush parent",
                                            "created"}));
    }
}

TEST(ExportDurability, goesOnWhereAFlushIsUnsupportedAndFailsOnAnError) {
    struct Case {
        std::string call;  // the recorded call that fails
        int error;
        std::string message;  // "" = the export completes
    };
    Drive setup(options("classic"));
    const Case cases[] = {
        {"flush KITO0001.PGM", EINVAL, ""},
        {"flush KITO0001.PGM", ENOSYS, ""},
        {"flush KITO0001.PGM", EOPNOTSUPP, ""},
        {"drop KITO0001.PGM", EINVAL, ""},
        {"drop KITO0001.PGM", ENOSYS, ""},
        {"drop KITO0001.PGM", EOPNOTSUPP, ""},
        {"flush staging", EINVAL, ""},
        {"flush parent", ENOSYS, ""},
        {"flush KITO0001.PGM", EIO, setup.sentence("write", "Input/output error")},
        {"read Test-Kit-Report.txt", EIO, setup.sentence("write", "Input/output error")},
        {"flush staging", EIO, setup.sentence("finish", "Input/output error")},
        {"flush parent", EIO, setup.sentence("finish", "Input/output error")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.call + " " + std::strerror(c.error));
        Recording files;
        std::size_t hits = 0;
        files.fault = [&](const std::string& event) {
            if (event == c.call && hits++ == 0) fail(c.error);
        };
        if (c.message.empty()) {
            const fs::path done = setup.run(files);
            EXPECT_EQ(done, setup.parent() / "Test-Kit");
            EXPECT_GT(test::snapshot(done).size(), 5u);
            fs::remove_all(done);
        } else {
            EXPECT_FAILURE(setup.run(files), c.message);
        }
        EXPECT_EQ(hits, 1u);
        EXPECT_EQ(test::snapshot(setup.parent()), setup.before);
    }
}

TEST(ExportDurability, renamesOverAnEmptyFolderOfItsOwnWhereTheFileSystemRefusesNoReplace) {
    Drive setup(options("classic"));
    std::map<std::string, std::string> reference;
    {
        Recording files;
        const fs::path done = setup.run(files);
        reference = test::snapshot(done);
        fs::remove_all(done);
    }
    // The kernel answers EEXIST for an existing target before the file system is asked.
    const auto refuseNoReplace = [&](const std::string& event, int error) {
        if (!event.starts_with("rename-noreplace ")) return;
        if (fs::exists(setup.parent() / event.substr(event.rfind(' ') + 1))) fail(EEXIST);
        fail(error);
    };
    const std::regex suffixed("Test-Kit-[0-9]{8}-[0-9]{6}-[0-9A-F]{6}");
    for (const int error : {EINVAL, ENOSYS, EOPNOTSUPP, ENOTSUP}) {
        SCOPED_TRACE(std::strerror(error));
        Recording files;
        files.fault = [&](const std::string& event) { refuseNoReplace(event, error); };
        const fs::path done = setup.run(files, &files.events);
        EXPECT_EQ(done, setup.parent() / "Test-Kit");
        EXPECT_EQ(test::snapshot(done), reference);
        const auto steps = durability(files.events);
        EXPECT_EQ(std::vector<std::string>(steps.end() - 6, steps.end()),
                  (std::vector<std::string>{"flush staging", "rename-noreplace staging Test-Kit", "mkdir Test-Kit",
                                            "rename staging Test-Kit", "flush parent", "created"}));
        fs::remove_all(done);
        EXPECT_EQ(test::snapshot(setup.parent()), setup.before);
    }
    {
        SCOPED_TRACE("the name taken between the listing and the placeholder");
        Recording files;
        files.fault = [&](const std::string& event) {
            if (event == "mkdir Test-Kit") test::writeFile(setup.parent() / "Test-Kit/theirs.txt", "theirs");
            refuseNoReplace(event, EINVAL);
        };
        const fs::path done = setup.run(files);
        EXPECT_TRUE(std::regex_match(done.filename().string(), suffixed)) << done;
        EXPECT_EQ(test::snapshot(done), reference);
        EXPECT_EQ(test::snapshot(setup.parent() / "Test-Kit"),
                  (std::map<std::string, std::string>{{"theirs.txt", "theirs"}}));
        fs::remove_all(done);
        fs::remove_all(setup.parent() / "Test-Kit");
    }
    {
        SCOPED_TRACE("a file put into the placeholder before the rename");
        Recording files;
        files.fault = [&](const std::string& event) {
            if (event == "rename staging Test-Kit") test::writeFile(setup.parent() / "Test-Kit/theirs.txt", "theirs");
            refuseNoReplace(event, EINVAL);
        };
        EXPECT_FAILURE(setup.run(files), setup.sentence("finish", "Directory not empty"));
        EXPECT_EQ(files.events.back(), "rmdir Test-Kit");
        EXPECT_EQ(setup.added(),
                  (std::map<std::string, std::string>{{"Test-Kit", "<folder>"}, {"Test-Kit/theirs.txt", "theirs"}}));
        fs::remove_all(setup.parent() / "Test-Kit");
    }
    {
        SCOPED_TRACE("a rename that fails over the placeholder");
        Recording files;
        files.fault = [&](const std::string& event) {
            if (event == "rename staging Test-Kit") fail(EIO);
            refuseNoReplace(event, EINVAL);
        };
        EXPECT_FAILURE(setup.run(files), setup.sentence("finish", "Input/output error"));
        EXPECT_EQ(test::snapshot(setup.parent()), setup.before);
    }
}

// Two exports started together choose the same name; the one that renames second takes the
// suffixed name instead of failing after all its work.
TEST(ExportDurability, takesTheSuffixedNameWhenTheFinalNameWasTakenMeanwhile) {
    Drive setup(options("1000"));
    Recording files;
    files.fault = [&](const std::string& event) {
        if (event == "rename-noreplace staging Test-Kit") fs::create_directories(setup.parent() / "Test-Kit");
    };
    const fs::path done = setup.run(files);
    EXPECT_TRUE(std::regex_match(done.filename().string(), std::regex("Test-Kit-[0-9]{8}-[0-9]{6}-[0-9A-F]{6}")))
        << done;
    EXPECT_TRUE(fs::is_regular_file(done / "Test-Kit-Report.json"));
    EXPECT_TRUE(fs::is_empty(setup.parent() / "Test-Kit"));
}

// Every step goes through the parent's descriptor: a parent renamed during the export holds the
// finished folder afterwards, and nothing is left anywhere else.
TEST(ExportDurability, followsAParentRenamedDuringTheExport) {
    Drive setup(options("classic"));
    Recording files;
    files.fault = [&](const std::string& event) {
        if (event == "write KITO0001.PGM") fs::rename(setup.parent(), setup.dir / "moved");
    };
    const fs::path done = setup.run(files);
    // Reported where it is, not where it was made.
    EXPECT_EQ(done, fs::canonical(setup.dir / "moved") / "Test-Kit");
    EXPECT_FALSE(fs::exists(setup.parent()));
    auto moved = test::snapshot(setup.dir / "moved");
    EXPECT_EQ(moved["Test-Kit"], "<folder>");
    EXPECT_EQ(moved["notes.txt"], "mine");
    EXPECT_GT(moved["Test-Kit/Test-Kit-Report.txt"].size(), 100u);
    for (const auto& [name, contents] : moved) EXPECT_FALSE(name.starts_with(".mpc-export-")) << name;
}

// The folder as it stands when the export ends, and not what the export wrote into it, decides:
// another program (a file manager, a sync or cleaning tool, `rm -rf` of the parent) that removes,
// replaces, changes or adds a file, or removes the parent, while files are written or before or
// just after the rename, fails the export with a sentence naming the parent, and nothing is kept.
TEST(ExportRaces, anotherProgramChangingTheFolderFailsTheExport) {
    Drive setup(options("classic"));
    const std::string placeholder = ".mpc-export-00000000-0000-0000-0000-000000000000";
    // The one folder the export is writing, under its staging or its final name.
    const auto exporting = [&] {
        for (const auto& entry : fs::directory_iterator(setup.parent())) {
            const std::string name = entry.path().filename().string();
            if ((name.starts_with(".mpc-export-") && name != placeholder) || name == "Test-Kit") return entry.path();
        }
        throw std::runtime_error("no export folder");
    };
    const auto removeAllInside = [&] {
        for (const auto& entry : fs::directory_iterator(exporting())) fs::remove_all(entry.path());
    };
    const auto replace = [&](const std::string& file, bool sameBytes) {
        const Bytes bytes = readFile(exporting() / file);
        fs::remove(exporting() / file);
        Bytes changed = bytes;
        if (!sameBytes) changed.pop_back();
        writeBytes(exporting() / file, changed);
    };
    const auto moveAway = [&] {
        fs::rename(exporting(), setup.dir / "elsewhere");
        fs::create_directory(setup.parent() / placeholder);
    };
    const auto removed = [&](const std::string& file) {
        return setup.sentence("finish",
                              "another program removed \u201C" + file + "\u201D during the export. Nothing was kept");
    };
    const std::string deleted = setup.sentence("finish", "the folder was deleted during the export. Nothing was kept");
    struct Case {
        const char* name;
        const char* when;  // the recorded call before which it happens
        std::function<void()> act;
        std::string message;
    };
    const Case cases[] = {
        {"a file removed", "flush staging", [&] { fs::remove(exporting() / "S0000101.SND"); }, removed("S0000101.SND")},
        {"everything inside removed", "flush staging", removeAllInside, removed("KITO0001.PGM")},
        {"a file replaced by the same bytes", "flush staging", [&] { replace("KITO0001.PGM", true); },
         setup.sentence(
             "finish",
             "another program replaced or changed \u201CKITO0001.PGM\u201D during the export. Nothing was kept")},
        {"a file cut short", "flush staging", [&] { fs::resize_file(exporting() / "Test-Kit-Report.txt", 10); },
         setup.sentence("finish",
                        "another program replaced or changed \u201CTest-Kit-Report.txt\u201D during the export. "
                        "Nothing was kept")},
        {"a file added", "flush staging", [&] { test::writeFile(exporting() / "desktop.ini", "x"); },
         setup.sentence("finish", "another program added \u201Cdesktop.ini\u201D during the export. Nothing was kept")},
        {"the folder moved away and another put in its place", "flush staging", moveAway,
         setup.sentence(
             "finish",
             "another program moved or removed the export\u2019s own folder during the export. Nothing was kept")},
        {"the parent removed with everything", "flush staging", [&] { fs::remove_all(setup.parent()); }, deleted},
        {"the parent removed while files are written", "write KITO0001.PGM", [&] { fs::remove_all(setup.parent()); },
         setup.sentence("write", "the folder was deleted during the export. Nothing was kept")},
        {"the export's own folder removed while files are written", "write KITO0001.PGM",
         [&] { fs::remove_all(exporting()); },
         setup.sentence(
             "write",
             "another program moved or removed the export\u2019s own folder during the export. Nothing was kept")},
        {"a file removed right after the rename", "flush parent", [&] { fs::remove(exporting() / "S0000101.SND"); },
         removed("S0000101.SND")},
        {"the parent removed right after the rename", "flush parent", [&] { fs::remove_all(setup.parent()); }, deleted},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(setup.dir / "elsewhere");
        if (!fs::exists(setup.parent())) test::writeFile(setup.parent() / "notes.txt", "mine");
        Recording files;
        files.fault = [&](const std::string& event) {
            if (event == c.when) c.act();
        };
        EXPECT_FAILURE(setup.run(files), c.message);
        if (fs::exists(setup.parent())) {
            auto after = test::snapshot(setup.parent());
            // What another program put in the export's place is theirs.
            std::erase_if(after, [&](const auto& entry) { return entry.first.starts_with(placeholder); });
            EXPECT_EQ(after, setup.before);
            fs::remove_all(setup.parent() / placeholder);
        }
        // The next case starts clean even where this one failed.
        fs::remove_all(setup.parent() / "Test-Kit");
        // A folder moved elsewhere is emptied where it went.
        if (fs::exists(setup.dir / "elsewhere")) {
            EXPECT_TRUE(fs::is_empty(setup.dir / "elsewhere"));
        }
    }
}

// A title too long for the drive's names is cut, before anything is rendered, so that the
// suffixed folder name and the report names all fit the limit the file system states.
TEST(ExportDurability, cutsALongTitleSoEveryNameFits) {
    std::string title;
    for (int i = 0; i < 90; ++i) title += "\u9F13";  // three bytes each
    for (const long limit : {0L, 64L}) {
        SCOPED_TRACE(limit);
        Drive setup(options("classic"), title);
        test::writeFile(setup.parent() / Exporter::fittedBase(Exporter::folderBase(title), limit ? limit : 255),
                        "taken");
        Recording files;
        files.limit = limit;
        const fs::path done = setup.run(files);
        const std::size_t room = static_cast<std::size_t>(limit ? limit : 255);
        const std::string name = done.filename().string();
        EXPECT_LE(name.size(), room) << name;
        EXPECT_GT(name.size(), room - 6) << name;
        const std::string base = name.substr(0, name.size() - 23);
        EXPECT_EQ(base.size() % 3, 0u) << "cut inside a character";
        EXPECT_TRUE(fs::is_regular_file(done / (base + "-Report.json")));
        EXPECT_TRUE(fs::is_regular_file(done / (base + "-Report.txt")));
    }
}

// Runs an export in a child process that stops at its first progress report and waits there
// until it is killed or released. Returns the child's id; `release` continues it.
struct ChildExport {
    pid_t pid = -1;
    int release = -1;

    explicit ChildExport(Drive& setup) {
        int ready[2], go[2];
        if (::pipe(ready) != 0 || ::pipe(go) != 0) throw std::runtime_error("pipe");
        pid = ::fork();
        if (pid == 0) {
            ::close(ready[0]);
            ::close(go[1]);
            bool first = true;
            WorkerPool serial(1);
            int status = 1;
            try {
                Exporter::exportPrograms(setup.planned, setup.expansion, setup.options, setup.parent(), {},
                                         [&](double, const std::string&) {
                                             if (!std::exchange(first, false)) return;
                                             char byte = 1;
                                             (void)!::write(ready[1], &byte, 1);
                                             (void)!::read(go[0], &byte, 1);
                                         },
                                         {.pool = &serial});
                status = 0;
            } catch (...) {
            }
            ::_exit(status);
        }
        ::close(ready[1]);
        ::close(go[0]);
        release = go[1];
        char byte = 0;
        EXPECT_EQ(::read(ready[0], &byte, 1), 1) << "the child export did not start";
        ::close(ready[0]);
    }
    // Lets the child finish; returns its exit status.
    int finish() {
        char byte = 1;
        (void)!::write(release, &byte, 1);
        ::close(release);
        int status = 0;
        ::waitpid(pid, &status, 0);
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    void kill() {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
        ::close(release);
    }
};

std::vector<std::string> stagingFolders(const fs::path& parent) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(parent)) {
        if (entry.path().filename().string().starts_with(".mpc-export-"))
            names.push_back(entry.path().filename().string());
    }
    return names;
}

TEST(ExportDurability, removesTheLeftoversOfKilledExportsButNotALiveOne) {
    Drive setup(options("classic"));
    {
        ChildExport killed(setup);
        killed.kill();
    }
    const std::vector<std::string> left = stagingFolders(setup.parent());
    ASSERT_EQ(left.size(), 1u);
    ASSERT_TRUE(fs::is_regular_file(setup.parent() / left[0] / "KITO0001.PGM"));
    // Not ours by its name: kept.
    fs::create_directories(setup.parent() / ".mpc-export-notes");
    // Changed a moment ago, so possibly an export's that is just starting: kept for now.
    const std::string fresh = ".mpc-export-00000000-0000-4000-8000-000000000000";
    fs::create_directories(setup.parent() / fresh);

    ChildExport live(setup);
    std::vector<std::string> staging = stagingFolders(setup.parent());
    std::erase(staging, left[0]);
    std::erase(staging, ".mpc-export-notes");
    std::erase(staging, fresh);
    ASSERT_EQ(staging.size(), 1u);
    const auto liveFiles = test::snapshot(setup.parent() / staging[0]);
    // Both look old: only the lock tells the live one from the leftover.
    const auto longAgo = fs::file_time_type::clock::now() - std::chrono::hours(2);
    for (const std::string& name : {left[0], staging[0]}) fs::last_write_time(setup.parent() / name, longAgo);

    Recording files;
    const fs::path done = setup.run(files);
    EXPECT_EQ(done, setup.parent() / "Test-Kit");
    EXPECT_FALSE(fs::exists(setup.parent() / left[0])) << "the killed export's folder is still there";
    EXPECT_EQ(test::snapshot(setup.parent() / staging[0]), liveFiles) << "the live export's folder was touched";
    EXPECT_TRUE(fs::exists(setup.parent() / fresh)) << "a folder of a moment ago was taken for a leftover";
    fs::remove(setup.parent() / fresh);

    // The live export finishes beside ours, under the suffixed name.
    EXPECT_EQ(live.finish(), 0);
    const std::set<std::string> created = test::entryNames(setup.parent());
    EXPECT_EQ(created.size(), 4u);
    EXPECT_TRUE(created.contains("Test-Kit"));
    EXPECT_TRUE(created.contains(".mpc-export-notes"));
    EXPECT_EQ(std::count_if(created.begin(), created.end(),
                            [](const std::string& name) {
                                return std::regex_match(name, std::regex("Test-Kit-[0-9]{8}-[0-9]{6}-[0-9A-F]{6}"));
                            }),
              1);
}

// Another starting export's cleanup may take a fresh staging folder for a leftover in the moment
// between its creation and its lock: removed before it is opened, or after, or held locked to be
// removed. The export then makes a fresh folder and finishes as if nothing had happened.
class TakenOnce : public Recording {
public:
    enum class Way { beforeOpen, afterOpen, lockHeld } way;
    explicit TakenOnce(Way taken) : way(taken) {}
    int held = -1;
    ~TakenOnce() override {
        if (held >= 0) ::close(held);
    }
    Descriptor openFolder(const Descriptor& parent, const std::string& name) override {
        if (!name.starts_with(".mpc-export-") || std::exchange(taken_, true))
            return Recording::openFolder(parent, name);
        if (way == Way::beforeOpen) ::unlinkat(parent.get(), name.c_str(), AT_REMOVEDIR);
        if (way == Way::lockHeld) {
            held = ::openat(parent.get(), name.c_str(), O_RDONLY | O_DIRECTORY);
            EXPECT_EQ(::flock(held, LOCK_EX | LOCK_NB), 0);
        }
        Descriptor opened = Recording::openFolder(parent, name);
        if (way == Way::afterOpen) ::unlinkat(parent.get(), name.c_str(), AT_REMOVEDIR);
        return opened;
    }

private:
    bool taken_ = false;
};

TEST(ExportRaces, aFreshFolderTakenByAnotherExportsCleanupIsMadeAgain) {
    Drive setup(options("classic"));
    std::map<std::string, std::string> reference;
    {
        Recording files;
        const fs::path done = setup.run(files);
        reference = test::snapshot(done);
        fs::remove_all(done);
    }
    for (const auto way : {TakenOnce::Way::beforeOpen, TakenOnce::Way::afterOpen, TakenOnce::Way::lockHeld}) {
        SCOPED_TRACE(static_cast<int>(way));
        TakenOnce files(way);
        const fs::path done = setup.run(files);
        EXPECT_EQ(done, setup.parent() / "Test-Kit");
        EXPECT_EQ(test::snapshot(done), reference);
        fs::remove_all(done);
        EXPECT_EQ(test::snapshot(setup.parent()), setup.before);
    }
}

// Exports started together into one parent, as a musician starting several at once or a script
// does: every one finishes complete, whatever the timing of one's cleanup against another's
// start, while a killed export's old leftover still goes.
TEST(ExportRaces, eightExportsIntoOneParentAllFinish) {
    constexpr std::size_t exports = 8;
    constexpr int rounds = 16;
    Drive setup(options("classic"));
    std::map<std::string, std::string> reference;
    {
        Recording files;
        const fs::path done = setup.run(files);
        reference = test::snapshot(done);
        fs::remove_all(done);
    }
    for (int round = 0; round < rounds; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        const fs::path leftover = setup.parent() / (".mpc-export-" + Exporter::randomUUID());
        test::writeFile(leftover / "KITO0001.PGM", "half");
        fs::last_write_time(leftover, fs::file_time_type::clock::now() - std::chrono::hours(2));

        std::atomic<std::size_t> waiting{exports};
        std::vector<std::string> failures(exports);
        std::vector<fs::path> done(exports);
        std::vector<std::thread> threads;
        for (std::size_t i = 0; i < exports; ++i) {
            threads.emplace_back([&, i] {
                WorkerPool serial(1);
                // All start at once.
                waiting.fetch_sub(1);
                while (waiting.load() > 0) std::this_thread::yield();
                try {
                    done[i] = Exporter::exportPrograms(setup.planned, setup.expansion, setup.options, setup.parent(),
                                                       {}, {}, {.pool = &serial});
                } catch (const std::exception& error) {
                    failures[i] = messageOf(error);
                }
            });
        }
        for (std::thread& thread : threads) thread.join();
        std::set<fs::path> folders;
        for (std::size_t i = 0; i < exports; ++i) {
            EXPECT_EQ(failures[i], "") << "export " << i;
            if (!failures[i].empty()) continue;
            EXPECT_EQ(test::snapshot(done[i]), reference) << done[i];
            folders.insert(done[i]);
        }
        EXPECT_EQ(folders.size(), exports);
        EXPECT_FALSE(fs::exists(leftover));
        // Nothing else: no staging folder and no half export.
        EXPECT_EQ(test::entryNames(setup.parent()).size(), exports + 1);
        for (const fs::path& folder : folders) fs::remove_all(folder);
        ASSERT_EQ(test::snapshot(setup.parent()), setup.before);
    }
}

}  // namespace
}  // namespace quorvane
