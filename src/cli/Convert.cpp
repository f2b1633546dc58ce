#include "cli/Convert.h"

#include "cli/AuditionRun.h"
#include "cli/PlanTable.h"
#include "cli/Selection.h"
#include "convert/Batch.h"
#include "convert/Fitting.h"
#include "convert/PadSheetFile.h"
#include "convert/Run.h"
#include "convert/Steps.h"
#include "core/Failure.h"
#include "core/Visible.h"
#include "reading/ExpansionReader.h"

#include <fmt/format.h>

#include <atomic>
#include <exception>
#include <filesystem>
#include <optional>
#include <system_error>

namespace quorvane::Cli {

namespace fs = std::filesystem;

namespace {

std::string sheetTaken(const fs::path& file) {
    return file.string() + " already exists; choose another file with --pad-sheet.";
}

void checkPadSheetFile(const fs::path& file) {
    require(!fs::exists(fs::symlink_status(file)), sheetTaken(file));
    std::error_code unknown;
    require(!file.has_parent_path() || fs::is_directory(file.parent_path(), unknown),
            "Cannot write \u201C" + file.string() + "\u201D: there is no folder \u201C" + file.parent_path().string() +
                "\u201D.");
}

void savePadSheet(const fs::path& file, const std::vector<Planned>& rows, const Expansion& expansion,
                  const Options& options, Console& console) {
    Convert::savePadSheet(file, rows, expansion.title, options, sheetTaken(file));
    console.note(Convert::padSheetSaved(file));
}

// Why each program is left out, as Details tells it in the window, and what would keep it (or one
// that loses pads) whole; returns the fits for the program table.
std::vector<std::optional<Planner::Fit>> noteLeftOut(const Expansion& expansion, const std::vector<Planned>& rows,
                                                     const Request& request, Console& console) {
    std::vector<std::optional<Planner::Fit>> fits =
        Convert::fits(expansion.programs, rows, request.options, request.suggestModPack);
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const Planned& row = rows[i];
        if (row.error) console.note(fmt::format("{}: {}", row.program.name, *row.error));
        if (!fits[i]) continue;
        if (!row.error) console.note(fmt::format("{}: {}", row.program.name, row.program.missingSummary()));
        console.note("  " + Convert::fitLine(fits[i]));
    }
    return fits;
}

// The usage error's two lines, one call each: the console shows each text as one line.
int usageFailed(const UsageError& error, Console& console) {
    const std::string text = usageMessage(error.message);
    for (std::size_t at = 0, end; (end = text.find('\n', at)) != std::string::npos; at = end + 1) {
        console.error(text.substr(at, end - at));
    }
    return 2;
}

// A run over several expansions: each read, planned and exported (or its table printed) in turn,
// then one line per expansion that tells how it ended, and each created folder on `out`.
int convertSeveral(const Request& request, Console& console, std::ostream& out, const Cancelled& cancelled,
                   std::size_t outWidth) {
    Convert::Batch batch{.expansions = request.expansions, .options = request.options};
    if (request.each) {
        try {
            const std::vector<fs::path> found = Convert::expansionsIn(*request.each);
            batch.expansions.insert(batch.expansions.end(), found.begin(), found.end());
        } catch (const Failure& failure) {
            console.error(failure.message);
            console.error(fmt::format("\u201C{}\u201D", Convert::shownFolder(*request.each).string()));
            return 1;
        }
    }
    if (!request.planOnly) batch.parent = fs::absolute(*request.parent);
    bool tableWritten = true;
    batch.planned = [&](std::size_t index, const Expansion& expansion, const std::vector<Planned>& rows) {
        console.note(Convert::availability(rows));
        const std::vector<std::optional<Planner::Fit>> fits = noteLeftOut(expansion, rows, request, console);
        std::vector<Planned> ready = Convert::ready(rows, Convert::convertible(rows));
        if (request.planOnly) {
            console.finish();
            // One table per expansion under its title, a blank line between two.
            out << (index > 0 ? "\n" : "") << visible(expansion.title) << "\n\n"
                << planTable(rows, ready, request.options, fits, outWidth) << std::flush;
            tableWritten = tableWritten && out.good();
        }
        return ready;
    };

    std::size_t shown = 0;
    const Convert::BatchResult result = Convert::convertAll(batch, cancelled, [&](const Convert::Progress& progress) {
        if (progress.expansion != shown) {
            // Which expansion of how many stays on its own line above its bar.
            shown = progress.expansion;
            console.note(progress.text);
        } else if (progress.fraction && progress.items == 0) {
            console.progress(*progress.fraction, progress.text);
        } else {
            console.status(progress.text);
        }
    });

    console.finish();
    bool printed = true;
    for (const Convert::ExpansionOutcome& outcome : result.outcomes) {
        if (outcome.error) {
            console.error(Convert::outcomeLine(outcome));
        } else if (outcome.folder) {
            console.note(Convert::outcomeLine(outcome));
            out << visible(outcome.folder->string()) << '\n' << std::flush;
            printed = printed && out.good();
        }
    }
    if (result.summary) console.note(Convert::summaryLine(*result.summary));
    if (result.summaryError) console.error(*result.summaryError);
    if (!tableWritten) console.error("Cannot write the program table to standard output.");
    // The folders exist and are complete; only their paths could not be handed on.
    if (!printed) console.error("Cannot write the created folders' paths to standard output. The exports were kept.");
    return result.succeeded() && printed && tableWritten ? 0 : 1;
}

}  // namespace

int convert(const Request& request, Console& console, std::ostream& out, const Cancelled& stop, std::size_t outWidth) {
    // One cancellation for the whole run, as the window keeps one per operation; a stop request
    // is moved into it at the first check that sees it.
    Cancellation cancellation;
    std::atomic<bool> announced{false};
    const Cancelled cancelled = [&] {
        if (stop && stop() && !announced.exchange(true)) {
            cancellation.cancel();
            console.cancelling();
        }
        return cancellation.check();
    };

    if (request.several()) {
        try {
            return convertSeveral(request, console, out, cancelled, outWidth);
        } catch (const std::exception& error) {
            console.error(outOfResources(error) ? Convert::outOfMemory(Convert::Step::exporting) : messageOf(error));
            return 1;
        }
    }

    // What the run is doing, for the sentence shown when memory runs out.
    Convert::Step step = Convert::Step::reading;
    try {
        // Told before the work, and again when the finished sheet takes its name without replacing one.
        if (request.padSheet) checkPadSheetFile(*request.padSheet);
        console.status(Convert::readingStep);
        std::optional<Expansion> read;
        try {
            read = Convert::read(request.expansions.front(), cancelled,
                                 [&](const Convert::Progress& progress) { console.status(progress.text); });
        } catch (const Failure& failure) {
            console.error(failure.message);
            // The window shows this beside the folder it names; a terminal has to name it.
            if (failure.message == severalExpansions) {
                console.error(fmt::format("\u201C{}\u201D", Convert::shownFolder(request.expansions.front()).string()));
            }
            return 1;
        }
        const Expansion& expansion = *read;

        step = Convert::Step::planning;
        console.status(Convert::planningStep);
        const std::vector<Planned> rows = Convert::plan(expansion.programs, request.options);
        if (request.audition) {
            out << writeAudition(rows, *request.audition, request.options, console, cancelled).string() << '\n'
                << std::flush;
            return 0;
        }
        console.note(Convert::availability(rows));
        const std::vector<std::optional<Planner::Fit>> fits = noteLeftOut(expansion, rows, request, console);

        if (request.planOnly) {
            // The table comes first, even when a named program turns out not to be convertible.
            std::exception_ptr failure;
            std::vector<Planned> ready;
            try {
                ready = select(rows, request.programs);
            } catch (...) {
                failure = std::current_exception();
            }
            console.finish();
            out << planTable(rows, ready, request.options, fits, outWidth) << std::flush;
            require(out.good(), "Cannot write the program table to standard output.");
            if (failure) std::rethrow_exception(failure);
            if (request.padSheet) savePadSheet(*request.padSheet, ready, expansion, request.options, console);
            return 0;
        }

        const std::vector<Planned> ready = select(rows, request.programs);
        step = Convert::Step::exporting;
        console.status(Convert::preparingStep);
        fs::path parent = *request.parent;
        if (!parent.empty()) parent = fs::absolute(parent);
        const fs::path folder = Convert::write(
            ready, expansion, request.options, parent, cancelled,
            [&](const Convert::Progress& progress) { console.progress(*progress.fraction, progress.text); });
        console.note(Convert::createdMessage(ready.size(), folder));
        // The export is complete whatever becomes of its sheet: its folder is the run's result.
        std::exception_ptr sheetFailure;
        if (request.padSheet) {
            try {
                savePadSheet(*request.padSheet, ready, expansion, request.options, console);
            } catch (const std::exception&) {
                sheetFailure = std::current_exception();
            }
        }
        out << visible(folder.string()) << '\n' << std::flush;
        if (sheetFailure) std::rethrow_exception(sheetFailure);
        // The folder exists and is complete; only its path could not be handed on.
        require(out.good(), "Cannot write the created folder's path to standard output. The export was kept.");
        return 0;
    } catch (const UsageError& error) {
        return usageFailed(error, console);
    } catch (const std::exception& error) {
        if (outOfResources(error)) {
            console.error(Convert::outOfMemory(step));
            return 1;
        }
        // Failure carries the user's sentence; the platform's errors pass with their own text.
        console.error(messageOf(error));
        return 1;
    }
}

}  // namespace quorvane::Cli
