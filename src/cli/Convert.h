#pragma once

#include "cli/Arguments.h"
#include "cli/Console.h"
#include "core/Cancellation.h"

#include <cstddef>
#include <ostream>

namespace quorvane::Cli {

// Runs one request as the window would with the same options: scans the expansion, plans every
// program, selects the programs to write, then prints the plan (--plan) or exports them; with an
// audition it writes that one pad's WAV file instead. Progress and messages go to `console`, the
// created folder or file (or the plan) to `out`. `stop` is polled at every cancellation point;
// once it answers true the run is cancelled. Returns the exit status: 0 done, 1 when reading,
// planning a named program, exporting or auditioning failed or was cancelled (the message is shown
// verbatim), 2 when a --program or --audition name matches nothing. `outWidth` is the width of the
// terminal `out` goes to, which the plan keeps within; 0 when it goes to a pipe or a file.
int convert(const Request& request, Console& console, std::ostream& out, const Cancelled& stop,
            std::size_t outWidth = 0);

}  // namespace quorvane::Cli
