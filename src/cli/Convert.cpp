#include "cli/Convert.h"

#include "cli/AuditionRun.h"
#include "cli/PlanTable.h"
#include "cli/Selection.h"
#include "convert/Fitting.h"
#include "convert/PadSheetFile.h"
#include "convert/Steps.h"
#include "core/Failure.h"
#include "core/Visible.h"
#include "export/Exporter.h"
#include "reading/ExpansionReader.h"

#include <fmt/format.h>

#include <atomic>
#include <exception>
#include <filesystem>
#include <new>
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

}  // namespace

int convert(const Request& request, Console& console, std::ostream& out, const Cancelled& stop) {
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

    // What the run is doing, for the sentence shown when memory runs out.
    const char* step = "read the expansion";
    try {
        // Told before the work, and again when the finished sheet takes its name without replacing one.
        if (request.padSheet) checkPadSheetFile(*request.padSheet);
        console.status(Convert::readingStep);
        std::error_code unknown;
        fs::path chosen = fs::absolute(request.expansion, unknown);
        if (unknown) chosen = request.expansion;
        std::optional<Expansion> read;
        try {
            ExpansionReader reader(cancelled);
            read = reader.scan(request.expansion, [&](const std::string& text) { console.status(text); });
        } catch (const std::exception& error) {
            const std::string message = Convert::readingMessage(error, chosen);
            console.error(message);
            // The window shows this beside the folder it names; a terminal has to name it.
            if (message == severalExpansions) console.error(fmt::format("\u201C{}\u201D", chosen.string()));
            return 1;
        }
        const Expansion& expansion = *read;
        // A stop that the scan saw only inside its last program leaves it marked failed; the run
        // still ends as cancelled rather than going on with what was read.
        checkCancelled(cancelled);

        step = "plan the programs";
        console.status(Convert::planningStep);
        const std::vector<Planned> rows = Convert::planAll(expansion.programs, request.options);
        if (request.audition) {
            out << writeAudition(rows, *request.audition, request.options, console, cancelled).string() << '\n'
                << std::flush;
            return 0;
        }
        console.note(Convert::availability(rows));
        const std::vector<std::optional<Planner::Fit>> fits =
            Convert::fits(expansion.programs, rows, request.options, request.suggestModPack);
        // Why each program is left out, as Details tells it in the window, and what would keep it
        // (or one that loses pads) whole.
        for (std::size_t i = 0; i < rows.size(); ++i) {
            const Planned& row = rows[i];
            if (row.error) console.note(fmt::format("{}: {}", row.program.name, *row.error));
            if (!fits[i]) continue;
            if (!row.error) console.note(fmt::format("{}: {}", row.program.name, row.program.missingSummary()));
            console.note("  " + Convert::fitLine(fits[i]));
        }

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
            out << planTable(rows, ready, request.options, fits) << std::flush;
            require(out.good(), "Cannot write the program table to standard output.");
            if (failure) std::rethrow_exception(failure);
            if (request.padSheet) savePadSheet(*request.padSheet, ready, expansion, request.options, console);
            return 0;
        }

        const std::vector<Planned> ready = select(rows, request.programs);
        step = "export the programs";
        console.status(Convert::preparingStep);
        fs::path parent = *request.parent;
        if (!parent.empty()) parent = fs::absolute(parent);
        const fs::path folder = Exporter::exportPrograms(
            ready, expansion, request.options, parent, cancelled,
            [&](double fraction, const std::string& text) { console.progress(fraction, text); });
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
        // One call per line: the console shows each text as one line.
        const std::string text = usageMessage(error.message);
        for (std::size_t at = 0, end; (end = text.find('\n', at)) != std::string::npos; at = end + 1) {
            console.error(text.substr(at, end - at));
        }
        return 2;
    } catch (const std::exception& error) {
        if (outOfResources(error)) {
            console.error(fmt::format("Not enough memory to {}.", step));
            return 1;
        }
        // Failure carries the user's sentence; the platform's errors pass with their own text.
        console.error(messageOf(error));
        return 1;
    }
}

}  // namespace quorvane::Cli
