#pragma once

#include "core/Options.h"

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace quorvane::Exporter {

// How one expansion of a run over several ended.
struct ExpansionOutcome {
    std::filesystem::path source;                 // the folder as it was given
    std::string expansion;                        // its title once read; the folder's name before
    std::optional<std::filesystem::path> folder;  // the created folder, when it was exported
    std::size_t converted = 0;                    // programs written
    std::size_t skipped = 0;                      // programs read but not written
    std::optional<std::string> error;             // why it was not exported

    bool operator==(const ExpansionOutcome&) const = default;
};

// The name of the summary folder and of the two files in it, before any suffix that keeps an
// existing entry of that name.
inline const std::string summaryBase = "Conversion-Summary";

// The summary of a run as text: the target, one line with the counts, then one block per
// expansion with its folder and program counts, or its error.
std::string summaryText(const std::vector<ExpansionOutcome>& outcomes, const Options& options);
// The same as a JSON document with sorted keys.
std::string summaryJson(const std::vector<ExpansionOutcome>& outcomes, const Options& options);

// Writes the summary, text and JSON, into one new folder inside `parent` beside the export
// folders, all or nothing as an export is: staged in a hidden folder, each file read back, then
// renamed to summaryBase (or summaryBase with a time stamp suffix when that name is taken).
// Returns the folder. Throws Failure with the export's sentences for errors of the system.
std::filesystem::path writeSummary(const std::vector<ExpansionOutcome>& outcomes, const Options& options,
                                   const std::filesystem::path& parent);

}  // namespace quorvane::Exporter
