#include "cli/Signals.h"

#include <atomic>
#include <csignal>

namespace quorvane::Cli {

namespace {

// The handler may do nothing but set this flag; a lock-free atomic is safe to store to there.
std::atomic<bool> stopFlag{false};
static_assert(std::atomic<bool>::is_always_lock_free);

extern "C" void onStopSignal(int) { stopFlag.store(true, std::memory_order_relaxed); }

}  // namespace

void catchStopSignals() {
    struct sigaction action {};
    action.sa_handler = onStopSignal;
    sigemptyset(&action.sa_mask);
    // Interrupted reads and writes restart: the conversion notices the flag at its next check.
    action.sa_flags = SA_RESTART;
    for (const int stop : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) sigaction(stop, &action, nullptr);
    // Writes to a closed pipe then fail with EPIPE, which the streams absorb.
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    sigaction(SIGPIPE, &ignore, nullptr);
}

bool stopRequested() { return stopFlag.load(std::memory_order_relaxed); }

}  // namespace quorvane::Cli
