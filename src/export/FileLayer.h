#pragma once

#include "core/Bytes.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <span>
#include <string>
#include <vector>

namespace quorvane::Exporter {

// The file-system calls of an export, and nothing else: every folder listing, folder creation,
// write, read, rename and removal the export makes goes through one object of this class. Tests
// derive from it to make the n-th write fail, a read-back differ or a rename fail, and so prove
// that nothing half-written survives. Every failure is the system's own
// std::filesystem::filesystem_error, passed on unchanged.
class FileLayer {
public:
    virtual ~FileLayer() = default;

    // The names of the entries of `folder`, hidden ones included.
    virtual std::vector<std::string> list(const std::filesystem::path& folder);
    // Creates one folder; missing parents are not created and an existing entry is an error.
    virtual void makeFolder(const std::filesystem::path& path);
    // Writes the bytes to a new file, opened with O_CREAT | O_EXCL so that nothing is overwritten.
    virtual void writeNew(const std::filesystem::path& path, std::span<const std::uint8_t> bytes);
    // Reads a whole file with read(), never mapped, so a file that shrinks meanwhile cannot crash
    // the process.
    virtual Bytes read(const std::filesystem::path& path);
    // Reads a whole file with read() and hands it to `consume` piece by piece, in order, so a
    // large file is compared without a second copy of it in memory.
    virtual void readPieces(const std::filesystem::path& path,
                            const std::function<void(std::span<const std::uint8_t>)>& consume);
    // Renames `from` to `to` with renameat2(RENAME_NOREPLACE): an entry that appeared at `to`
    // meanwhile is never replaced; the rename fails with EEXIST instead.
    virtual void renameNoReplace(const std::filesystem::path& from, const std::filesystem::path& to);
    // Removes `path` and everything below it without following symbolic links; errors are ignored.
    virtual void removeAll(const std::filesystem::path& path) noexcept;
};

// The layer of the real file system.
FileLayer& systemFiles();

}  // namespace quorvane::Exporter
