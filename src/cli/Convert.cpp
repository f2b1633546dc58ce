#include "cli/Convert.h"

#include "cli/AuditionRun.h"
#include "cli/PlanTable.h"
#include "cli/Selection.h"
#include "convert/Steps.h"
#include "core/Failure.h"
#include "export/Exporter.h"
#include "reading/ExpansionReader.h"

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
        console.status(Convert::readingStep);
        ExpansionReader reader(cancelled);
        const Expansion expansion = reader.scan(request.expansion, [&](const std::string& text) { console.status(text); });

        console.status(Convert::planningStep);
        const std::vector<Planned> rows = Convert::planAll(expansion.programs, request.options);
        if (request.audition) {
            out << writeAudition(rows, *request.audition, request.options, console, cancelled).string() << '\n' << std::flush;
            return 0;
        }
        console.note(Convert::availability(rows));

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
        console.status(Convert::preparingStep);
        fs::path parent = *request.parent;
        if (!parent.empty()) parent = fs::absolute(parent);
        const fs::path folder = Exporter::exportPrograms(
            ready, expansion, request.options, parent, cancelled,
            [&](double fraction, const std::string& text) { console.progress(fraction, text); });
        console.note(Convert::createdMessage(ready.size(), folder));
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
