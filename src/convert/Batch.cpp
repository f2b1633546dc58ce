/*
 * Runs several expansions one after another and turns what happened into the sentences shown for
 * them. Listing takes only a glance at each folder, while convertAll reads, plans and, given a
 * parent folder, writes each one. Errors from these steps are stored as text in that expansion's
 * entry, so the loop goes on to the next. The message functions and succeeded() work from those
 * stored results alone.
 */
#include "convert/Batch.h"

#include "convert/Steps.h"
#include "core/Failure.h"
#include "reading/ExpansionReader.h"

#include <fmt/format.h>

#include <exception>

namespace quorvane::Convert {

namespace fs = std::filesystem;

namespace {

// What a run calls an expansion before reading it: its title where its description can be read,
// else its folder's name.
std::string nameOf(const fs::path& folder) {
    // Only a provisional name: convertAll replaces it with the title from the full read once that
    // succeeds.
    try {
        return glance(folder).title;
    } catch (const std::exception&) {
        return shownFolder(folder).filename().string();
    }
}

}  // namespace

// A summary that could not be written fails the run even when every expansion was exported.
bool BatchResult::succeeded() const {
    if (cancelled || summaryError) return false;
    for (const ExpansionOutcome& outcome : outcomes) {
        if (outcome.error) return false;
    }
    return true;
}

std::vector<fs::path> expansionsIn(const fs::path& folder) {
    std::vector<fs::path> found;
    try {
        found = expansionFolders(folder);
    } catch (const std::exception& error) {
        throw Failure(readingMessage(error, shownFolder(folder)));
    }
    // Stands outside the try block, so its sentence is not passed through readingMessage.
    require(!found.empty(), "No expansion folders inside this folder.");
    return found;
}

std::vector<Listed> listAll(const std::vector<fs::path>& folders) {
    std::vector<Listed> listed;
    for (const fs::path& folder : folders) {
        // The folder name is set first and replaced only after glance() returns, so an entry that
        // fails keeps it, with no artwork and 0 programs.
        Listed entry{.folder = folder, .title = shownFolder(folder).filename().string()};
        try {
            const ExpansionGlance seen = glance(folder);
            entry.title = seen.title;
            entry.artwork = seen.artwork;
            entry.programs = seen.programs;
        } catch (const std::exception& error) {
            entry.error = readingMessage(error, shownFolder(folder));
        }
        listed.push_back(std::move(entry));
    }
    return listed;
}

std::string listedTotal(const std::vector<Listed>& listed) {
    std::size_t programs = 0;
    // Unreadable entries add 0 here but still count as expansions: entries with 10, 0 and 5
    // programs give 3 expansions and 15 programs.
    for (const Listed& entry : listed) programs += entry.programs;
    return counted(listed.size(), "expansion", "expansions") + " \u00B7 " + counted(programs, "program", "programs");
}

std::string batchMessage(const BatchResult& result) {
    std::size_t exported = 0;
    // A created folder is what counts as exported. The total is all outcomes, including those
    // never started.
    for (const ExpansionOutcome& outcome : result.outcomes) exported += outcome.folder ? 1 : 0;
    std::string text = fmt::format("{}Exported {} of {} expansions", result.cancelled ? "Cancelled. " : "", exported,
                                   result.outcomes.size());
    if (result.summary) return text + "; the summary is in " + result.summary->filename().string() + ".";
    return text + ".";
}

std::string expansionHeading(std::size_t number, std::size_t count, const std::string& name) {
    return fmt::format("Expansion {} of {}: {}", number, count, name);
}

std::string outcomeLine(const ExpansionOutcome& outcome) {
    if (outcome.folder) return createdMessage(outcome.converted, *outcome.folder);
    return outcome.expansion + ": " + outcome.error.value_or("");
}

std::string summaryLine(const fs::path& folder) {
    return fmt::format("The summary of all expansions is in \u201C{}\u201D.", folder.filename().string());
}

// Each pass adds exactly one outcome, so outcomes[i] belongs to batch.expansions[i] whether it was
// exported, failed or never started.
BatchResult convertAll(const Batch& batch, const Cancelled& cancelled, const ProgressSink& progress) {
    BatchResult result;
    const std::size_t count = batch.expansions.size();
    for (std::size_t index = 0; index < count; ++index) {
        const fs::path& folder = batch.expansions[index];
        ExpansionOutcome outcome{.source = shownFolder(folder), .expansion = nameOf(folder)};
        // Expansions after a stop are still recorded, which keeps the total in batchMessage
        // complete and makes succeeded() false.
        if (result.cancelled) {
            outcome.error = notStarted;
            result.outcomes.push_back(std::move(outcome));
            continue;
        }
        // Stamps the position on its own copy of each step. It is also the sink given to read()
        // and write(), so their steps carry the position too.
        const auto tell = [&](Progress step) {
            if (!progress) return;
            step.expansion = index + 1;
            step.expansions = count;
            progress(step);
        };
        tell({.text = expansionHeading(index + 1, count, outcome.expansion)});
        try {
            checkCancelled(cancelled);
            tell({.text = readingStep});
            const Expansion expansion = read(folder, cancelled, tell);
            outcome.expansion = expansion.title;
            tell({.text = planningStep});
            const std::vector<Planned> rows = plan(expansion.programs, batch.options);
            // The callback gets the index from 0, while progress counts from 1.
            const std::vector<Planned> chosen =
                batch.planned ? batch.planned(index, expansion, rows) : ready(rows, convertible(rows));
            // Holds for a run without a parent and for a write that throws; only a finished export
            // lowers it. With 10 rows and 7 chosen, it goes from 10 to 3.
            outcome.skipped = rows.size();
            if (batch.parent) {
                tell({.text = preparingStep});
                outcome.folder = write(chosen, expansion, batch.options, *batch.parent, cancelled, tell);
                outcome.converted = chosen.size();
                outcome.skipped = rows.size() - chosen.size();
            }
        } catch (const std::exception& error) {
            outcome.error = messageOf(error);
            // An outcome with an error must have no folder, because batchMessage and outcomeLine
            // take a folder to mean success.
            outcome.folder.reset();
        }
        // The stop ends the run here, whichever step noticed it, and also when the expansion's
        // export had just been completed: a completed folder is kept all the same.
        if (cancelled && cancelled()) result.cancelled = true;
        result.outcomes.push_back(std::move(outcome));
    }
    if (batch.parent && count > 1) {
        bool any = false;
        for (const ExpansionOutcome& outcome : result.outcomes) any = any || outcome.folder.has_value();
        // With nothing exported there is no summary, and that alone sets no summaryError.
        if (any) {
            try {
                result.summary = Exporter::writeSummary(result.outcomes, batch.options, *batch.parent);
            } catch (const std::exception& error) {
                // Recorded rather than thrown, so the caller still receives the outcomes of the
                // finished exports.
                result.summaryError = exportMessage(error);
            }
        }
    }
    return result;
}

}  // namespace quorvane::Convert
