/*
 * Works out how much sample memory and floppy space planned programs take, and words the results
 * for display. Rows and options become Fill pairs, which the text functions turn into phrases
 * through shareLabel. Memory adds up plain sample sizes while disks add up rounded ones, so the
 * two can differ for the same row. The selection total uses neither: it sums the byte and group
 * counts the rows already carry.
 */
#include "app/Capacity.h"

#include "core/Labels.h"

#include "convert/Steps.h"
#include "core/Labels.h"

#include <fmt/format.h>

namespace quorvane {

namespace {

// Decimal megabytes with one decimal, as the total reads; a little that would round to nothing is
// "< 0.1 MB".
std::string megabytes(std::int64_t bytes) {
    // 49,999 bytes would print as "0.0 MB", while 50,000 prints as "0.1 MB". Zero falls through
    // and reads "0.0 MB".
    if (bytes > 0 && bytes < 50'000) return "< 0.1 MB";
    return fmt::format("{:.1f} MB", static_cast<double>(bytes) / 1e6);
}

std::string percent(const Fill& fill) { return shareLabel(fill.used, fill.capacity); }

std::int64_t roundUp(std::int64_t bytes, std::int64_t unit) {
    // With a unit of 1024, 1025 becomes 2048 and 1024 stays. A unit of zero or less leaves the
    // size as it is, which also avoids dividing by zero.
    return unit > 0 ? (bytes + unit - 1) / unit * unit : bytes;
}

}  // namespace

double Fill::fraction() const { return capacity > 0 ? static_cast<double>(used) / static_cast<double>(capacity) : 0.0; }

Fill memoryFill(const Planned& row, const Options& options) {
    Fill fill{.used = 0, .capacity = options.ramBytes()};
    for (const Sound& sound : row.program.sounds) fill.used += options.sampleSize(sound);
    return fill;
}

Fill memoryFill(const std::vector<Planned>& rows, const Options& options) {
    Fill fill{.used = 0, .capacity = options.ramBytes()};
    // Each row is summed on its own, so a sound that two rows use counts twice.
    for (const Planned& row : rows) fill.used += memoryFill(row, options).used;
    return fill;
}

std::vector<Fill> diskFills(const Planned& row, const Options& options) {
    std::vector<Fill> fills;
    if (row.error) return fills;
    const std::int64_t unit = options.cluster();
    for (std::size_t part = 0; part < row.groups.size(); ++part) {
        Fill fill{.used = 0, .capacity = options.diskBytes()};
        // The program file sits on the first image.
        if (part == 0)
            fill.used += roundUp(options.programSize(static_cast<std::int64_t>(row.program.sounds.size())), unit);
        for (const int index : row.groups[part]) {
            const auto i = static_cast<std::size_t>(index);
            // Rounded file by file, since files don't share a unit: two of 100 bytes take 2048
            // with a unit of 1024. A negative index turns into a huge one here, so the bounds
            // check skips it too.
            if (i < row.program.sounds.size()) fill.used += roundUp(options.sampleSize(row.program.sounds[i]), unit);
        }
        // Added even for an empty group, so a fill's position matches its part.
        fills.push_back(fill);
    }
    return fills;
}

std::string memoryText(const Fill& fill, const Options& options) {
    return fmt::format("{} of {} MB RAM", percent(fill), options.ramMB());
}

std::string diskText(int part, const Fill& fill, const Options& options) {
    return fmt::format("Part {}: {} of a {} floppy", part, percent(fill),
                       options.extended() ? extendedCapacity : standardCapacity);
}

std::string selectionTotal(const std::vector<Planned>& ready, const Options& options) {
    std::int64_t bytes = 0;
    std::size_t disks = 0;
    for (const Planned& row : ready) {
        // Rows with an error are not filtered out here; the caller passes only ready ones.
        bytes += row.bytes;
        disks += row.groups.size();
    }
    return selectionTotal(ready.size(), bytes, disks, options);
}

std::string selectionTotal(std::size_t programs, std::int64_t bytes, std::size_t disks, const Options& options) {
    std::string text = Convert::counted(programs, "program", "programs") + " · " + megabytes(bytes);
    if (options.hfe()) text += " · " + Convert::counted(disks, "floppy", "floppies");
    return text;
}

}  // namespace quorvane
