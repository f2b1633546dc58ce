// quorvane-convert: the window's conversion from the command line.

#include "cli/Arguments.h"
#include "cli/Console.h"
#include "cli/Convert.h"
#include "cli/Signals.h"

#include <iostream>
#include <string>
#include <unistd.h>
#include <vector>

int main(int argc, char** argv) {
    using namespace quorvane::Cli;
    catchStopSignals();
    const Parsed parsed = parseArguments(std::vector<std::string>(argv, argv + argc));
    if (!parsed.request) {
        std::cout << parsed.out << std::flush;
        std::cerr << parsed.err << std::flush;
        return parsed.exitCode;
    }
    Console console(std::cerr, Console::modeFor(STDERR_FILENO, parsed.request->quiet), Console::widthOf(STDERR_FILENO));
    return convert(*parsed.request, console, std::cout, stopRequested);
}
