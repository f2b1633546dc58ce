#pragma once

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

namespace quorvane::Planner {

// The outcome of a disk-set allocation without an exception: the planner retries often with
// octave compression, so a failure is a value here. Exactly one of the two is set.
struct Allocation {
    std::vector<std::vector<int>> disks;
    const char* failure = nullptr;  // the user-facing message allocate() would throw
};

// allocate() with its failure returned instead of thrown.
Allocation tryAllocate(std::span<const std::int64_t> sizes, std::int64_t pgm, std::int64_t capacity,
                       std::int64_t cluster);

// The message is one that an allocation fails with.
bool isAllocationFailure(std::string_view message);

}  // namespace quorvane::Planner
