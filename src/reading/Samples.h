#pragma once

#include "core/Records.h"

#include <filesystem>
#include <string>

namespace quorvane {

// What a program reader asks of the expansion it reads: each sample it names, resolved to one WAV
// file inside the root, and whether the user has asked to stop. The reader owns neither.
class Samples {
public:
    // The WAV that a program's sample name and stored path (as written on the authoring machine,
    // possibly empty) lead to inside `root`, preferring one in `near`. Throws Failure ("Missing
    // WAV: …", "Ambiguous sample: …" or the WAV reader's message), or passes on the file system's
    // error.
    virtual Wave sample(const std::string& name, const std::string& file, const std::filesystem::path& near,
                        const std::filesystem::path& root) = 0;

    // Throws Failure("Cancelled.") once the user has asked to stop.
    virtual void check() const = 0;

protected:
    Samples() = default;
    Samples(const Samples&) = default;
    Samples& operator=(const Samples&) = default;
    ~Samples() = default;
};

}  // namespace quorvane
