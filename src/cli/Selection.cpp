#include "cli/Selection.h"

#include "cli/Arguments.h"
#include "core/Failure.h"
#include "reading/Unicode.h"

#include <algorithm>

namespace quorvane::Cli {

namespace {

// A typed name chooses a program by its name, its file name or its file name without extension,
// compared in composed form: a name stored decomposed (as a Mac writes it) is chosen by the
// composed spelling a keyboard gives, and the other way round.
bool matches(const Planned& row, const std::string& name) {
    const Program& program = row.program;
    const std::string typed = unicode::composed(name);
    return unicode::composed(program.name) == typed || unicode::composed(program.url.filename().string()) == typed ||
           unicode::composed(program.url.stem().string()) == typed;
}

}  // namespace

std::vector<Planned> select(const std::vector<Planned>& rows, const std::vector<std::string>& names) {
    std::vector<Planned> ready;
    if (names.empty()) {
        for (const Planned& row : rows) {
            if (!row.error) ready.push_back(row);
        }
        return ready;
    }
    for (const std::string& name : names) {
        if (std::none_of(rows.begin(), rows.end(), [&](const Planned& row) { return matches(row, name); })) {
            throw UsageError("--program: no program named \"" + name + "\" in this expansion (--plan lists them).");
        }
    }
    for (const Planned& row : rows) {
        if (std::none_of(names.begin(), names.end(), [&](const std::string& name) { return matches(row, name); }))
            continue;
        // An unknown name has already been reported by now. Throwing here abandons the whole
        // selection, so no partial list reaches the caller.
        if (row.error) throw Failure(row.program.name + ": " + *row.error);
        ready.push_back(row);
    }
    return ready;
}

}  // namespace quorvane::Cli
