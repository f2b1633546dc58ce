/*
 * Builds the plan as one string in two passes over the same rows. The first pass measures each
 * cell in terminal columns to find the three column widths, and a terminal width then caps the
 * name column alone. The second pass prints each row through one shared line builder, with its
 * indented details underneath. The header counts come from `ready`, while the table lists all of
 * `rows`, skipped ones included.
 */
#include "cli/PlanTable.h"

#include "cli/TextWidth.h"
#include "convert/Fitting.h"
#include "convert/Steps.h"
#include "core/Labels.h"
#include "core/Visible.h"
#include "planning/Planner.h"

#include <fmt/format.h>

#include <algorithm>
#include <cstddef>
#include <string_view>

namespace quorvane::Cli {

namespace {

// Text already at or past the width comes back uncut, which also keeps the unsigned subtraction
// from wrapping.
std::string padRight(const std::string& text, std::size_t width) {
    const std::size_t used = columns(text);
    return used >= width ? text : text + std::string(width - used, ' ');
}

std::string padLeft(const std::string& text, std::size_t width) {
    const std::size_t used = columns(text);
    return used >= width ? text : std::string(width - used, ' ') + text;
}

// Tests the program's own error, not the row's: a program that was read but cannot be converted
// still shows its size.
std::string sizeText(const Planned& row) { return row.program.error ? "\u2014" : sizeLabel(row.bytes); }

}  // namespace

std::string planTable(const std::vector<Planned>& rows, const std::vector<Planned>& ready, const Options& options,
                      const std::vector<std::optional<Planner::Fit>>& fits, std::size_t width) {
    std::string text = Convert::counted(ready.size(), "program", "programs") + " to convert";
    if (options.hfe()) text += " \u00B7 " + Convert::counted(Convert::disks(ready), "HFE file", "HFE files");
    text += "\n\n";

    const std::string nameHeading = "PROGRAM", sizeHeading = options.fileLabel();
    const std::string outputHeading = options.hfe() ? "DISK PARTS" : "OUTPUT";
    std::size_t nameWidth = columns(nameHeading), sizeWidth = columns(sizeHeading),
                outputWidth = columns(outputHeading);
    // Measures the very strings printed below, after visible(), since a width taken from the raw
    // name could differ.
    for (const Planned& row : rows) {
        nameWidth = std::max(nameWidth, columns(visible(row.program.name)));
        sizeWidth = std::max(sizeWidth, columns(sizeText(row)));
        outputWidth = std::max(outputWidth, columns(Convert::outputText(row, options)));
    }
    if (width > 0) {
        // The last column stays free, as some terminals wrap a line that fills it. However narrow
        // the terminal, a name keeps enough of itself to be told apart.
        const std::size_t others = 2 + sizeWidth + 2 + outputWidth + 1;
        // With sizes 8 and outputs 10 columns wide, `others` is 23: 80 columns leave 57 for names,
        // while 30 would leave 7, so the floor of 12 applies.
        const std::size_t least = std::max<std::size_t>(columns(nameHeading), 12);
        nameWidth = std::min(nameWidth, std::max(least, width > others ? width - others : 0));
    }
    const auto line = [&](const std::string& name, const std::string& size, const std::string& output) {
        // Elision can end a column short when a wide character does not fit; the padding makes up
        // for it.
        return padRight(elideMiddle(name, nameWidth), nameWidth) + "  " + padLeft(size, sizeWidth) + "  " + output +
               "\n";
    };
    text += line(nameHeading, sizeHeading, outputHeading);
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const Planned& row = rows[i];
        // Names and messages quote file names: each is shown on its own line, whatever it holds.
        text += line(visible(row.program.name), sizeText(row), Convert::outputText(row, options));
        text += "  " +
                (row.error ? visible(*row.error)
                           : Convert::counted(row.program.sounds.size(), "pad", "pads") + " \u00B7 " +
                                 row.program.code + ".PGM") +
                "\n";
        if (!row.program.missing.empty()) text += "  " + visible(row.program.missingSummary()) + "\n";
        // `fits` may be empty, so the index is checked before the entry.
        if (i < fits.size() && fits[i]) text += "  " + Convert::fitLine(fits[i]) + "\n";
        if (row.error) continue;
        for (const Sound& sound : row.program.sounds) {
            if (const std::string note = Planner::silenceNote(sound, options); !note.empty())
                text += "  " + visible(note) + "\n";
        }
    }
    return text;
}

}  // namespace quorvane::Cli
