// quorvane-convert of the export benchmark's generated expansion to classic FILES onto a slow
// drive: a throttling passthrough file system (throttlefs, FUSE) that writes at 20 MB/s and reads
// at 30 MB/s, started and stopped here. Its floor is what that drive needs for the bytes alone:
// every byte written at 20 MB/s plus every byte read back at 30 MB/s (each file is read back
// once). Besides the time it prints the longest pause between two progress lines of the export
// and how long the export takes to end after SIGINT (Ctrl-C) in the middle of its writing.

#include "common/ExportHarness.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/statfs.h>
#include <unistd.h>
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <thread>

namespace {

using namespace quorvane::bench;

constexpr double writeMBps = 20, readMBps = 30;

// The throttling file system mounted over `mountPoint` for as long as this object lives.
class SlowDrive {
public:
    SlowDrive(const fs::path& backing, const fs::path& mountPoint) : mountPoint_(mountPoint) {
        fs::create_directories(backing);
        fs::create_directories(mountPoint);
        const std::string write = std::to_string(writeMBps), read = std::to_string(readMBps);
        std::vector<std::string> argv = {
            THROTTLEFS, backing.string(), mountPoint.string(), "-f", "--write-mbps", write, "--read-mbps", read};
        std::vector<char*> args;
        for (std::string& a : argv) args.push_back(a.data());
        args.push_back(nullptr);
        if (posix_spawn(&pid_, args[0], nullptr, nullptr, args.data(), environ) != 0)
            throw std::runtime_error("cannot start throttlefs");
        for (int wait = 0; !mounted(); ++wait) {
            if (wait == 500) {
                stop();
                throw std::runtime_error("throttlefs did not mount");
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
    ~SlowDrive() { stop(); }
    SlowDrive(const SlowDrive&) = delete;
    SlowDrive& operator=(const SlowDrive&) = delete;

private:
    bool mounted() const {
        constexpr decltype(statfs::f_type) fuseMagic = 0x65735546;
        struct statfs info {};
        return ::statfs(mountPoint_.c_str(), &info) == 0 && info.f_type == fuseMagic;
    }
    void stop() {
        if (pid_ == 0) return;
        if (mounted()) runCommand({"fusermount3", "-u", mountPoint_.string()});
        ::kill(pid_, SIGTERM);
        int status = 0;
        waitpid(pid_, &status, 0);
        pid_ = 0;
    }

    fs::path mountPoint_;
    pid_t pid_ = 0;
};

struct SlowRun {
    double seconds = 0;
    double longestGap = 0;  // the longest pause between two progress lines, from the start on
    int status = 0;
};

// quorvane-convert of the expansion into `out`, its progress lines read from a pipe as they come;
// with `interruptAfter` above zero it gets SIGINT that many seconds in, and `seconds` is then the
// time from the signal to its end.
SlowRun convertWatched(const GeneratedExpansion& expansion, const fs::path& out, double interruptAfter = 0) {
    fs::create_directories(out);
    std::vector<std::string> argv = {QUORVANE_CONVERT, expansion.root.string(), out.string()};
    std::vector<char*> args;
    for (std::string& a : argv) args.push_back(a.data());
    args.push_back(nullptr);
    int pipe[2];
    if (::pipe2(pipe, O_CLOEXEC) != 0) throw std::runtime_error("cannot make a pipe");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, pipe[1], 2);
    pid_t pid = 0;
    const auto start = std::chrono::steady_clock::now();
    const auto since = [](std::chrono::steady_clock::time_point from) {
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - from).count();
    };
    if (posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environ) != 0)
        throw std::runtime_error("cannot start quorvane-convert");
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipe[1]);
    std::thread signaller;
    std::chrono::steady_clock::time_point signalled = start;
    if (interruptAfter > 0) {
        signaller = std::thread([&] {
            std::this_thread::sleep_for(std::chrono::duration<double>(interruptAfter));
            signalled = std::chrono::steady_clock::now();
            ::kill(pid, SIGINT);
        });
    }
    SlowRun run;
    auto last = start;
    char buffer[4096];
    for (ssize_t n; (n = ::read(pipe[0], buffer, sizeof buffer)) != 0;) {
        if (n < 0) {
            if (errno == EINTR) continue;
            break;
        }
        const auto now = std::chrono::steady_clock::now();
        if (std::find(buffer, buffer + n, '\n') != buffer + n) {
            run.longestGap = std::max(run.longestGap, std::chrono::duration<double>(now - last).count());
            last = now;
        }
    }
    ::close(pipe[0]);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0) {
    }
    if (signaller.joinable()) signaller.join();
    run.seconds = interruptAfter > 0 ? since(signalled) : since(start);
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return run;
}

}  // namespace

int main() {
    const int fuse = ::open("/dev/fuse", O_RDWR | O_CLOEXEC);
    if (fuse < 0) {
        std::printf("export-slow: skipped, /dev/fuse cannot be opened (%s): the slow drive is a FUSE file system\n",
                    std::strerror(errno));
        return 0;
    }
    ::close(fuse);
    Scratch scratch;
    const GeneratedExpansion expansion = makeExpansion(scratch.path / "Bench Export");
    // The sources in the page cache, as for the export benchmark, and the bytes an export writes.
    const fs::path fast = scratch.path / "fast";
    convertAll(expansion, fast, {});
    const std::uint64_t written = bytesCreated(fast);
    fs::remove_all(fast);
    const double floorSeconds =
        static_cast<double>(written) / (writeMBps * 1e6) + static_cast<double>(written) / (readMBps * 1e6);

    SlowDrive drive(scratch.path / "backing", scratch.path / "stick");
    const fs::path out = scratch.path / "stick" / "out";
    double oursBest = 1e300, longestGap = 0;
    for (int run = 0; run < 2; ++run) {
        fs::remove_all(out);
        const SlowRun measured = convertWatched(expansion, out);
        if (measured.status != 0) throw std::runtime_error("the export onto the slow drive failed");
        if (bytesCreated(out) != written) throw std::runtime_error("the slow drive holds other bytes");
        oursBest = std::min(oursBest, measured.seconds);
        longestGap = std::max(longestGap, measured.longestGap);
    }
    // Ctrl-C a third of the way in, while files are written and read back.
    fs::remove_all(out);
    const SlowRun stopped = convertWatched(expansion, out, oursBest / 3);
    const bool untouched = fs::is_empty(out);
    std::printf(
        "BENCH export-slow speedup=%.2f floor=%.2fs ours=%.2fs longest_progress_gap_s=%.2f sigint_exit_s=%.3f "
        "sigint_status=%d sigint_left_nothing=%s write_mbps=%.0f read_mbps=%.0f written_bytes=%llu wavs=%zu "
        "programs=%d\n",
        floorSeconds / oursBest, floorSeconds, oursBest, longestGap, stopped.seconds, stopped.status,
        untouched ? "yes" : "no", writeMBps, readMBps, static_cast<unsigned long long>(written), expansion.waves.size(),
        expansion.programs);
    return 0;
}
