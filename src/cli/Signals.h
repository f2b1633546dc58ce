#pragma once

namespace quorvane::Cli {

// Makes SIGINT (Ctrl-C) and SIGTERM ask the running conversion to stop, through the same
// cancellation the window's Cancel button uses, instead of ending the process on the spot: the
// export then removes its staging folder and leaves the output parent as it was.
void catchStopSignals();

// True once SIGINT or SIGTERM has arrived.
bool stopRequested();

}  // namespace quorvane::Cli
