#pragma once

#include "core/Cancellation.h"
#include "core/Options.h"
#include "core/Records.h"
#include "reading/ExpansionReader.h"

#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

// One conversion run as both front ends drive it: read the expansion, plan every program, export
// the ready rows. Each step reports where it stands in one Progress and fails with the sentence
// the person reads, so the window and the command line cannot word a step differently.
namespace quorvane::Convert {

// Where a run stands: the status text, and the share done where the step knows it.
struct Progress {
    std::string text;
    // From 0 to 1: the program being read of all programs, or the share of the export written.
    // None while a step cannot tell (planning, preparing the export).
    std::optional<double> fraction;
    // While reading: the program being read, from 1, and how many there are; 0 otherwise.
    int item = 0;
    int items = 0;
    // In a run over several expansions: the expansion, from 1, and how many; 0 in a run over one.
    std::size_t expansion = 0;
    std::size_t expansions = 0;

    bool operator==(const Progress&) const = default;
};
using ProgressSink = std::function<void(const Progress&)>;

// The reading step's sentence for a folder that holds several expansion folders rather than one.
inline const std::string& severalExpansions = quorvane::severalExpansions;

// Reads the expansion in `folder` (as the person gave it; a relative path is taken from the current
// folder). `progress` gets each program's step with its count. A stop noticed while the last
// program was read still ends the read as cancelled. `programs`, when given, gets the programs as
// they are finished, in order, before the read ends (see ExpansionReader::scan). Throws Failure with
// readingMessage's sentence.
Expansion read(const std::filesystem::path& folder, const Cancelled& cancelled, const ProgressSink& progress,
               const ExpansionReader::ProgramsRead& programs = {});

// Plans every program for `options` on the shared pool, in program order. Throws Failure with
// outOfMemory(Step::planning) when memory runs out; a program's own problem is its row's error.
std::vector<Planned> plan(const std::vector<Program>& programs, const Options& options);

// Exports `ready` into one new folder inside `parent` and returns that folder (the export's own
// rules: all or nothing). `progress` gets the export's share and text. Throws Failure with
// exportMessage's sentence.
std::filesystem::path write(const std::vector<Planned>& ready, const Expansion& expansion, const Options& options,
                            const std::filesystem::path& parent, const Cancelled& cancelled,
                            const ProgressSink& progress);

}  // namespace quorvane::Convert
