/*
 * Passes the fit search to the planner on the shared worker pool and gives its result as text.
 */
#include "convert/Fitting.h"

#include "core/WorkerPool.h"

namespace quorvane::Convert {

std::vector<std::optional<Planner::Fit>> fits(const std::vector<Program>& programs, const std::vector<Planned>& rows,
                                              const Options& options, bool allowModPack) {
    return Planner::fitAll(programs, rows, options, WorkerPool::shared(), allowModPack);
}

// No fit gives an empty string; planTable checks first, so it prints no blank line.
std::string fitLine(const std::optional<Planner::Fit>& fit) { return fit ? fit->text : std::string(); }

}  // namespace quorvane::Convert
