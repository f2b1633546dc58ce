#pragma once

#include "core/Options.h"

#include <exception>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace quorvane::Cli {

// One pad to listen to, written as a WAV file instead of an export.
struct AuditionRequest {
    std::string program;                       // a name as --program takes it
    int pad = 0;                               // source pad number, 1–64
    std::optional<std::filesystem::path> out;  // absent: a file named after the program and pad
    bool source = false;                       // the source's range instead of what the export writes
};

// What one run of quorvane-convert is asked to do.
struct Request {
    std::vector<std::filesystem::path> expansions;  // the EXPANSION folders, in the order given
    std::optional<std::filesystem::path> each;      // --each: every expansion folder inside this one
    std::optional<std::filesystem::path> parent;    // absent only with planOnly
    Options options;
    std::vector<std::string> programs;  // --program names in the order given; empty: every convertible one
    bool planOnly = false;
    bool quiet = false;
    std::optional<AuditionRequest> audition;        // present: write one pad's audio, no export
    std::optional<std::filesystem::path> padSheet;  // present: also write the pad sheet of what is exported or planned
    bool suggestModPack = false;                    // the fit suggestions may include fitting the mod pack

    // A run over several expansions, each into its own folder, rather than over one.
    bool several() const { return expansions.size() > 1 || each.has_value(); }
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

// The source pad number of a label as the window shows it ("A01" … "D16", any letter case) or of a
// number 1–64; nothing for anything else.
std::optional<int> padNumber(const std::string& text);

}  // namespace quorvane::Cli
