#include "cli/PlanTable.h"

#include "core/Labels.h"
#include "core/Visible.h"

#include <fmt/format.h>

#include <algorithm>
#include <cstddef>
#include <string_view>

namespace quorvane::Cli {

namespace {

std::size_t columns(std::string_view text) {
    return static_cast<std::size_t>(
        std::count_if(text.begin(), text.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

std::string padRight(const std::string& text, std::size_t width) {
    const std::size_t used = columns(text);
    return used >= width ? text : text + std::string(width - used, ' ');
}

std::string padLeft(const std::string& text, std::size_t width) {
    const std::size_t used = columns(text);
    return used >= width ? text : std::string(width - used, ' ') + text;
}

std::string outputText(const Planned& row, const Options& options) {
    if (row.error) return "Skipped";
    if (options.format() != "HFE") return options.fileLabel();
    std::string text;
    const std::size_t parts = std::max<std::size_t>(row.groups.size(), 1);
    for (std::size_t part = 1; part <= parts; ++part) text += (part > 1 ? " \u00B7 Part " : "Part ") + std::to_string(part);
    return text;
}

std::string sizeText(const Planned& row) { return row.program.error ? "\u2014" : sizeLabel(row.bytes); }

}  // namespace

std::string availability(const std::vector<Planned>& rows) {
    std::size_t available = 0, withMissing = 0;
    for (const Planned& row : rows) {
        if (row.error) continue;
        ++available;
        if (!row.program.missing.empty()) ++withMissing;
    }
    return fmt::format("{} of {} programs available \u00B7 {} with missing samples.", available, rows.size(), withMissing);
}

std::string planTable(const std::vector<Planned>& rows, const std::vector<Planned>& ready, const Options& options) {
    std::string text = fmt::format("{} programs to convert", ready.size());
    if (options.format() == "HFE") {
        std::size_t disks = 0;
        for (const Planned& row : ready) disks += row.groups.size();
        text += fmt::format(" \u00B7 {} HFE files", disks);
    }
    text += "\n\n";

    const std::string nameHeading = "PROGRAM", sizeHeading = options.fileLabel();
    const std::string outputHeading = options.format() == "HFE" ? "DISK PARTS" : "OUTPUT";
    std::size_t nameWidth = columns(nameHeading), sizeWidth = columns(sizeHeading);
    for (const Planned& row : rows) {
        nameWidth = std::max(nameWidth, columns(visible(row.program.name)));
        sizeWidth = std::max(sizeWidth, columns(sizeText(row)));
    }
    const auto line = [&](const std::string& name, const std::string& size, const std::string& output) {
        return padRight(name, nameWidth) + "  " + padLeft(size, sizeWidth) + "  " + output + "\n";
    };
    text += line(nameHeading, sizeHeading, outputHeading);
    for (const Planned& row : rows) {
        // Names and messages quote file names: each is shown on its own line, whatever it holds.
        text += line(visible(row.program.name), sizeText(row), outputText(row, options));
        text += "  " +
                (row.error ? visible(*row.error)
                           : fmt::format("{} pads \u00B7 {}.PGM", row.program.sounds.size(), row.program.code)) +
                "\n";
        if (!row.program.missing.empty()) text += "  " + visible(row.program.missingSummary()) + "\n";
    }
    return text;
}

}  // namespace quorvane::Cli
