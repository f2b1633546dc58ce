#pragma once

namespace quorvane::Cli {

// Makes SIGINT (Ctrl-C), SIGTERM, SIGHUP (the terminal closed) and SIGQUIT ask the running
// conversion to stop, through the same cancellation the window's Cancel button uses, instead of
// ending the process on the spot: the export then removes its staging folder and leaves the
// output parent as it was. SIGPIPE is ignored: a reader of the messages that went away (`2>&1 |
// head`) ends the messages, not the export.
void catchStopSignals();

// True once one of the stop signals has arrived.
bool stopRequested();

}  // namespace quorvane::Cli
