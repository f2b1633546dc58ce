/*
 * Starts an X server with its window manager, a PulseAudio daemon and recorders as child processes
 * of the test program. Each service is set up by a lambda that runs once and stores either the
 * details or the reason for failing. Setup also changes this process's environment, so the
 * children and Qt windows that come later find the private servers; a service must therefore be
 * asked for before the code that relies on it. Every started process joins one shared list that is
 * emptied after the tests, while files go to one temporary folder.
 */
#include "app/live/Services.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <thread>
#include <vector>

extern char** environ;

namespace quorvane::test {

namespace fs = std::filesystem;

namespace {

// The children started here, ended (and waited for) when the test program ends.
std::vector<pid_t>& children() {
    static std::vector<pid_t> pids;
    return pids;
}

class EndChildren : public ::testing::Environment {
public:
    void TearDown() override {
        // Newest first, so openbox ends before the X server it is connected to. Each wait blocks
        // until that child has exited, which also leaves no zombie.
        for (auto pid = children().rbegin(); pid != children().rend(); ++pid) {
            ::kill(*pid, SIGTERM);
            int status = 0;
            ::waitpid(*pid, &status, 0);
        }
        children().clear();
    }
};

// The initialiser runs before main, so the teardown is in place before a test can start a child.
// GoogleTest takes ownership of the object and deletes it.
[[maybe_unused]] const auto* registered = ::testing::AddGlobalTestEnvironment(new EndChildren);

// Starts `argv` with stdout going to `outFd` (or /dev/null) and stderr to /dev/null; 0 when it
// could not be started.
pid_t start(const std::vector<std::string>& argv, int outFd = -1) {
    // These pointers lead into the strings of `argv`, which have to stay unchanged until the spawn
    // call returns. The list must end with a null pointer.
    std::vector<char*> args;
    args.reserve(argv.size() + 1);
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    if (outFd >= 0) {
        posix_spawn_file_actions_adddup2(&actions, outFd, 1);
    } else {
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    }
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    // The child gets the environment as it is now, so variables set before this call reach it. A
    // result of 0 says that the process was created, not that it is ready, which is why callers
    // wait for a sign of life afterwards.
    const int failed = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (failed != 0) return 0;
    children().push_back(pid);
    return pid;
}

bool found(const char* program) { return run(std::string("command -v ") + program + " >/dev/null 2>&1") == 0; }

// Waits up to `seconds` for `ready`, polling.
template <typename Ready>
bool waitFor(Ready ready, double seconds) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (std::chrono::steady_clock::now() < end) {
        if (ready()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    // One last try, for a condition that came true during the final sleep.
    return ready();
}

// A folder of our own for the whole run, removed at its end.
const fs::path& workFolder() {
    static const struct Folder {
        fs::path path;
        Folder() {
            // mkdtemp replaces the X's inside `pattern` itself, so afterwards the string holds the
            // real name. On failure the path stays empty and the destructor removes nothing.
            std::string pattern = (fs::temp_directory_path() / "quorvane-live-XXXXXX").string();
            path = ::mkdtemp(pattern.data()) ? fs::path(pattern) : fs::path();
        }
        ~Folder() {
            std::error_code ignored;
            if (!path.empty()) fs::remove_all(path, ignored);
        }
    } folder;
    return folder.path;
}

}  // namespace

int run(const std::string& command, std::string* output) {
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe) return -1;
    char buffer[4096];
    std::size_t got = 0;
    while ((got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) {
        // The output is read to its end even when nobody wants it, so that the command can't block
        // on a full pipe.
        if (output) output->append(buffer, got);
    }
    const int status = ::pclose(pipe);
    // A command ended by a signal has no exit status and gives -1, as does a pipe that couldn't be
    // opened.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

const Display& privateDisplay() {
    static const Display display = [] {
        Display result;
        if (!found("Xvfb"))
            return Display{.name = {}, .unavailable = "Xvfb is not installed (scripts/setup installs it)"};
        if (!found("openbox"))
            return Display{.name = {}, .unavailable = "openbox is not installed (scripts/setup installs it)"};
        // Xvfb picks a free display itself and writes its number to the pipe once it accepts clients.
        int pipeFds[2];
        if (::pipe(pipeFds) != 0) return Display{.name = {}, .unavailable = "no pipe for Xvfb"};
        // Xvfb inherits the pipe's write end under the same number, which is why that number can
        // be passed as text. The parent then closes its own copy; otherwise the read below would
        // never see the end of the pipe if Xvfb died.
        const pid_t server = start({"Xvfb", "-displayfd", std::to_string(pipeFds[1]), "-screen", "0", "1920x1080x24",
                                    "-nolisten", "tcp", "-noreset"});
        ::close(pipeFds[1]);
        std::string number;
        pollfd wait{pipeFds[0], POLLIN, 0};
        // Waits up to 10 seconds for each byte. If Xvfb writes "99" and a newline, the two digits
        // are collected, the newline ends the loop and the name becomes ":99". A timeout or an
        // early exit leaves `number` empty.
        while (server != 0 && ::poll(&wait, 1, 10000) > 0) {
            char c = 0;
            if (::read(pipeFds[0], &c, 1) != 1 || c == '\n') break;
            number += c;
        }
        ::close(pipeFds[0]);
        if (number.empty()) return Display{.name = {}, .unavailable = "Xvfb did not start"};
        result.name = ":" + number;
        ::setenv("DISPLAY", result.name.c_str(), 1);
        // The window manager with its built-in defaults: an empty configuration file of our own.
        const fs::path config = workFolder() / "openbox.xml";
        {
            std::FILE* f = std::fopen(config.c_str(), "w");
            if (f) std::fclose(f);
        }
        if (start({"openbox", "--config-file", config.string()}) == 0)
            return Display{.name = result.name, .unavailable = "openbox did not start"};
        // It manages the screen once it has announced itself on the root window.
        if (!waitFor([] { return run("xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id'") == 0; },
                     10))
            return Display{.name = result.name, .unavailable = "openbox did not take over the screen"};
        return result;
    }();
    return display;
}

const SoundServer& privateSoundServer() {
    static const SoundServer sound = [] {
        SoundServer result;
        if (!found("pulseaudio") || !found("parec") || !found("pactl"))
            return SoundServer{
                .server = {},
                .sink = {},
                .unavailable = "pulseaudio or pulseaudio-utils is not installed (scripts/setup installs them)"};
        const fs::path home = workFolder() / "pulse";
        fs::create_directories(home / "runtime");
        fs::permissions(home / "runtime", fs::perms::owner_all);
        const std::string socket = (home / "runtime" / "native").string();
        result.server = "unix:" + socket;
        result.sink = "quorvane_test";
        // Everything the daemon would read from the system or the user is replaced: no
        // configuration, no session bus, no realtime scheduling, no exit when idle. --system=no
        // with root's account is allowed once the home and runtime folders are its own.
        const std::string script = (home / "default.pa").string();
        if (std::FILE* f = std::fopen(script.c_str(), "w")) {
            std::fprintf(f,
                         "load-module module-null-sink sink_name=%s rate=44100 channels=2\n"
                         "set-default-sink %s\n"
                         "load-module module-native-protocol-unix socket=%s auth-anonymous=1\n",
                         result.sink.c_str(), result.sink.c_str(), socket.c_str());
            std::fclose(f);
        }
        ::setenv("PULSE_RUNTIME_PATH", (home / "runtime").c_str(), 1);
        ::setenv("PULSE_STATE_PATH", (home / "state").c_str(), 1);
        ::setenv("PULSE_CONFIG_PATH", (home / "config").c_str(), 1);
        ::setenv("PULSE_SERVER", result.server.c_str(), 1);
        // No session bus: the daemon would otherwise launch one of its own, which outlives the test.
        ::setenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + (home / "no-bus").string()).c_str(), 1);
        // Without daemonizing, the process stays our direct child, so the stored pid is the
        // daemon's own and can be signalled and waited for.
        if (start({"pulseaudio", "--daemonize=no", "--system=no", "--disallow-exit", "--exit-idle-time=-1",
                   "--use-pid-file=no", "--realtime=no", "--high-priority=no", "--disable-shm=yes", "-n", "-F", script,
                   "--log-target=stderr"}) == 0)
            return SoundServer{.server = {}, .sink = {}, .unavailable = "pulseaudio could not be started"};
        // pactl finds the daemon through PULSE_SERVER, set above, so an answer proves that the
        // socket is accepting clients.
        if (!waitFor([] { return run("pactl info >/dev/null 2>&1") == 0; }, 10))
            return SoundServer{.server = {}, .sink = {}, .unavailable = "pulseaudio started but does not answer"};
        return result;
    }();
    return sound;
}

Recording::Recording() {
    static int count = 0;
    // The counter gives each recording its own file, so a later one doesn't overwrite an earlier
    // one.
    file_ = (workFolder() / ("recording-" + std::to_string(++count) + ".raw")).string();
    const SoundServer& sound = privateSoundServer();
    pid_ = start({"parec", "--device=" + sound.sink + ".monitor", "--rate=44100", "--channels=1", "--format=s16le",
                  "--raw", "--latency-msec=10", file_});
}

Recording::~Recording() { stop(); }

bool Recording::started() const {
    std::error_code missing;
    // 4410 bytes are 2205 samples of two bytes, or 50 ms. The error check matters because
    // file_size returns its largest value for a missing file, which would pass the comparison.
    return fs::file_size(file_, missing) > 4410 && !missing;
}

std::vector<std::int16_t> Recording::sofar() const {
    std::vector<std::int16_t> samples;
    std::FILE* f = std::fopen(file_.c_str(), "rb");
    if (!f) return samples;
    std::int16_t buffer[4096];
    std::size_t got = 0;
    // Reads whole samples from the start of the file on each call. If parec is halfway through
    // writing one, the odd byte is left out and picked up by the next call.
    while ((got = std::fread(buffer, sizeof buffer[0], 4096, f)) > 0)
        samples.insert(samples.end(), buffer, buffer + got);
    std::fclose(f);
    return samples;
}

std::vector<std::int16_t> Recording::stop() {
    if (pid_ != 0) {
        ::kill(pid_, SIGINT);
        int status = 0;
        ::waitpid(pid_, &status, 0);
        // Once waited for, the pid may be reused by the system, so it must leave the list before
        // the final teardown sends its signals. Clearing `pid_` lets the destructor call stop()
        // again without signalling anything.
        std::erase(children(), static_cast<pid_t>(pid_));
        pid_ = 0;
    }
    return sofar();
}

}  // namespace quorvane::test
