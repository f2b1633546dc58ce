#pragma once

#include "core/Options.h"
#include "core/Records.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace quorvane {

// How much of a container one program uses: bytes used of bytes available.
struct Fill {
    std::int64_t used = 0;
    std::int64_t capacity = 0;

    // used / capacity; 0 when the capacity is 0. May exceed 1.
    double fraction() const;
    bool operator==(const Fill&) const = default;
};

// The row's sample data against the target's sample memory: the bytes of the sample files of the
// sounds it keeps, of options.ramBytes().
Fill memoryFill(const Planned& row, const Options& options);

// The fill of each floppy image of the row, in part order: sample files and, on the first image,
// the program file, each rounded up to whole allocation units, of options.diskBytes(). Empty for a
// row with an error.
std::vector<Fill> diskFills(const Planned& row, const Options& options);

// "2.1 MB of 32 MB RAM": a memory fill in decimal megabytes with one decimal, against the target's
// RAM in its own megabytes.
std::string memoryText(const Fill& fill, const Options& options);
// "Part 2: 1.21 MB used of 1.44 MB" for the image `part` (from 1), named by the floppy size the
// person chose; the fill itself is of the usable data area.
std::string diskText(int part, const Fill& fill, const Options& options);

// The total of the programs an export writes: "12 programs · 154.3 MB", followed by " · 31 floppies"
// for floppy-image output. Singular for one.
std::string selectionTotal(const std::vector<Planned>& ready, const Options& options);

// The share of a scan done, from the scanner's "Reading {n} of {N}: {stem}" status: n / N. None for
// any other text.
std::optional<double> readingFraction(const std::string& status);

}  // namespace quorvane
