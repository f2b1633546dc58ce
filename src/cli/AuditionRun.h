#pragma once

#include "cli/Arguments.h"
#include "cli/Console.h"
#include "core/Cancellation.h"

#include <ostream>

namespace quorvane::Cli {

// Runs a request that carries an audition: scans the expansion, plans its programs for the
// request's options as an export would, and writes what the named pad plays on the sampler (or its
// source range) as a 16-bit 44.1 kHz WAV file, never replacing a file. Messages go to `console`,
// the written file's path to `out`; `stop` is polled as in convert(). Returns 0 when written, 1
// when reading, rendering or writing failed or was cancelled, or the pad is not converted with
// these options, and 2 when the program or the pad names nothing in the expansion.
int audition(const Request& request, Console& console, std::ostream& out, const Cancelled& stop);

}  // namespace quorvane::Cli
