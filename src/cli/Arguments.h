#pragma once

#include "core/Options.h"

#include <exception>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace quorvane::Cli {

// What one run of quorvane-convert is asked to do.
struct Request {
    std::filesystem::path expansion;
    std::optional<std::filesystem::path> parent;  // absent only with planOnly
    Options options;
    std::vector<std::string> programs;  // --program names in the order given; empty: every convertible one
    bool planOnly = false;
    bool quiet = false;
};

// A command line that cannot be run as given. `message` names the flag at fault.
struct UsageError : std::exception {
    std::string message;

    explicit UsageError(std::string text) : message(std::move(text)) {}
    const char* what() const noexcept override { return message.c_str(); }
};

// The outcome of reading the command line: a request to run, or an answer that ends the run at
// once (help or version on `out` with exit code 0, a usage error on `err` with exit code 2).
struct Parsed {
    std::optional<Request> request;
    int exitCode = 0;
    std::string out;
    std::string err;
};

// Reads the arguments (argv[0] is the program itself). Options start with their defaults; every
// flag maps onto one option field, and a combination the window cannot produce is refused rather
// than quietly changed.
Parsed parseArguments(const std::vector<std::string>& arguments);

// The two lines printed for a usage error: the message and where to find help. The message may
// quote what was typed; its control characters are made visible.
std::string usageMessage(const std::string& message);
// The first of those lines, without its line feed.
std::string usageLine(const std::string& message);

}  // namespace quorvane::Cli
