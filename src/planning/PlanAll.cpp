#include "planning/Planner.h"

namespace quorvane::Planner {

std::vector<Planned> planAll(const std::vector<Program>& programs, const Options& options, WorkerPool& pool) {
    // Each row has its own slot, so the threads share nothing but the read-only inputs.
    std::vector<Planned> rows(programs.size());
    pool.forEach(programs.size(), [&](std::size_t i) { rows[i] = plan(programs[i], options); });
    return rows;
}

}  // namespace quorvane::Planner
