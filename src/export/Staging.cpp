#include "export/Staging.h"

#include "core/Failure.h"
#include "export/FolderName.h"

#include <algorithm>
#include <cerrno>
#include <optional>
#include <utility>

namespace quorvane::Exporter {

namespace fs = std::filesystem;

namespace {

const std::string stagingPrefix = ".mpc-export-";

// What another program did to the export's folders, in the sentence of the step that found it.
const std::string deletedParent = "the folder was deleted during the export";
const std::string movedFolder = "another program moved or removed the export\u2019s own folder during the export";

// Attempts at a fresh staging folder, and at a free final name, before the export gives up.
constexpr int attempts = 5;

// A staging folder's name: the prefix and a UUID in its upper-case text form.
bool isStagingName(const std::string& name) {
    if (name.size() != stagingPrefix.size() + 36 || !name.starts_with(stagingPrefix)) return false;
    for (std::size_t i = 0; i < 36; ++i) {
        const char c = name[stagingPrefix.size() + i];
        const bool hyphen = i == 8 || i == 13 || i == 18 || i == 23;
        if (hyphen ? c != '-' : !((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'))) return false;
    }
    return true;
}

// Runs `call`; a file system that cannot do it at all is no reason to stop.
template <typename Call>
void unlessUnsupported(Call&& call) {
    try {
        call();
    } catch (const std::system_error& error) {
        if (!unsupported(error.code())) throw;
    }
}

// Runs `call` and turns a system error into the sentence of `step`.
template <typename Call>
auto asStep(const std::string& step, const fs::path& parent, Call&& call) {
    try {
        return call();
    } catch (const std::system_error& error) {
        throw Failure(exportError(step, parent, error.code()));
    }
}

}  // namespace

void checkExportCancelled(const Cancelled& cancelled) {
    if (cancelled && cancelled()) throw Failure(cancelledMessage);
}

std::string exportError(const std::string& step, const fs::path& parent, const std::error_code& error) {
    return "Cannot " + step + " the export in \u201C" + parent.string() + "\u201D: " + describe(error) + ".";
}

bool unsupported(const std::error_code& error) {
    if (error.category() != std::generic_category() && error.category() != std::system_category()) return false;
    const int code = error.value();
    return code == EINVAL || code == ENOSYS || code == EOPNOTSUPP || code == ENOTSUP;
}

StagingFolder::StagingFolder(FileLayer& files, fs::path parent) : files_(files), parent_(std::move(parent)) {
    asStep("create", parent_, [&] {
        parentFolder_ = files_.openFolder(parent_);
        nameMax_ = files_.nameMax(parentFolder_);
        parentNames_ = files_.list(parentFolder_);
        removeLeftovers(parentNames_);
        for (int attempt = 1; !makeOwnFolder(); ++attempt) {
            if (attempt == attempts) throw std::system_error(EAGAIN, std::generic_category());
        }
    });
}

bool StagingFolder::makeOwnFolder() {
    name_ = stagingPrefix + randomUUID();
    files_.makeFolder(parentFolder_, name_);
    // Between its creation and its lock another starting export may take the new folder for a
    // leftover: it has then removed the folder, or holds its lock to remove it.
    try {
        folder_ = files_.openFolder(parentFolder_, name_);
    } catch (const std::system_error& error) {
        if (error.code() == std::errc::no_such_file_or_directory) return false;
        files_.removeAll(parentFolder_, name_);
        throw;
    }
    try {
        if (files_.tryLock(folder_) && files_.stillAt(parentFolder_, name_, folder_)) return true;
    } catch (const std::system_error& error) {
        // Without locks the folder cannot be protected, and no export removes leftovers.
        if (unsupported(error.code()) || error.code() == std::errc::no_lock_available) return true;
        folder_ = Descriptor();
        files_.removeAll(parentFolder_, name_);
        throw;
    }
    folder_ = Descriptor();
    // Removed only while empty: gone already, or being removed by the export that holds its lock.
    try {
        files_.removeFolder(parentFolder_, name_);
    } catch (const std::system_error&) {
    }
    return false;
}

void StagingFolder::removeLeftovers(const std::vector<std::string>& names) {
    // A staging folder that nobody holds locked belongs to an export that ended without removing
    // it (killed, or its machine stopped): incomplete by construction, so nothing in it is kept.
    // One that changed a moment ago may be a starting export's that is not locked yet.
    std::vector<std::string> removed;
    for (const std::string& name : names) {
        if (!isStagingName(name)) continue;
        try {
            const Descriptor leftover = files_.openFolder(parentFolder_, name);
            if (files_.sinceChanged(leftover) < leftoverAge || !files_.tryLock(leftover)) continue;
            files_.removeAll(parentFolder_, name);
            removed.push_back(name);
        } catch (const std::system_error&) {
            // Not a folder, or no locks here: it cannot be told from a live export's, so it stays.
        }
    }
    std::erase_if(parentNames_, [&](const std::string& name) {
        return std::find(removed.begin(), removed.end(), name) != removed.end();
    });
}

StagingFolder::~StagingFolder() {
    if (committed_) return;
    // Removed by its name only while that name still leads to it; a folder moved elsewhere by
    // another program is emptied where it is, and what now bears its name is not ours.
    bool here = false;
    try {
        here = files_.stillAt(parentFolder_, name_, folder_);
    } catch (const std::system_error&) {
    }
    if (here) {
        files_.removeAll(parentFolder_, name_);
        return;
    }
    try {
        for (const std::string& entry : files_.list(folder_)) files_.removeAll(folder_, entry);
    } catch (const std::system_error&) {
    }
}

template <typename Write, typename Matches>
void StagingFolder::saveChecked(const std::string& name, std::uint64_t size, Write&& write, Matches&& matches,
                                const Cancelled& cancelled) {
    checkExportCancelled(cancelled);
    // Compared piece by piece as it is read: the file is checked in full without a second copy.
    std::uint64_t at = 0;
    bool same = true;
    try {
        Descriptor file = write();
        // On the medium before it is read back, and read back from the medium rather than from
        // the pages just written, so a failing card or stick shows here and not on the sampler.
        unlessUnsupported([&] { files_.flush(file); });
        unlessUnsupported([&] { files_.dropCache(file); });
        files_.readPieces(file, [&](std::span<const std::uint8_t> piece) {
            // On a slow stick a large file takes a second or more to read back: a stop is
            // answered between its pieces.
            checkExportCancelled(cancelled);
            if (!same) return;
            same = piece.size() <= size - at && matches(at, piece);
            at += piece.size();
        });
        saved_[name] = files_.identify(file);
        file.close();
    } catch (const std::system_error& error) {
        // A file cannot be made where its folder is gone: that is what happened, not the system's
        // "No such file or directory".
        if (error.code() == std::errc::no_such_file_or_directory) failIfGone("write");
        throw Failure(exportError("write", parent_, error.code()));
    }
    require(same && at == size, "Read-back verification failed: " + name + "\n" + readBackAdvice);
}

void StagingFolder::save(std::span<const std::uint8_t> data, const std::string& name, const Cancelled& cancelled) {
    saveChecked(
        name, data.size(), [&] { return files_.writeNew(folder_, name, data); },
        [&](std::uint64_t at, std::span<const std::uint8_t> piece) {
            return std::equal(piece.begin(), piece.end(), data.begin() + static_cast<std::ptrdiff_t>(at));
        },
        cancelled);
}

void StagingFolder::save(std::uint64_t size, const FileLayer::Fill& fill, const std::string& name,
                         const Cancelled& cancelled) {
    Bytes expected;
    saveChecked(
        name, size, [&] { return files_.writeNewFilled(folder_, name, size, fill); },
        [&](std::uint64_t at, std::span<const std::uint8_t> piece) {
            expected.resize(piece.size());
            fill(at, expected);
            return std::equal(piece.begin(), piece.end(), expected.begin());
        },
        cancelled);
}

void StagingFolder::fail(const std::string& step, const std::string& what) const {
    throw Failure("Cannot " + step + " the export in \u201C" + parent_.string() + "\u201D: " + what +
                  ". Nothing was kept.");
}

void StagingFolder::failIfGone(const std::string& step) {
    bool deleted = false, moved = false;
    try {
        deleted = files_.deleted(parentFolder_);
        moved = !deleted && !files_.stillAt(parentFolder_, name_, folder_);
    } catch (const std::system_error&) {
        return;
    }
    if (deleted) fail(step, deletedParent);
    if (moved) fail(step, movedFolder);
}

fs::path StagingFolder::commit(const std::string& base, const std::string& wanted) {
    return asStep("finish", parent_, [&] {
        // The files' entries reach the medium before the folder appears under its final name.
        unlessUnsupported([&] { files_.flush(folder_); });
        verify(name_);
        std::string name = wanted;
        for (int attempt = 1; !moveTo(name); ++attempt) {
            // Taken since the export began (another export finished first): a suffixed name.
            if (attempt == attempts) throw std::system_error(EEXIST, std::generic_category());
            name = suffixedName(base);
        }
        // From here a failure removes the folder under its new name.
        name_ = name;
        unlessUnsupported([&] { files_.flush(parentFolder_); });
        // Once more where it now is: what another program did between the check and the rename,
        // or to the parent since, is not reported as a finished export either.
        verify(name_);
        fs::path path = location(name);
        committed_ = true;
        return path;
    });
}

void StagingFolder::verify(const std::string& name) {
    const auto fail = [&](const std::string& what) { this->fail("finish", what); };
    const auto quoted = [](const std::string& file) { return "\u201C" + file + "\u201D"; };
    if (files_.deleted(parentFolder_)) fail(deletedParent);
    if (!files_.stillAt(parentFolder_, name, folder_)) fail(movedFolder);
    const bool inodes = files_.keepsInodeNumbers(folder_);
    std::vector<std::string> present = files_.list(folder_);
    std::sort(present.begin(), present.end());
    for (const auto& [file, identity] : saved_) {
        if (!std::binary_search(present.begin(), present.end(), file)) {
            fail("another program removed " + quoted(file) + " during the export");
        }
        const std::optional<FileIdentity> now = files_.identify(folder_, file);
        if (!now) fail("another program removed " + quoted(file) + " during the export");
        // Where inode numbers may be given afresh (and times are the driver's), a file of the same
        // device, kind and size passes.
        if (!now->regular || now->device != identity.device || now->size != identity.size ||
            (inodes && (now->inode != identity.inode || now->changed != identity.changed))) {
            fail("another program replaced or changed " + quoted(file) + " during the export");
        }
    }
    for (const std::string& file : present) {
        if (!saved_.contains(file)) fail("another program added " + quoted(file) + " during the export");
    }
}

fs::path StagingFolder::location(const std::string& name) {
    // The parent as the person named it while that still leads to the same folder, so the path
    // they gave is the one they get back; else where the folder went.
    try {
        const Descriptor given = files_.openFolder(parent_);
        const FileIdentity there = files_.identify(given), here = files_.identify(parentFolder_);
        if (there.device == here.device && there.inode == here.inode) return parent_ / name;
    } catch (const std::system_error&) {
    }
    const fs::path now = files_.whereNow(parentFolder_);
    return (now.empty() ? parent_ : now) / name;
}

bool StagingFolder::moveTo(const std::string& name) {
    try {
        files_.rename(parentFolder_, name_, name, true);
        return true;
    } catch (const std::system_error& error) {
        if (error.code() == std::errc::file_exists) return false;
        if (!unsupported(error.code())) throw;
    }
    // The file system cannot rename without replacing (NTFS and exFAT through FUSE, NFS): an
    // empty folder of our own takes the name first, which fails when the name exists, and the
    // staging folder is renamed over it, which the system refuses once that folder is not empty.
    try {
        files_.makeFolder(parentFolder_, name);
    } catch (const std::system_error& error) {
        if (error.code() == std::errc::file_exists) return false;
        throw;
    }
    try {
        files_.rename(parentFolder_, name_, name, false);
    } catch (const std::system_error&) {
        // Removed only while still empty: a file put into it meanwhile is someone else's.
        try {
            files_.removeFolder(parentFolder_, name);
        } catch (const std::system_error&) {
        }
        throw;
    }
    return true;
}

}  // namespace quorvane::Exporter
