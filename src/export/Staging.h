#pragma once

#include "core/Cancellation.h"
#include "export/FileLayer.h"

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <system_error>
#include <vector>

namespace quorvane::Exporter {

// What the export says when it notices a cancellation itself.
inline const std::string cancelledMessage = "Cancelled. No incomplete export was kept.";

// Throws Failure(cancelledMessage) when `cancelled` answers true.
void checkExportCancelled(const Cancelled& cancelled);

// The sentence for a system error of one step of an export into the folder the person chose:
// "Cannot {step} the export in “{parent}”: {the system's description}.", with step "create",
// "write" or "finish".
std::string exportError(const std::string& step, const std::filesystem::path& parent, const std::error_code& error);

// True for the errors with which a file system says it cannot do a call at all (rather than that
// the call failed): EINVAL, ENOSYS, EOPNOTSUPP/ENOTSUP.
bool unsupported(const std::error_code& error);

// The hidden folder an export fills before it is renamed to its final name, in the output parent
// the person chose. Creating it opens the parent, lists it, removes the staging folders that
// earlier exports left behind when they were killed (those nobody holds locked), then makes a
// fresh staging folder and holds its lock for as long as this object lives. Every later step is
// relative to the parent's open descriptor, so a parent renamed meanwhile takes the export along.
// The destructor removes the folder with everything inside on every way out, unless commit()
// renamed it to its final name and flushed the parent. Errors of the system are thrown as
// Failure with a sentence from exportError(); nothing is owned until the folder was made.
class StagingFolder {
public:
    StagingFolder(FileLayer& files, std::filesystem::path parent);
    ~StagingFolder();
    StagingFolder(const StagingFolder&) = delete;
    StagingFolder& operator=(const StagingFolder&) = delete;

    // The names of the parent's entries when the export began, without the removed leftovers.
    const std::vector<std::string>& parentNames() const { return parentNames_; }
    // The longest name in bytes that the parent's file system accepts.
    long nameMax() const { return nameMax_; }

    // The one way an export writes a file: a cancellation check, a write that never overwrites,
    // the data flushed to the medium, its cached pages dropped, and the whole file read back from
    // the medium and compared with `data`. Throws Failure(cancelledMessage),
    // Failure("Read-back verification failed: {name}") or the write step's sentence.
    void save(std::span<const std::uint8_t> data, const std::string& name, const Cancelled& cancelled);

    // Flushes the folder, renames it to `name` in the parent without replacing anything there,
    // and flushes the parent; afterwards it is no longer ours to remove. When `name` is taken by
    // then, the folder takes base + a fresh time stamp suffix (suffixedName) instead. Returns the
    // final name. Throws the finish step's sentence, and the folder is then still removed.
    std::string commit(const std::string& base, const std::string& name);

private:
    // Renames the folder to `name`; false when an entry of that name exists.
    bool moveTo(const std::string& name);
    void removeLeftovers(const std::vector<std::string>& names);

    FileLayer& files_;
    std::filesystem::path parent_;
    Descriptor parentFolder_;
    std::vector<std::string> parentNames_;
    long nameMax_ = 255;
    std::string name_;
    Descriptor folder_;
    bool committed_ = false;
};

}  // namespace quorvane::Exporter
