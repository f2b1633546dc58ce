#pragma once

// Helpers shared by the benchmarks: each times our routine beside a peer measured in the same run,
// so the printed ratio holds on a noisy machine.

#include <spawn.h>
#include <sys/wait.h>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

extern char** environ;

namespace quorvane::bench {

// Seconds taken by `work()`.
template <typename Work>
double seconds(Work&& work) {
    const auto start = std::chrono::steady_clock::now();
    work();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Runs a command with its output discarded and returns its wall-clock seconds; throws when it fails.
inline double runCommand(const std::vector<std::string>& argv) {
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", 1 /* O_WRONLY */, 0);
    pid_t pid = 0;
    int status = 0;
    const double elapsed = seconds([&] {
        if (posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ) != 0) {
            throw std::runtime_error("cannot start " + argv[0]);
        }
        waitpid(pid, &status, 0);
    });
    posix_spawn_file_actions_destroy(&actions);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) throw std::runtime_error(argv[0] + " failed");
    return elapsed;
}

// The best of `runs` timings: the least disturbed measurement of the same work.
template <typename Work>
double best(int runs, Work&& work) {
    double fastest = 1e300;
    for (int i = 0; i < runs; ++i) {
        const double t = work();
        if (t < fastest) fastest = t;
    }
    return fastest;
}

// A scratch folder for one benchmark run, removed at the end.
struct Scratch {
    std::filesystem::path path;
    Scratch() {
        std::string pattern = (std::filesystem::temp_directory_path() / "quorvane-bench-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("cannot create a scratch folder");
        path = pattern;
    }
    ~Scratch() {
        std::error_code error;
        std::filesystem::remove_all(path, error);
    }
};

}  // namespace quorvane::bench
