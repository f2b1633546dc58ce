#pragma once

#include "core/Cancellation.h"
#include "core/Records.h"

#include <filesystem>
#include <map>

namespace quorvane {

// Reads one expansion. One reader per scan: its caches never outlive the scan.
class ExpansionReader {
public:
    explicit ExpansionReader(Cancelled cancelQuery) : cancel(std::move(cancelQuery)) {}

    // Throws Failure("Cancelled.") when the cancel query answers true.
    void check() const;

    // Parsed WAV descriptions by the path they were read from.
    std::map<std::filesystem::path, Wave> cache;
    // The cancel query: true means the user has asked to stop.
    Cancelled cancel;
};

}  // namespace quorvane
