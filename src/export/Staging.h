#pragma once

#include "core/Cancellation.h"
#include "export/FileLayer.h"

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>

namespace quorvane::Exporter {

// What the export says when it notices a cancellation itself.
inline const std::string cancelledMessage = "Cancelled. No incomplete export was kept.";

// Throws Failure(cancelledMessage) when `cancelled` answers true.
void checkExportCancelled(const Cancelled& cancelled);

// The hidden folder an export fills before it is renamed to its final name. Creating it makes the
// folder (no missing parents; an existing entry is the system's error, and then nothing is owned).
// From then on the object owns it: the destructor removes it with everything inside, on every
// way out, unless commit() recorded that it was renamed away.
class StagingFolder {
public:
    StagingFolder(FileLayer& files, std::filesystem::path path);
    ~StagingFolder();
    StagingFolder(const StagingFolder&) = delete;
    StagingFolder& operator=(const StagingFolder&) = delete;

    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

    // Renames the folder to `target` without replacing anything there; afterwards it is no longer
    // ours to remove. The system's error passes on, and the folder is then still removed.
    void commit(const std::filesystem::path& target);

private:
    FileLayer& files_;
    std::filesystem::path path_;
    bool committed_ = false;
};

// The one way an export writes a file: a cancellation check, a write that never overwrites, then
// the whole file read back and compared with `data`. Throws Failure(cancelledMessage),
// Failure("Read-back verification failed: {file name}") or the system's error.
void save(FileLayer& files, std::span<const std::uint8_t> data, const std::filesystem::path& path, const Cancelled& cancelled);

}  // namespace quorvane::Exporter
