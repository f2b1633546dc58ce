#include "cli/Arguments.h"

#include "core/Version.h"
#include "core/Visible.h"

#include <fmt/format.h>
#include <CLI/CLI.hpp>

#include <algorithm>
#include <cctype>
#include <string_view>
#include <utility>
#include <vector>

namespace quorvane::Cli {

namespace {

constexpr const char* programName = "quorvane-convert";
constexpr const char* usageHint = "Run with --help for more information.";

std::string lowerCase(std::string_view text) {
    std::string lower(text);
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return lower;
}

// A value a flag accepts: as typed (in lower case), as stored in Options, and whether the usage
// error lists it (a model's further names are accepted without being listed).
struct Choice {
    std::string typed;
    std::string stored;
    bool listed = true;
};
using Choices = std::vector<Choice>;

// The flags' values come from the options' own table of targets, formats and capacities.
Choices modelChoices() {
    Choices choices;
    for (const TargetModel& model : Options::models())
        choices.push_back({std::string(model.key), std::string(model.key)});
    for (const TargetModel& model : Options::models()) {
        for (std::string_view alias : model.aliases) {
            if (!alias.empty()) choices.push_back({std::string(alias), std::string(model.key), false});
        }
    }
    return choices;
}

Choices formatChoices() {
    Choices choices;
    for (std::string_view format : formatValues) choices.push_back({lowerCase(format), std::string(format)});
    return choices;
}

// Typed without the unit: "4.42".
Choices capacityChoices() {
    Choices choices;
    for (std::string_view capacity : capacityValues) {
        choices.push_back({std::string(capacity.substr(0, capacity.find(' '))), std::string(capacity)});
    }
    return choices;
}

// The typed values a usage error lists, joined by `separator`.
std::string listed(const Choices& choices, const std::string& separator) {
    std::string text;
    for (const Choice& choice : choices) {
        if (choice.listed) text += (text.empty() ? "" : separator) + choice.typed;
    }
    return text;
}

// The stored value of a flag's argument; letter case does not matter. Throws UsageError naming
// the flag and the values it takes.
std::string choose(const std::string& flag, const std::string& given, const Choices& choices) {
    const std::string lower = lowerCase(given);
    for (const Choice& choice : choices) {
        if (lower == choice.typed) return choice.stored;
    }
    throw UsageError(flag + ": \"" + given + "\" is not one of " + listed(choices, ", ") + ".");
}

// The sampler's memory in MB as typed ("2", "32"), one of the sizes the chosen model holds. Throws
// UsageError with the flag and the sentence that lists the sizes.
void chooseMemory(Options& options, const std::string& given) {
    const auto isDigit = [](unsigned char c) { return std::isdigit(c) != 0; };
    const bool number = !given.empty() && given.size() <= 6 && std::all_of(given.begin(), given.end(), isDigit);
    const std::int64_t mb = number ? std::stoll(given) : 0;
    if (!number || !options.holdsMemory(mb)) {
        throw UsageError("--memory: \"" + given + "\" is not a size this sampler holds. " + options.memorySizesText());
    }
    options.setMemory(mb);
}

// The sizes each model holds, from the options' own table, a line per model: "classic: 2, 4, 8,
// 16 or 32", the largest (the default) last.
std::string memoryHelp() {
    std::string text = "model holds (default: the largest):";
    for (const TargetModel& model : Options::models()) {
        const std::span<const std::int64_t> sizes = Options::memorySizes(model.key);
        text += fmt::format("\n{}: {}", model.key, sizes.front());
        for (std::size_t i = 1; i < sizes.size(); ++i) {
            text += fmt::format("{}{}", i + 1 == sizes.size() ? " or " : ", ", sizes[i]);
        }
    }
    return text;
}

// The window only offers the mod pack and the capacity for floppy images, octave compression only
// for the MPC 2000 / 2000XL, and floppy images only for that model. Whatever it could not produce
// is refused here with the flag named, so that a script never gets output it did not ask for.
void checkCombination(const Request& request, bool formatGiven, bool capacityGiven) {
    const Options& options = request.options;
    if (options.usesWavProgram() && options.selectedFormat == hfeFormat) {
        throw UsageError("--format hfe: " + options.modelName() + " supports FILES export only.");
    }
    if (options.octaveCompression && options.usesWavProgram()) {
        throw UsageError("--octave: octave compression is available for --model classic only.");
    }
    if (options.modded && (!formatGiven || !options.hfe())) {
        throw UsageError("--modded: the mod pack only matters for floppy images; add --format hfe.");
    }
    if (capacityGiven && !options.modded) {
        throw UsageError("--capacity: a sampler without the mod pack reads 1.44 MB floppies only; add --modded.");
    }
    if (request.suggestModPack && !options.hfe()) {
        throw UsageError("--suggest-mod: the mod pack only matters for floppy images; add --format hfe.");
    }
    if (request.suggestModPack && options.modded) {
        throw UsageError("--suggest-mod: with --modded the sampler has the mod pack already.");
    }
    if (request.padSheet && request.padSheet->empty()) throw UsageError("--pad-sheet is empty; give a file name.");
    if (!request.planOnly && !request.audition && !request.parent) {
        throw UsageError("OUTPUT_PARENT is required; give the folder to export into, or use --plan.");
    }
    // An empty path names no folder: the file system would take it for the current one, or fail
    // with an error about making it absolute.
    for (const std::filesystem::path& expansion : request.expansions) {
        if (expansion.empty()) throw UsageError("EXPANSION is empty; give the expansion's folder.");
    }
    if (request.each && request.each->empty()) throw UsageError("--each: give a folder that holds expansion folders.");
    if (request.parent && request.parent->empty()) throw UsageError("OUTPUT_PARENT is empty; give a folder.");
    // Program names and pads belong to one expansion; a run over several converts every program.
    if (request.several() && !request.programs.empty()) {
        throw UsageError("--program: only with one EXPANSION, whose programs it names.");
    }
    if (request.several() && request.padSheet) {
        throw UsageError("--pad-sheet: only with one EXPANSION, whose programs it prints.");
    }
}

// Listening to a pad writes one WAV file and nothing else; the flags of an export that would be
// ignored are refused, as are the audition's own flags without it.
void checkAudition(const CLI::App& app, const Request& request, const std::vector<std::string>& audition) {
    if (!request.audition) {
        for (const char* flag : {"--out", "--source"}) {
            if (app.count(flag) > 0) throw UsageError(std::string(flag) + ": only with --audition PROGRAM PAD.");
        }
        return;
    }
    if (!padNumber(audition[1])) {
        throw UsageError("--audition: \"" + audition[1] +
                         "\" is not a pad; give its label (A01 to D16) or number (1 to 64).");
    }
    if (request.each || request.expansions.size() > 1) {
        throw UsageError("--audition: only with one EXPANSION, whose pad it writes.");
    }
    if (request.parent) throw UsageError("--audition writes one WAV file: name it with --out, not OUTPUT_PARENT.");
    if (request.planOnly) throw UsageError("--plan: not with --audition.");
    if (request.padSheet) throw UsageError("--pad-sheet: not with --audition; it comes with an export or --plan.");
    if (!request.programs.empty()) throw UsageError("--program: not with --audition, which names its program itself.");
}

// What each flag with a value needs, for a flag given without it.
struct Needs {
    std::string flag;
    std::string needs;
};

// The flag whose values ran out: one that took some values but fewer than it needs (--audition
// takes two), or else the last argument, a flag that got no value before the arguments ended.
std::string flagMissingValues(const CLI::App& app, const std::vector<Needs>& needs,
                              const std::vector<std::string>& arguments) {
    for (const Needs& entry : needs) {
        const CLI::Option* option = app.get_option(entry.flag);
        const auto least = static_cast<std::size_t>(option->get_items_expected_min());
        if (least > 0 && option->count() % least != 0) return entry.flag;
    }
    const std::string& last = arguments.back();
    return last.substr(0, last.find('='));
}

// A parse error CLI11 found as a sentence of ours: the flag first, then what it takes.
std::string plainParseError(const CLI::ParseError& error, const CLI::App& app, const std::vector<Needs>& needs,
                            const std::vector<std::string>& arguments) {
    // Flags given twice and switches given a value are refused by the checks each flag carries, so
    // a mismatch left is a flag whose values are missing.
    if (dynamic_cast<const CLI::ArgumentMismatch*>(&error) != nullptr) {
        const std::string flag = flagMissingValues(app, needs, arguments);
        for (const Needs& entry : needs) {
            if (entry.flag == flag) return flag + ": " + entry.needs + ".";
        }
    }
    const std::string text = error.what();
    return text.ends_with('.') ? text : text + ".";
}

// Refuses a switch given a value ("--mono=yes"); CLI11 hands every value to a flag's checks before
// it converts it, and a bare switch arrives as a value it converts.
CLI::Validator noValue(const std::string& flag) {
    return CLI::Validator(
        [flag](std::string& value) {
            bool on = false;
            if (!CLI::detail::lexical_cast(value, on)) throw UsageError(flag + ": a switch takes no value.");
            return std::string();
        },
        "");
}

// Refuses a flag given more often than once, when CLI11 checks its values.
CLI::Validator once(const CLI::Option& option, const std::string& flag) {
    return CLI::Validator(
        [&option, flag](std::string&) {
            if (option.count() > static_cast<std::size_t>(option.get_items_expected_max())) {
                throw UsageError(flag + ": give it once.");
            }
            return std::string();
        },
        "");
}

// An argument the program does not take: every folder is taken without a flag, so an unknown flag.
std::string unexpected(const std::string& argument) { return argument + ": no such flag (--help lists them)."; }

}  // namespace

std::optional<int> padNumber(const std::string& text) {
    const bool labelled = text.size() == 3 && std::isalpha(static_cast<unsigned char>(text[0])) != 0;
    const std::string digits = labelled ? text.substr(1) : text;
    const auto isDigit = [](unsigned char c) { return std::isdigit(c) != 0; };
    if (digits.empty() || digits.size() > 2 || !std::all_of(digits.begin(), digits.end(), isDigit)) return std::nullopt;
    const int number = std::stoi(digits);
    if (labelled) {
        const int bank = std::toupper(static_cast<unsigned char>(text[0])) - 'A';
        if (bank < 0 || bank > 3 || number < 1 || number > 16) return std::nullopt;
        return bank * 16 + number;
    }
    if (number < 1 || number > 64) return std::nullopt;
    return number;
}

std::string usageLine(const std::string& message) { return std::string(programName) + ": " + visible(message); }

std::string usageMessage(const std::string& message) { return usageLine(message) + "\n" + usageHint + "\n"; }

Parsed parseArguments(const std::vector<std::string>& arguments) {
    CLI::App app(
        "Converts the drum programs of an unpacked expansion for a classic MPC sampler, as the Quorvane\n"
        "window does: reads the expansion, plans every program for the chosen target and writes the\n"
        "convertible ones into one new folder, named after the expansion, inside OUTPUT_PARENT.\n"
        "Several EXPANSION folders, or --each, convert one after another, each into its own folder,\n"
        "with a summary of them all beside those folders.\n"
        "Progress and messages go to stderr, with one line \"NAME: REASON\" per program that is not\n"
        "converted or loses pads, and under it what would keep it whole; the created folder is\n"
        "printed alone on stdout (each on a line of its own).\n"
        "With --audition it writes what one pad will sound like as a WAV file instead.\n",
        programName);
    app.get_formatter()->column_width(26);
    app.footer(
        "Defaults: --model classic --format files, 1.44 MB floppies, the model's largest memory,\n"
        "stereo kept, no octave compression.\n"
        "Exit status: 0 done, 1 reading or exporting failed or was cancelled (Ctrl-C), 2 bad usage;\n"
        "over several expansions 0 only when every one was exported.\n"
        "Nothing incomplete is ever left in OUTPUT_PARENT.");

    const Choices models = modelChoices(), formats = formatChoices(), capacities = capacityChoices();
    Request request;
    std::vector<std::string> folders;
    std::string parent, each, model = models.front().typed, format = formats.front().typed, capacity;
    // Every folder given without a flag lands here; the last is OUTPUT_PARENT unless --plan or
    // --audition writes nothing there. OUTPUT_PARENT below only names it in the help.
    app.add_option("EXPANSION", folders,
                   "the unpacked expansion's main folder (or a folder holding exactly one);\n"
                   "several are converted one after another")
        ->option_text(" ");
    app.add_option("OUTPUT_PARENT", parent,
                   "where the new folder is created, outside the expansion (not needed\n"
                   "with --plan); given several folders, the last one")
        ->option_text(" ");
    app.add_option("--each", each,
                   "convert every expansion folder directly inside FOLDER (those\n"
                   "holding Expansion.xml), in name order, after any EXPANSION given")
        ->type_name("FOLDER");
    app.add_option("--model", model,
                   "your MPC: classic (MPC 2000 / 2000XL, PGM + SND; also 2000, 2000xl),\n"
                   "1000 (MPC 1000 / 2500; also 2500), 500 (MPC 500) or 5000 (MPC 5000);\n"
                   "the last three get PGM + WAV")
        ->type_name(listed(models, "|"));
    app.add_option("--format", format,
                   "files: all files together in one folder; hfe: HFE floppy images,\n"
                   "up to three per program (classic only)")
        ->type_name(listed(formats, "|"));
    std::string memory;
    app.add_option("--memory", memory, "the sampler's sample memory in MB as fitted, of the sizes its\n" + memoryHelp())
        ->type_name("MB");
    app.add_flag("--modded", request.options.modded,
                 "the sampler has the Selvorn mod pack: native MUTE 1-4 and\n"
                 "4.42 MB floppies (with --format hfe)");
    app.add_option("--capacity", capacity,
                   "floppy capacity in MB on a modded sampler (with --modded);\n"
                   "4.42 needs Extended HFE support")
        ->type_name(listed(capacities, "|"));
    app.add_flag("--mono", request.options.mono, "convert stereo samples to mono, (L+R)/2");
    app.add_flag("--octave", request.options.octaveCompression,
                 "octave compression (classic only): audio stored an octave higher, about\n"
                 "half the size, PGM TUNE -120 restores the pitch; lossy");
    app.add_option("--program", request.programs,
                   "convert only this program: its name as --plan lists it, or its\n"
                   "file name; repeat for more. A name matching nothing is bad usage;\n"
                   "a named program that cannot be converted fails the run")
        ->type_name("NAME")
        ->allow_extra_args(false)
        ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
    app.add_flag("--suggest-mod", request.suggestModPack,
                 "with --format hfe and no --modded: a program that does not fit\n"
                 "may be suggested 4.42 MB floppies with the Selvorn mod pack");
    std::string padSheet;
    app.add_option("--pad-sheet", padSheet,
                   "also write a printable PDF of the pads of each program exported\n"
                   "(or, with --plan, each planned for export) and of the floppy\n"
                   "images in the drive's order; never replaces a file")
        ->type_name("FILE.pdf");
    app.add_flag("--plan", request.planOnly,
                 "print the program table (size, output or disk parts, or why a\n"
                 "program is skipped) and write nothing");
    std::vector<std::string> audition;
    std::string out;
    bool source = false;
    app.add_option("--audition", audition,
                   "instead of exporting, write what one pad plays on the sampler\n"
                   "as a 16-bit 44.1 kHz WAV file: PROGRAM as for --program, PAD as\n"
                   "a label (A01 to D16) or number (1 to 64); a looping pad repeats\n"
                   "its loop for 10 seconds")
        ->option_text("PROGRAM PAD")
        ->expected(2)
        ->allow_extra_args(false);
    app.add_option("--out", out,
                   "the WAV file --audition writes (never replaced); default:\n"
                   "CODE-PAD.wav in the current folder, CODE being the program's\n"
                   "file name on the sampler (FUNK0001-A01.wav)")
        ->type_name("FILE");
    app.add_flag("--source", source,
                 "with --audition: the source WAV's range at its own pitch\n"
                 "instead of the exported sample (file name ends -source)");
    app.add_flag("--quiet", request.quiet,
                 "print no progress and no programs left out (errors are still\n"
                 "printed)");
    app.set_version_flag("--version", std::string(programName) + " " + std::string(version), "print the version");
    app.set_help_flag("-h,--help", "print this help");

    // Unknown flags and arguments are refused below in words of ours.
    app.allow_extras();
    // So are switches given a value and flags given twice, by checks that name their flag.
    for (CLI::Option* option : app.get_options()) {
        if (option->get_positional() || option == app.get_help_ptr() || option == app.get_version_ptr()) continue;
        const std::string flag = option->get_name();
        if (option->get_items_expected_max() == 0) {
            option->check(noValue(flag));
        } else if (option->get_multi_option_policy() == CLI::MultiOptionPolicy::Throw) {
            option->check(once(*option, flag));
        }
    }
    const std::vector<Needs> needs{
        {"--model", "give one of " + listed(models, ", ")},
        {"--format", "give one of " + listed(formats, ", ")},
        {"--capacity", "give one of " + listed(capacities, ", ")},
        {"--program", "give a program's name (--plan lists them)"},
        {"--audition", "give a program and a pad (A01 to D16, or 1 to 64)"},
        {"--out", "give a file name"},
        {"--memory", "give a size in MB"},
        {"--pad-sheet", "give a file name"},
    };

    std::vector<const char*> argv;
    argv.reserve(arguments.size());
    for (const std::string& argument : arguments) argv.push_back(argument.c_str());
    Parsed parsed;
    try {
        app.parse(static_cast<int>(argv.size()), argv.data());
        // "--" ends the flags and is kept among the extras; it is no argument of its own.
        for (const std::string& extra : app.remaining()) {
            if (extra != "--") throw UsageError(unexpected(extra));
        }
        if (folders.empty() && app.count("--each") == 0) {
            throw UsageError("EXPANSION is required; give the expansion's folder.");
        }
        // EXPANSION… OUTPUT_PARENT: the last of several folders (or of one, with --each) is where
        // the export goes, also with --plan, which ignores it, and with --audition, which refuses it.
        if (folders.size() > 1 || (!folders.empty() && app.count("--each") > 0)) {
            request.parent = folders.back();
            folders.pop_back();
        }
        request.expansions.assign(folders.begin(), folders.end());
        if (app.count("--each") > 0) request.each = each;
        request.options.model = choose("--model", model, models);
        request.options.selectedFormat = choose("--format", format, formats);
        if (app.count("--capacity") > 0) request.options.capacity = choose("--capacity", capacity, capacities);
        if (app.count("--memory") > 0) chooseMemory(request.options, memory);
        if (app.count("--pad-sheet") > 0) request.padSheet = padSheet;
        if (app.count("--audition") > 0) {
            request.audition =
                AuditionRequest{.program = audition[0], .pad = padNumber(audition[1]).value_or(0), .source = source};
            if (app.count("--out") > 0) request.audition->out = out;
        }
        checkAudition(app, request, audition);
        checkCombination(request, app.count("--format") > 0, app.count("--capacity") > 0);
        parsed.request = std::move(request);
    } catch (const CLI::CallForHelp&) {
        parsed.out = app.help();
        if (!parsed.out.ends_with('\n')) parsed.out += '\n';
    } catch (const CLI::CallForVersion& version) {
        parsed.out = std::string(version.what()) + "\n";
    } catch (const CLI::ParseError& error) {
        parsed.exitCode = 2;
        parsed.err = usageMessage(plainParseError(error, app, needs, arguments));
    } catch (const UsageError& error) {
        parsed.exitCode = 2;
        parsed.err = usageMessage(error.message);
    }
    return parsed;
}

}  // namespace quorvane::Cli
