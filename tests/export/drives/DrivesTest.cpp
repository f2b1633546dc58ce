// Exports onto the drives musicians carry kits on: an NTFS volume through ntfs-3g and an exFAT
// volume through exfat-fuse, each a small image on a loop device, compared file for file with the
// same export on the build folder's own file system. Both drivers refuse a rename that must not
// replace (RENAME_NOREPLACE), so these exports finish over an empty folder of their own. Needs
// root, /dev/fuse, a loop device and the tools; skips with a message without them.

#include "disk/Tools.h"
#include "export/Exporter.h"
#include "export/Settings.h"
#include "support/Kit.h"
#include "support/Support.h"

#include <gtest/gtest.h>

#include <sys/mount.h>
#include <unistd.h>

#include <fcntl.h>
#include <fstream>
#include <regex>

namespace quorvane {
namespace {

namespace fs = std::filesystem;
using namespace test::kit;

// A scratch folder below the build folder, removed with everything inside when destroyed.
struct BuildScratch {
    fs::path path;
    BuildScratch() {
        std::string pattern = (fs::path(QUORVANE_BUILD_DIR) / "drives-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("cannot create a scratch folder");
        path = pattern;
    }
    ~BuildScratch() {
        std::error_code ignored;
        fs::remove_all(path, ignored);
    }
};

std::string tool(const char* name) {
    const auto found = test::findTool(name);
    return found ? found->string() : "";
}

// Why this machine cannot mount the volumes, or "" when it can.
std::string missingForMounts() {
    if (::geteuid() != 0) return "not root: loop devices and mounts need root";
    if (::access("/dev/fuse", R_OK | W_OK) != 0) return "no /dev/fuse";
    if (::access("/dev/loop-control", R_OK | W_OK) != 0) return "no loop device (/dev/loop-control)";
    for (const char* name : {"losetup", "umount", "mkntfs", "ntfs-3g", "mkfs.exfat", "mount.exfat-fuse"}) {
        if (tool(name).empty())
            return std::string(name) + " is not installed (scripts/setup installs ntfs-3g, exfat-fuse, exfatprogs)";
    }
    return "";
}

// A volume image formatted by `format`, attached to a loop device and mounted by `mount`;
// unmounted and detached on every way out.
class Volume {
public:
    Volume(const fs::path& image, const std::vector<std::string>& format, const std::string& mountTool,
           const fs::path& at)
        : mountPoint_(at) {
        {
            const int fd = ::open(image.c_str(), O_CREAT | O_EXCL | O_WRONLY, 0600);
            if (fd < 0 || ::ftruncate(fd, 32 << 20) != 0) throw std::runtime_error("cannot make " + image.string());
            ::close(fd);
        }
        std::vector<std::string> command = format;
        command.push_back(image.string());
        expectRan(command);
        const test::ToolRun attach = test::runTool({tool("losetup"), "--find", "--show", image.string()});
        if (attach.exitCode != 0) throw std::runtime_error("losetup: " + attach.output);
        loop_ = test::lines(attach.output).at(0);
        fs::create_directories(at);
        expectRan({tool(mountTool.c_str()), loop_, at.string()});
        mounted_ = true;
    }
    ~Volume() {
        if (mounted_) {
            // A FUSE daemon can be busy for a moment after the last file closed.
            bool done = false;
            for (int attempt = 0; attempt < 20 && !done; ++attempt) {
                done = ::umount(mountPoint_.c_str()) == 0;
                if (!done) ::usleep(100000);
            }
            if (!done) ::umount2(mountPoint_.c_str(), MNT_DETACH);
        }
        if (!loop_.empty()) test::runTool({tool("losetup"), "-d", loop_});
    }
    Volume(const Volume&) = delete;
    Volume& operator=(const Volume&) = delete;

    // The file system type the kernel reports for the mount point (fuseblk for both drivers).
    std::string type() const {
        std::ifstream mounts("/proc/self/mounts");
        std::string device, point, kind, rest;
        while (mounts >> device >> point >> kind && std::getline(mounts, rest)) {
            if (point == mountPoint_.string()) return kind;
        }
        return "";
    }

private:
    static void expectRan(const std::vector<std::string>& command) {
        const test::ToolRun run = test::runTool(command);
        if (run.exitCode != 0) throw std::runtime_error(command[0] + " failed: " + run.output);
    }

    fs::path mountPoint_;
    std::string loop_;
    bool mounted_ = false;
};

// The real file system, noting how the final rename went.
class Watching : public Exporter::FileLayer {
public:
    std::vector<std::string> renames;
    void rename(const Exporter::Descriptor& parent, const std::string& from, const std::string& to,
                bool replaceNothing) override {
        try {
            FileLayer::rename(parent, from, to, replaceNothing);
            renames.push_back(replaceNothing ? "no-replace" : "plain");
        } catch (const std::system_error& error) {
            renames.push_back(std::string(replaceNothing ? "no-replace" : "plain") +
                              " refused: " + error.code().message());
            throw;
        }
    }
};

TEST(Drives, exportsOntoNtfsAndExfatAsOntoTheBuildFolder) {
    if (const std::string missing = missingForMounts(); !missing.empty())
        GTEST_SKIP() << "Real drives not tested: " << missing;
    BuildScratch scratch;
    testKit(scratch.path / "Kit");
    const Expansion expansion = scan(scratch.path / "Kit");
    struct Target {
        const char* name;
        Options options;
    };
    const Target targets[] = {
        {"classic FILES", options("classic")},
        {"classic HFE", options("classic", "HFE")},
        {"MPC 1000 FILES", options("1000")},
    };
    const auto exportInto = [&](const Options& chosen, const fs::path& parent, Exporter::FileLayer& files) {
        return Exporter::exportPrograms(
            planAll(expansion, chosen), expansion, chosen, parent, [] { return false; },
            [](double, const std::string&) {}, {.files = &files});
    };
    struct Drive {
        const char* name;
        std::vector<std::string> format;
        const char* mount;
    };
    const Drive drives[] = {
        {"NTFS", {tool("mkntfs"), "--quick", "--force", "--quiet"}, "ntfs-3g"},
        {"exFAT", {tool("mkfs.exfat")}, "mount.exfat-fuse"},
    };
    for (const Drive& drive : drives) {
        SCOPED_TRACE(drive.name);
        const fs::path at = scratch.path / (std::string(drive.name) + "-mount");
        Volume volume(scratch.path / (std::string(drive.name) + ".img"), drive.format, drive.mount, at);
        ASSERT_EQ(volume.type(), "fuseblk");
        for (const Target& target : targets) {
            SCOPED_TRACE(target.name);
            const fs::path local = scratch.path / (std::string(drive.name) + "-" + target.name);
            const fs::path there = at / target.name;
            fs::create_directories(local);
            fs::create_directories(there);
            Watching localFiles, driveFiles;
            const fs::path expected = exportInto(target.options, local, localFiles);
            const fs::path created = exportInto(target.options, there, driveFiles);
            EXPECT_EQ(created, there / "Test-Kit");
            EXPECT_EQ(test::snapshot(there), test::snapshot(local));
            EXPECT_EQ(driveFiles.renames, (std::vector<std::string>{"no-replace refused: Invalid argument", "plain"}));
            // A second export finds the name taken and takes the suffixed one beside it.
            const fs::path again = exportInto(target.options, there, driveFiles);
            EXPECT_TRUE(
                std::regex_match(again.filename().string(), std::regex("Test-Kit-[0-9]{8}-[0-9]{6}-[0-9A-F]{6}")))
                << again;
            EXPECT_EQ(test::snapshot(again), test::snapshot(expected));
            std::size_t entries = 0;
            for (const auto& entry : fs::directory_iterator(there)) entries += entry.is_directory() ? 1 : 100;
            EXPECT_EQ(entries, 2u) << "only the two folders were added";
        }
    }
}

}  // namespace
}  // namespace quorvane
