#include "cli/Arguments.h"

#include "core/Version.h"
#include "core/Visible.h"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <cctype>
#include <utility>
#include <vector>

namespace quorvane::Cli {

namespace {

constexpr const char* programName = "quorvane-convert";
constexpr const char* usageHint = "Run with --help for more information.";

// The option values the flags accept, as typed on the command line and as stored in Options.
using Choices = std::vector<std::pair<std::string, std::string>>;
const Choices models = {{"classic", "classic"}, {"1000", "1000"}, {"500", "500"}, {"5000", "5000"}};
const Choices formats = {{"files", "FILES"}, {"hfe", "HFE"}};
const Choices capacities = {{"1.44", "1.44 MB"}, {"4.42", "4.42 MB"}};

// The stored value of a flag's argument; letter case does not matter. Throws UsageError naming
// the flag and the values it takes.
std::string choose(const std::string& flag, const std::string& given, const Choices& choices) {
    std::string lower = given;
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    std::string accepted;
    for (const auto& [typed, stored] : choices) {
        if (lower == typed) return stored;
        accepted += (accepted.empty() ? "" : ", ") + typed;
    }
    throw UsageError(flag + ": \"" + given + "\" is not one of " + accepted + ".");
}

// The window only offers the mod pack and the capacity for floppy images, octave compression only
// for the MPC 2000 / 2000XL, and floppy images only for that model. Whatever it could not produce
// is refused here with the flag named, so that a script never gets output it did not ask for.
void checkCombination(const Request& request, bool formatGiven, bool capacityGiven) {
    const Options& options = request.options;
    if (options.usesWavProgram() && options.selectedFormat == "HFE") {
        throw UsageError("--format hfe: " + options.modelName() + " supports FILES export only.");
    }
    if (options.octaveCompression && options.usesWavProgram()) {
        throw UsageError("--octave: octave compression is available for --model classic only.");
    }
    if (options.modded && (!formatGiven || options.format() != "HFE")) {
        throw UsageError("--modded: the mod pack only matters for floppy images; add --format hfe.");
    }
    if (capacityGiven && !options.modded) {
        throw UsageError("--capacity: a sampler without the mod pack reads 1.44 MB floppies only; add --modded.");
    }
    if (!request.planOnly && !request.parent) throw UsageError("OUTPUT_PARENT is required");
    // An empty path names no folder: the file system would take it for the current one, or fail
    // with an error about making it absolute.
    if (request.expansion.empty()) throw UsageError("EXPANSION is empty; give the expansion's folder.");
    if (request.parent && request.parent->empty()) throw UsageError("OUTPUT_PARENT is empty; give a folder.");
}

}  // namespace

std::string usageLine(const std::string& message) { return std::string(programName) + ": " + visible(message); }

std::string usageMessage(const std::string& message) { return usageLine(message) + "\n" + usageHint + "\n"; }

Parsed parseArguments(const std::vector<std::string>& arguments) {
    CLI::App app("Converts the drum programs of an unpacked expansion for a classic MPC sampler, as the Quorvane\n"
                 "window does: reads the expansion, plans every program for the chosen target and writes the\n"
                 "convertible ones into one new folder, named after the expansion, inside OUTPUT_PARENT.\n"
                 "Progress and messages go to stderr; the created folder is printed alone on stdout.\n",
                 programName);
    app.get_formatter()->column_width(26);
    app.footer("Defaults: --model classic --format files, 1.44 MB floppies, stereo kept, no octave compression.\n"
               "Exit status: 0 done, 1 reading or exporting failed or was cancelled (Ctrl-C), 2 bad usage.\n"
               "Nothing incomplete is ever left in OUTPUT_PARENT.");

    Request request;
    std::string expansion, parent, model = "classic", format = "files", capacity;
    app.add_option("EXPANSION", expansion, "the unpacked expansion's main folder (or a folder holding exactly one)")
        ->option_text(" ")
        ->required();
    app.add_option("OUTPUT_PARENT", parent, "where the new folder is created, outside the expansion (not with --plan)")
        ->option_text(" ");
    app.add_option("--model", model, "your MPC: classic (MPC 2000 / 2000XL, PGM + SND), 1000 (MPC 1000 / 2500),\n"
                                     "500 (MPC 500) or 5000 (MPC 5000); the last three get PGM + WAV")
        ->type_name("classic|1000|500|5000");
    app.add_option("--format", format, "files: all files together in one folder; hfe: HFE floppy images,\n"
                                       "up to three per program (classic only)")
        ->type_name("files|hfe");
    app.add_flag("--modded", request.options.modded, "the sampler has the Selvorn mod pack: native MUTE 1-4 and\n"
                                                     "4.42 MB floppies (with --format hfe)");
    app.add_option("--capacity", capacity, "floppy capacity in MB on a modded sampler (with --modded);\n"
                                           "4.42 needs Extended HFE support")
        ->type_name("1.44|4.42");
    app.add_flag("--mono", request.options.mono, "convert stereo samples to mono, (L+R)/2");
    app.add_flag("--octave", request.options.octaveCompression,
                 "octave compression (classic only): audio stored an octave higher, about\n"
                 "half the size, PGM TUNE -120 restores the pitch; lossy");
    app.add_option("--program", request.programs, "convert only this program: its name as --plan lists it, or its\n"
                                                  "file name; repeat for more. A name matching nothing is bad usage;\n"
                                                  "a named program that cannot be converted fails the run")
        ->type_name("NAME")
        ->allow_extra_args(false)
        ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
    app.add_flag("--plan", request.planOnly, "print the program table (size, output or disk parts, or why a\n"
                                             "program is skipped) and write nothing");
    app.add_flag("--quiet", request.quiet, "print no progress (errors are still printed)");
    app.set_version_flag("--version", std::string(programName) + " " + std::string(version), "print the version");
    app.set_help_flag("-h,--help", "print this help");

    std::vector<const char*> argv;
    for (const std::string& argument : arguments) argv.push_back(argument.c_str());
    Parsed parsed;
    try {
        app.parse(static_cast<int>(argv.size()), argv.data());
        request.expansion = expansion;
        if (app.count("OUTPUT_PARENT") > 0) request.parent = parent;
        request.options.model = choose("--model", model, models);
        request.options.selectedFormat = choose("--format", format, formats);
        if (app.count("--capacity") > 0) request.options.capacity = choose("--capacity", capacity, capacities);
        checkCombination(request, app.count("--format") > 0, app.count("--capacity") > 0);
        parsed.request = std::move(request);
    } catch (const CLI::CallForHelp&) {
        parsed.out = app.help();
        if (!parsed.out.ends_with('\n')) parsed.out += '\n';
    } catch (const CLI::CallForVersion& version) {
        parsed.out = std::string(version.what()) + "\n";
    } catch (const CLI::ParseError& error) {
        parsed.exitCode = 2;
        parsed.err = usageMessage(error.what());
    } catch (const UsageError& error) {
        parsed.exitCode = 2;
        parsed.err = usageMessage(error.message);
    }
    return parsed;
}

}  // namespace quorvane::Cli
