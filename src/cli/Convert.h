#pragma once

#include "cli/Arguments.h"
#include "cli/Console.h"
#include "core/Cancellation.h"

#include <ostream>

namespace quorvane::Cli {

// Runs one request as the window would with the same options: scans the expansion, plans every
// program, selects the programs to write, then prints the plan (--plan) or exports them. Progress
// and messages go to `console`, the created folder (or the plan) to `out`. `stop` is polled at
// every cancellation point; once it answers true the run is cancelled. Returns the exit status:
// 0 done, 1 when reading, planning a named program or exporting failed or was cancelled (the
// message is shown verbatim), 2 when a --program name matches nothing.
int convert(const Request& request, Console& console, std::ostream& out, const Cancelled& stop);

}  // namespace quorvane::Cli
