#pragma once

#include "core/Cancellation.h"
#include "export/FileLayer.h"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <span>
#include <string>
#include <system_error>
#include <vector>

namespace quorvane::Exporter {

// What the export says when it notices a cancellation itself.
inline const std::string cancelledMessage = "Cancelled. No incomplete export was kept.";

// What a read-back that differs from what was written means for the person, on the line after
// "Read-back verification failed: {file}".
inline const std::string readBackAdvice =
    "The drive returned other data than was written to it: it may be failing. Try another drive.";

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
// earlier exports left behind when they were killed (those nobody holds locked and that have not
// changed for leftoverAge), then makes a fresh staging folder and holds its lock for as long as
// this object lives; a fresh folder that another export's cleanup took meanwhile is made again.
// Every later step is relative to the parent's open descriptor, so a parent renamed meanwhile
// takes the export along. The destructor removes the folder with everything inside on every way
// out, unless commit() renamed it to its final name and flushed the parent. Errors of the system
// are thrown as Failure with a sentence from exportError(); nothing is owned until the folder was
// made.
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
    // the medium and compared with `data`, with a cancellation check before each piece read. Throws
    // Failure(cancelledMessage), Failure("Read-back verification failed: {name}\n" + readBackAdvice) or the write
    // step's sentence, which says so when the parent was deleted or the folder taken away meanwhile.
    void save(std::span<const std::uint8_t> data, const std::string& name, const Cancelled& cancelled);
    // The same for a file of `size` bytes that `fill` produces on request, written and compared
    // piece by piece, so that the whole file is never held.
    void save(std::uint64_t size, const FileLayer::Fill& fill, const std::string& name, const Cancelled& cancelled);

    // Flushes the folder, checks that it holds exactly the files saved, each still the file that
    // was read back (device, inode and size), renames it to `name` in the parent without
    // replacing anything there, flushes the parent and checks the folder once more where it now
    // is; afterwards it is no longer ours to remove. When `name` is taken by then, the folder
    // takes base + a fresh time stamp suffix (suffixedName) instead. Returns the folder's path:
    // in the parent as the person gave it, or where the parent is now when it was renamed or
    // moved meanwhile. Throws the finish step's sentence, naming the parent, when the parent was
    // deleted or another program removed, replaced, changed or added a file, and the folder is
    // then still removed.
    std::filesystem::path commit(const std::string& base, const std::string& name);

    // A staging folder nobody holds locked is taken for a killed export's leftover only once its
    // entries have not changed for this long: the folder of an export that is just starting is
    // not locked yet in the moment after it was made.
    static constexpr std::chrono::seconds leftoverAge{60};

private:
    // save() with the file's writing and the comparison of each piece read back given.
    template <typename Write, typename Matches>
    void saveChecked(const std::string& name, std::uint64_t size, Write&& write, Matches&& matches,
                     const Cancelled& cancelled);

    // Makes a fresh staging folder and takes its lock; false when another export's cleanup took
    // the folder first.
    bool makeOwnFolder();
    // Renames the folder to `name`; false when an entry of that name exists.
    bool moveTo(const std::string& name);
    void removeLeftovers(const std::vector<std::string>& names);
    // Throws Failure when the folder, under `name` in the parent, is not exactly what was saved.
    void verify(const std::string& name);
    // Throws "Cannot {step} the export in “{parent}”: {what}. Nothing was kept."
    [[noreturn]] void fail(const std::string& step, const std::string& what) const;
    // Throws the sentence of `step` when the parent was deleted or the staging folder moved or
    // removed; returns when neither can be told.
    void failIfGone(const std::string& step);
    // The folder's path under `name`, as described at commit().
    std::filesystem::path location(const std::string& name);

    FileLayer& files_;
    std::filesystem::path parent_;
    Descriptor parentFolder_;
    std::vector<std::string> parentNames_;
    long nameMax_ = 255;
    std::string name_;
    Descriptor folder_;
    bool committed_ = false;
    // Every file saved, as it was when it was read back.
    std::map<std::string, FileIdentity> saved_;
};

}  // namespace quorvane::Exporter
