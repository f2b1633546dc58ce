#include "cli/Convert.h"

#include "cli/PlanTable.h"
#include "cli/Selection.h"
#include "core/Failure.h"
#include "export/Exporter.h"
#include "planning/Planner.h"
#include "reading/ExpansionReader.h"

#include <fmt/format.h>

#include <atomic>
#include <exception>
#include <filesystem>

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

    try {
        console.status("Reading expansion\u2026");
        ExpansionReader reader(cancelled);
        const Expansion expansion = reader.scan(request.expansion, [&](const std::string& text) { console.status(text); });

        console.status("Calculating program sizes and disk parts\u2026");
        std::vector<Planned> rows;
        rows.reserve(expansion.programs.size());
        for (const Program& program : expansion.programs) rows.push_back(Planner::plan(program, request.options));
        console.note(availability(rows));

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
            if (failure) std::rethrow_exception(failure);
            return 0;
        }

        const std::vector<Planned> ready = select(rows, request.programs);
        console.status("Preparing export\u2026");
        fs::path parent = *request.parent;
        if (!parent.empty()) parent = fs::absolute(parent);
        const fs::path folder = Exporter::exportPrograms(
            ready, expansion, request.options, parent, cancelled,
            [&](double fraction, const std::string& text) { console.progress(fraction, text); });
        console.note(fmt::format("Created {} programs in {}.", ready.size(), folder.filename().string()));
        out << folder.string() << '\n' << std::flush;
        return 0;
    } catch (const UsageError& error) {
        std::string text = usageMessage(error.message);
        text.pop_back();  // the console ends the line itself
        console.error(text);
        return 2;
    } catch (const std::exception& error) {
        // Failure carries the user's sentence; the platform's errors pass with their own text.
        console.error(error.what());
        return 1;
    }
}

}  // namespace quorvane::Cli
