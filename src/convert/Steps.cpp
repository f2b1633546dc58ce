/*
 * Turns planned rows and caught exceptions into the selections, counts and sentences that the
 * front ends show. Planning itself is handed to Planner; everything after it reads the resulting
 * rows, where a set `error` marks a program that cannot be converted, so such a row drops out of
 * the selection and the available count. The message functions test for exhausted resources first,
 * then for more specific errors, and leave the rest to messageOf. Nothing here keeps state between
 * calls.
 */
#include "convert/Steps.h"

#include "core/Failure.h"
#include "core/Files.h"
#include "core/Visible.h"
#include "core/WorkerPool.h"
#include "planning/Planner.h"

#include <fmt/format.h>

#include <algorithm>
#include <new>
#include <system_error>

namespace quorvane::Convert {

std::vector<Planned> planAll(const std::vector<Program>& programs, const Options& options) {
    return Planner::planAll(programs, options, WorkerPool::shared());
}

std::set<std::string> convertible(const std::vector<Planned>& rows) {
    std::set<std::string> ids;
    for (const Planned& row : rows) {
        // Rows are told apart by id alone: two with the same id leave one entry, and ready() then
        // picks both.
        if (!row.error) ids.insert(row.id());
    }
    return ids;
}

std::vector<Planned> ready(const std::vector<Planned>& rows, const std::set<std::string>& selection) {
    std::vector<Planned> out;
    for (const Planned& row : rows) {
        // The error is tested again because `selection` comes from the caller and may name a row
        // whose plan has failed.
        if (!row.error && selection.contains(row.id())) out.push_back(row);
    }
    return out;
}

std::string availability(const std::vector<Planned>& rows) {
    std::size_t available = 0, withMissing = 0;
    for (const Planned& row : rows) {
        // A failed row still counts in the total through rows.size(), but its missing samples are
        // not counted.
        if (row.error) continue;
        ++available;
        if (!row.program.missing.empty()) ++withMissing;
    }
    return fmt::format("{} of {} programs available \u00B7 {} with missing samples.", available, rows.size(),
                       withMissing);
}

std::string outputText(const Planned& row, const Options& options) {
    if (row.error) return "Skipped";
    if (!options.hfe()) return options.fileLabel();
    // A program always takes at least one image, even before the allocation has grouped it.
    const std::size_t parts = std::max<std::size_t>(row.groups.size(), 1);
    std::string text;
    // Parts are numbered from 1 within the row: three groups give "Part 1 · Part 2 · Part 3".
    for (std::size_t part = 1; part <= parts; ++part)
        text += (part > 1 ? " \u00B7 Part " : "Part ") + std::to_string(part);
    return text;
}

std::size_t disks(const std::vector<Planned>& rows) {
    std::size_t count = 0;
    // Unlike outputText, a row without groups adds nothing here.
    for (const Planned& row : rows) count += row.groups.size();
    return count;
}

std::string counted(std::size_t count, std::string_view one, std::string_view many) {
    return fmt::format("{} {}", count, count == 1 ? one : many);
}

std::string createdMessage(std::size_t programs, const std::filesystem::path& folder) {
    return fmt::format("Created {} programs in {}.", programs, folder.filename().string());
}

std::filesystem::path shownFolder(const std::filesystem::path& folder) {
    std::error_code unknown;
    // The overload taking an error code reports failure through `unknown` instead of throwing, so
    // building a message cannot fail on this lookup.
    std::filesystem::path full = std::filesystem::absolute(folder, unknown);
    return unknown ? folder : full;
}

std::string outOfMemory(Step step) {
    switch (step) {
        case Step::reading:
            return "Not enough memory to read the expansion.";
        case Step::planning:
            return "Not enough memory to plan the programs.";
        case Step::exporting:
            break;
    }
    return "Not enough memory to export the programs.";
}

std::string exportMessage(const std::exception& error) {
    if (outOfResources(error)) return outOfMemory(Step::exporting);
    return messageOf(error);
}

std::string readingMessage(const std::exception& error, const std::filesystem::path& chosen) {
    // This goes first because a thread that cannot be started is reported as a std::system_error,
    // which the platform branch below would otherwise word as an unreadable folder.
    if (outOfResources(error)) return outOfMemory(Step::reading);
    // The sentence the XML reader gives is fixed; which file it could not read is told beneath.
    if (const auto* failure = dynamic_cast<const Failure*>(&error);
        failure != nullptr && failure->message == "Cannot read XML.") {
        return failure->message + "\nThe file that could not be read is the expansion\u2019s Expansion.xml.";
    }
    // The library's own text of a platform error carries its decoration and the paths it was
    // given; the person sees the folder they chose, the file in it that failed when it is one
    // they can see, and the platform's description.
    if (const auto* system = dynamic_cast<const std::system_error*>(&error)) {
        const std::string folder = visible(chosen.string());
        if (const auto* file = dynamic_cast<const std::filesystem::filesystem_error*>(&error)) {
            // Compares the paths as text, without touching the disk: for /a/Kit, the file
            // /a/Kit/S/x.wav gives S/x.wav, /a/b gives ../b, and the folder itself gives ".".
            const std::filesystem::path inside = file->path1().lexically_relative(chosen);
            // The empty test must stay first, since *inside.begin() may not be read on an empty
            // path, which is what a relative path against an absolute one gives.
            const bool shown =
                !inside.empty() && *inside.begin() != ".." && inside != "." &&
                std::none_of(inside.begin(), inside.end(), [](const auto& part) { return isHidden(part); });
            if (shown) {
                return fmt::format("Cannot read \u201C{}\u201D in \u201C{}\u201D: {}.", visible(inside.string()),
                                   folder, describe(*system));
            }
        }
        return fmt::format("Cannot read \u201C{}\u201D: {}.", folder, describe(*system));
    }
    return messageOf(error);
}

}  // namespace quorvane::Convert
