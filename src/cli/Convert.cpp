#include "cli/Convert.h"

#include "cli/AuditionRun.h"
#include "cli/PlanTable.h"
#include "cli/Selection.h"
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

    // What the run is doing, for the sentence shown when memory runs out.
    const char* step = "read the expansion";
    try {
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
            out << planTable(rows, ready, request.options, outWidth) << std::flush;
            require(out.good(), "Cannot write the program table to standard output.");
            if (failure) std::rethrow_exception(failure);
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
            console.error(fmt::format("Not enough memory to {}.", step));
            return 1;
        }
        // Failure carries the user's sentence; the platform's errors pass with their own text.
        console.error(messageOf(error));
        return 1;
    }
}

}  // namespace quorvane::Cli
