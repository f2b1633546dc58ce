#pragma once

#include "core/Options.h"
#include "core/Records.h"

#include <cstdint>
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

// The sample data of all the rows together against the target's sample memory: what loading them
// all at once would take.
Fill memoryFill(const std::vector<Planned>& rows, const Options& options);

// The fill of each floppy image of the row, in part order: sample files and, on the first image,
// the program file, each rounded up to whole allocation units, of options.diskBytes(). Empty for a
// row with an error.
std::vector<Fill> diskFills(const Planned& row, const Options& options);

// "6% of 32 MB RAM": a memory fill as a share of the target's sample memory. A share, not
// megabytes: the RAM is counted in binary megabytes and the sizes in the list in decimal ones, and
// the two side by side would make a program that fits look too large.
std::string memoryText(const Fill& fill, const Options& options);
// "Part 2: 84% of a 1.44 MB floppy" for the image `part` (from 1), named by the floppy size the
// person chose; the share is of the image's usable data area, which no megabyte figure matches.
std::string diskText(int part, const Fill& fill, const Options& options);

// The total of the programs an export writes: "12 programs · 154.3 MB", followed by " · 31 floppies"
// for floppy-image output. Singular for one.
std::string selectionTotal(const std::vector<Planned>& ready, const Options& options);
// The same from the ready rows' count, bytes and floppy images, for a caller that sums them over
// the rows without copying the ready ones out.
std::string selectionTotal(std::size_t programs, std::int64_t bytes, std::size_t disks, const Options& options);

}  // namespace quorvane
