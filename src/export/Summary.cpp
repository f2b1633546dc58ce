/*
 * Turns the outcomes of a run into a readable text and a JSON document, and stores both in one new
 * folder. Both renderings take their totals from the same count of exported expansions, so they
 * agree. Writing follows the order staging needs: open the folder, save each file, commit. An
 * exception before the commit leaves the folder to the staging object's destructor, which removes
 * it.
 */
#include "export/Summary.h"

#include "core/Visible.h"
#include "export/FolderName.h"
#include "export/Report.h"
#include "export/Staging.h"

#include <fmt/format.h>

#include <cstdint>
#include <span>

namespace quorvane::Exporter {

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

// An outcome with a folder counts as exported, whatever its error field holds. The result never
// exceeds outcomes.size(), so subtracting it from that size cannot wrap around.
std::size_t created(const std::vector<ExpansionOutcome>& outcomes) {
    std::size_t count = 0;
    for (const ExpansionOutcome& outcome : outcomes) count += outcome.folder ? 1 : 0;
    return count;
}

}  // namespace

std::string summaryText(const std::vector<ExpansionOutcome>& outcomes, const Options& options) {
    const std::size_t done = created(outcomes);
    std::string out = "Conversion summary\n";
    out += options.modelName() + " \u2014 " + options.format() + "\n\n";
    out += fmt::format(
        "{} expansions: {} exported, {} not exported.\n"
        "Each exported folder holds its own export report.",
        outcomes.size(), done, outcomes.size() - done);
    for (const ExpansionOutcome& outcome : outcomes) {
        out += "\n\n" + visible(outcome.expansion) + "\n";
        out += "Source: " + visible(outcome.source.string()) + "\n";
        if (outcome.folder) {
            out += "Folder: " + visible(outcome.folder->filename().string()) + "\n";
        } else {
            // A message may add help on lines of its own (the names in it are escaped already):
            // each stays a line, as on the command line, not a "\n" in the middle of one.
            const std::string error = outcome.error.value_or("");
            out += "Not exported: ";
            // For "a\nb" the first pass takes one character and the second starts at 2, where find
            // gives npos and substr cuts the oversized length down to the rest. The exit test
            // comes after the output, so an empty message still ends its line.
            for (std::size_t at = 0;;) {
                const std::size_t end = error.find('\n', at);
                out += visible(std::string_view(error).substr(at, end - at)) + "\n";
                if (end == std::string::npos) break;
                at = end + 1;
            }
        }
        // No line feed here: the next block opens with two, which makes the blank line between
        // blocks.
        out += fmt::format("Programs: {} converted, {} skipped", outcome.converted, outcome.skipped);
    }
    return out;
}

std::string summaryJson(const std::vector<ExpansionOutcome>& outcomes, const Options& options) {
    json entries = json::array();
    for (const ExpansionOutcome& outcome : outcomes) {
        // An absent folder or error becomes null, so each entry has the same six keys.
        entries.push_back({
            {"expansion", outcome.expansion},
            {"source", outcome.source.string()},
            {"folder", outcome.folder ? json(outcome.folder->filename().string()) : json(nullptr)},
            {"programs_converted", outcome.converted},
            {"programs_skipped", outcome.skipped},
            {"error", outcome.error ? json(*outcome.error) : json(nullptr)},
        });
    }
    const std::size_t done = created(outcomes);
    const json document = {
        {"model", options.modelName()},
        {"format", options.format()},
        {"expansions", entries},
        {"exported", done},
        {"not_exported", outcomes.size() - done},
    };
    return jsonText(document);
}

fs::path writeSummary(const std::vector<ExpansionOutcome>& outcomes, const Options& options, const fs::path& parent) {
    StagingFolder staging(systemFiles(), parent);
    const std::string name = folderName(summaryBase, staging.parentNames());
    // A summary is written after the run, cancelled or not: nothing stops it half-way.
    const Cancelled never;
    for (const auto& [text, extension] :
         {std::pair{summaryJson(outcomes, options), ".json"}, std::pair{summaryText(outcomes, options), ".txt"}}) {
        // The files keep the plain base name even when the folder gets a suffix.
        staging.save(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()),
                     summaryBase + extension, never);
    }
    return staging.commit(summaryBase, name);
}

}  // namespace quorvane::Exporter
