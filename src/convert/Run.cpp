#include "convert/Run.h"

#include "convert/Steps.h"
#include "core/Failure.h"
#include "export/Exporter.h"
#include "reading/ExpansionReader.h"

namespace quorvane::Convert {

namespace fs = std::filesystem;

Expansion read(const fs::path& folder, const Cancelled& cancelled, const ProgressSink& progress,
               const ExpansionReader::ProgramsRead& programs) {
    // Messages name the folder as a full path, which a relative one given on a command line is not.
    const fs::path chosen = shownFolder(folder);
    try {
        ExpansionReader reader(cancelled);
        Expansion expansion = reader.scan(
            folder,
            [&](const ScanStep& step) {
                if (!progress) return;
                progress({.text = step.text,
                          .fraction = static_cast<double>(step.number) / static_cast<double>(step.count),
                          .item = step.number,
                          .items = step.count});
            },
            programs);
        // A stop that the scan saw only inside its last program leaves that program marked
        // failed; the run still ends as cancelled rather than going on with what was read.
        checkCancelled(cancelled);
        return expansion;
    } catch (const std::exception& error) {
        throw Failure(readingMessage(error, chosen));
    }
}

std::vector<Planned> plan(const std::vector<Program>& programs, const Options& options) {
    try {
        return planAll(programs, options);
    } catch (const std::exception& error) {
        if (outOfResources(error)) throw Failure(outOfMemory(Step::planning));
        throw;
    }
}

fs::path write(const std::vector<Planned>& ready, const Expansion& expansion, const Options& options,
               const fs::path& parent, const Cancelled& cancelled, const ProgressSink& progress) {
    try {
        return Exporter::exportPrograms(ready, expansion, options, parent, cancelled,
                                        [&](double fraction, const std::string& text) {
                                            if (progress) progress({.text = text, .fraction = fraction});
                                        });
    } catch (const std::exception& error) {
        throw Failure(exportMessage(error));
    }
}

}  // namespace quorvane::Convert
