// quorvane-convert: the window's conversion from the command line.

#include "cli/Arguments.h"
#include "cli/Console.h"
#include "cli/Convert.h"
#include "cli/Signals.h"
#include "core/Allocator.h"

#include <fcntl.h>
#include <unistd.h>
#include <cerrno>
#include <cstddef>
#include <iostream>
#include <string>
#include <vector>

namespace {

// Fills standard streams that the caller closed with /dev/null, so that no file the run opens
// takes their numbers and receives what is printed. Returns true when stdout was closed: its
// output then cannot reach anyone, which the run reports as a failure.
bool fillClosedStreams() {
    bool stdoutClosed = false;
    for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
        if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
        stdoutClosed = stdoutClosed || fd == STDOUT_FILENO;
        // The lower numbers are open by now, so the lowest free one is `fd`.
        ::open("/dev/null", fd == STDIN_FILENO ? O_RDONLY : O_WRONLY);
    }
    return stdoutClosed;
}

}  // namespace

int main(int argc, char** argv) {
    quorvane::tuneAllocator();
    using namespace quorvane::Cli;
    if (fillClosedStreams()) std::cout.setstate(std::ios::badbit);
    catchStopSignals();
    const Parsed parsed = parseArguments(std::vector<std::string>(argv, argv + argc));
    if (!parsed.request) {
        std::cout << parsed.out << std::flush;
        std::cerr << parsed.err << std::flush;
        return parsed.exitCode;
    }
    Console console(std::cerr, Console::modeFor(STDERR_FILENO, parsed.request->quiet), Console::widthOf(STDERR_FILENO));
    // On a terminal the plan fits its width; piped or redirected, names are printed whole.
    const std::size_t outWidth = ::isatty(STDOUT_FILENO) == 1 ? Console::widthOf(STDOUT_FILENO) : 0;
    return convert(*parsed.request, console, std::cout, stopRequested, outWidth);
}
