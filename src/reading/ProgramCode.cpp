/*
 * Builds fixed-width names from a program's number, name and pads; sound names derive from the
 * provisional code, so they don't depend on the program's name.
 */
#include "reading/ProgramCode.h"

#include "reading/Unicode.h"

#include <fmt/format.h>

namespace quorvane::codes {

std::string provisional(int number) { return fmt::format("P{:07d}", number); }

std::string program(const std::string& name, int number) {
    std::string source = name;
    // Kit names of the form "<pack>-Kit-<index> <title>" are named after their title.
    if (const auto kit = source.find("-Kit-"); kit != std::string::npos) {
        source = source.substr(kit + 5);
        // Without a space the whole rest counts: "A-Kit-07" as program 1 gives 07XX0001.
        if (const auto space = source.find(' '); space != std::string::npos) source = source.substr(space + 1);
    }
    std::string kept;
    // Goes byte by byte, so the bytes of non-ASCII letters are dropped.
    for (const char c : unicode::upper(source)) {
        if (kept.size() == 4) break;
        if ((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) kept += c;
    }
    kept.resize(4, 'X');
    // Four digits are a minimum width; numbers above 65535 would lengthen the code.
    return kept + fmt::format("{:04X}", number);
}

std::string soundOutput(const std::string& provisionalCode, int pad) {
    const std::string digits =
        provisionalCode.size() >= 5 ? provisionalCode.substr(provisionalCode.size() - 5) : provisionalCode;
    return "S" + digits + fmt::format("{:02X}", pad);
}

}  // namespace quorvane::codes
