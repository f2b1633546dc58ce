#include "app/Capacity.h"

#include "convert/Steps.h"

#include <fmt/format.h>

#include <charconv>
#include <string_view>

namespace quorvane {

namespace {

// Decimal megabytes with one decimal, as the total reads; a little that would round to nothing is
// "< 0.1 MB".
std::string megabytes(std::int64_t bytes) {
    if (bytes > 0 && bytes < 50'000) return "< 0.1 MB";
    return fmt::format("{:.1f} MB", static_cast<double>(bytes) / 1e6);
}

// The share of the medium in whole percent: rounded down while it fits, so nothing that fits reads
// over 100 %, and up once it does not, so nothing over full reads as 100 %. A little is "< 1%".
std::string percent(const Fill& fill) {
    if (fill.capacity <= 0) return "0%";
    if (fill.used > 0 && fill.used * 100 < fill.capacity) return "< 1%";
    const std::int64_t whole = fill.used <= fill.capacity ? fill.used * 100 / fill.capacity
                                                          : (fill.used * 100 + fill.capacity - 1) / fill.capacity;
    return fmt::format("{}%", whole);
}

std::int64_t roundUp(std::int64_t bytes, std::int64_t unit) {
    return unit > 0 ? (bytes + unit - 1) / unit * unit : bytes;
}

}  // namespace

double Fill::fraction() const { return capacity > 0 ? static_cast<double>(used) / static_cast<double>(capacity) : 0.0; }

Fill memoryFill(const Planned& row, const Options& options) {
    Fill fill{.used = 0, .capacity = options.ramBytes()};
    for (const Sound& sound : row.program.sounds) fill.used += options.sampleSize(sound);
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
            if (i < row.program.sounds.size()) fill.used += roundUp(options.sampleSize(row.program.sounds[i]), unit);
        }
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

std::optional<double> readingFraction(const std::string& status) {
    std::string_view rest(status);
    const std::string_view prefix = "Reading ";
    if (!rest.starts_with(prefix)) return std::nullopt;
    rest.remove_prefix(prefix.size());
    long done = 0;
    long total = 0;
    auto [afterDone, doneError] = std::from_chars(rest.data(), rest.data() + rest.size(), done);
    if (doneError != std::errc()) return std::nullopt;
    rest.remove_prefix(static_cast<std::size_t>(afterDone - rest.data()));
    if (!rest.starts_with(" of ")) return std::nullopt;
    rest.remove_prefix(4);
    auto [afterTotal, totalError] = std::from_chars(rest.data(), rest.data() + rest.size(), total);
    if (totalError != std::errc() || total <= 0 || done < 0 || done > total) return std::nullopt;
    rest.remove_prefix(static_cast<std::size_t>(afterTotal - rest.data()));
    if (!rest.starts_with(":")) return std::nullopt;
    return static_cast<double>(done) / static_cast<double>(total);
}

}  // namespace quorvane
