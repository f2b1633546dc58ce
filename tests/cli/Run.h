#pragma once

// Runs the built quorvane-convert as a user's shell would: its own process, stdout and stderr
// kept apart, and optionally a signal sent once stderr shows a given text.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

extern char** environ;

namespace quorvane::test {

struct Finished {
    int exitCode = -1;       // -1 when the process did not exit normally
    int killedBy = 0;        // the signal that ended it, if one did
    bool signalled = false;  // the stop signal was sent
    std::string out;
    std::string err;

    // The last line of `out` or `err` without its line feed.
    static std::string lastLine(const std::string& text) {
        std::string trimmed = text;
        while (!trimmed.empty() && trimmed.back() == '\n') trimmed.pop_back();
        const auto at = trimmed.rfind('\n');
        return at == std::string::npos ? trimmed : trimmed.substr(at + 1);
    }
};

// Sends `signal` to the process as soon as its stderr holds `when`; signal 0 closes the reading
// end of its stderr instead, as `2>&1 | head` does once it has read enough.
struct StopAt {
    int signal = SIGINT;
    std::string when;
};

// A terminal instead of a pipe, for stderr or for stdout: its width and the TERM the program sees.
struct Terminal {
    unsigned short columns = 80;
    std::string term = "xterm";
    bool forOutput = false;  // stdout goes to the terminal, stderr to a pipe
};

// Runs quorvane-convert with `arguments` (argv[0] is added) in `folder` (ours when empty) and waits
// for it, at most ten minutes (it is then killed and the test fails). Its stdin is /dev/null; its
// stderr (or stdout) goes to a pipe or to a pseudo-terminal (which turns each line feed into CR LF).
inline Finished runConvert(const std::vector<std::string>& arguments, const std::optional<StopAt>& stop = std::nullopt,
                           const std::filesystem::path& folder = {},
                           const std::optional<Terminal>& terminal = std::nullopt) {
    std::vector<std::string> argv = {QUORVANE_CONVERT};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    std::vector<char*> args;
    args.reserve(argv.size());
    for (std::string& a : argv) args.push_back(a.data());
    args.push_back(nullptr);

    int outPipe[2], errPipe[2];
    if (::pipe(outPipe) != 0 || ::pipe(errPipe) != 0) throw std::runtime_error("pipe");
    std::vector<std::string> environment;
    for (char** e = environ; *e != nullptr; ++e) {
        if (!terminal || std::strncmp(*e, "TERM=", 5) != 0) environment.emplace_back(*e);
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", 0, 0);
    if (terminal) {
        // The terminal's controlling side replaces one pipe; the program writes to its other end.
        int* replaced = terminal->forOutput ? outPipe : errPipe;
        ::close(replaced[0]);
        ::close(replaced[1]);
        replaced[0] = ::posix_openpt(O_RDWR | O_NOCTTY);
        if (replaced[0] < 0 || ::grantpt(replaced[0]) != 0 || ::unlockpt(replaced[0]) != 0)
            throw std::runtime_error("pty");
        winsize size{};
        size.ws_col = terminal->columns;
        size.ws_row = 24;
        ::ioctl(replaced[0], TIOCSWINSZ, &size);
        replaced[1] = ::open(::ptsname(replaced[0]), O_RDWR | O_NOCTTY);
        environment.push_back("TERM=" + terminal->term);
    }
    posix_spawn_file_actions_adddup2(&actions, outPipe[1], 1);
    posix_spawn_file_actions_adddup2(&actions, errPipe[1], 2);
    for (int fd : {outPipe[0], outPipe[1], errPipe[0], errPipe[1]}) posix_spawn_file_actions_addclose(&actions, fd);
    if (!folder.empty()) posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
    std::vector<char*> envp;
    envp.reserve(environment.size());
    for (std::string& e : environment) envp.push_back(e.data());
    envp.push_back(nullptr);
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, args[0], &actions, nullptr, args.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    ::close(outPipe[1]);
    ::close(errPipe[1]);
    Finished finished;
    if (spawned != 0) {
        ::close(outPipe[0]);
        ::close(errPipe[0]);
        ADD_FAILURE() << "cannot start " << argv[0] << ": " << std::strerror(spawned);
        return finished;
    }

    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(10);
    pollfd fds[2] = {{outPipe[0], POLLIN, 0}, {errPipe[0], POLLIN, 0}};
    std::string* sinks[2] = {&finished.out, &finished.err};
    int open = 2;
    while (open > 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            ::kill(pid, SIGKILL);
            ADD_FAILURE() << "quorvane-convert did not finish within ten minutes";
            break;
        }
        if (::poll(fds, 2, 1000) < 0 && errno != EINTR) break;
        for (int i = 0; i < 2; ++i) {
            if (fds[i].fd < 0 || (fds[i].revents & (POLLIN | POLLHUP | POLLERR)) == 0) continue;
            char buffer[65536];
            const ssize_t got = ::read(fds[i].fd, buffer, sizeof buffer);
            if (got > 0) {
                sinks[i]->append(buffer, static_cast<std::size_t>(got));
            } else if (got == 0 || errno != EINTR) {
                // A terminal whose other end has closed reports EIO rather than the end of the file.
                ::close(fds[i].fd);
                fds[i].fd = -1;
                --open;
            }
        }
        if (stop && !finished.signalled && finished.err.find(stop->when) != std::string::npos) {
            if (stop->signal != 0) {
                ::kill(pid, stop->signal);
            } else if (fds[1].fd >= 0) {
                ::close(fds[1].fd);
                fds[1].fd = -1;
                --open;
            }
            finished.signalled = true;
        }
    }
    for (const pollfd& fd : fds) {
        if (fd.fd >= 0) ::close(fd.fd);
    }
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (WIFEXITED(status)) finished.exitCode = WEXITSTATUS(status);
    if (WIFSIGNALED(status)) finished.killedBy = WTERMSIG(status);
    return finished;
}

}  // namespace quorvane::test
