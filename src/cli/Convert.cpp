#include "cli/Convert.h"

#include "cli/AuditionRun.h"
#include "cli/PlanTable.h"
#include "cli/Selection.h"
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
    Convert::Step step = Convert::Step::reading;
    try {
        console.status(Convert::readingStep);
        std::optional<Expansion> read;
        try {
            read = Convert::read(request.expansion, cancelled,
                                 [&](const Convert::Progress& progress) { console.status(progress.text); });
        } catch (const Failure& failure) {
            console.error(failure.message);
            // The window shows this beside the folder it names; a terminal has to name it.
            if (failure.message == severalExpansions) {
                console.error(fmt::format("\u201C{}\u201D", Convert::shownFolder(request.expansion).string()));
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
        // Why each program is left out, as Details tells it in the window.
        for (const Planned& row : rows) {
            if (row.error) console.note(fmt::format("{}: {}", row.program.name, *row.error));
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
            out << planTable(rows, ready, request.options) << std::flush;
            require(out.good(), "Cannot write the program table to standard output.");
            if (failure) std::rethrow_exception(failure);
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
        out << visible(folder.string()) << '\n' << std::flush;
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
            console.error(Convert::outOfMemory(step));
            return 1;
        }
        // Failure carries the user's sentence; the platform's errors pass with their own text.
        console.error(messageOf(error));
        return 1;
    }
}

}  // namespace quorvane::Cli
