#pragma once

#include "core/Bytes.h"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace quorvane::Exporter {

// An open file or folder descriptor, closed when destroyed. Move-only.
class Descriptor {
public:
    Descriptor() = default;
    explicit Descriptor(int fd) : fd_(fd) {}
    ~Descriptor();
    Descriptor(Descriptor&& other) noexcept;
    Descriptor& operator=(Descriptor&& other) noexcept;
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;

    int get() const { return fd_; }
    // Closes now and throws std::system_error when the system reports an error on closing (a
    // network file system may report a failed write only here).
    void close();

private:
    int fd_ = -1;
};

// What tells one file from another and how long it is: its device and inode numbers, its size and
// when its inode last changed.
struct FileIdentity {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::uint64_t size = 0;
    bool regular = false;  // a regular file, not a folder, link or device
    // When its inode last changed, in nanoseconds: a file put in the place of another may get the
    // inode number just freed, but not its change time.
    std::int64_t changed = 0;

    bool operator==(const FileIdentity&) const = default;
};

// The file-system calls of an export, and nothing else: every folder listing, folder creation,
// lock, write, flush, read-back, rename and removal the export makes goes through one object of
// this class, each relative to an open folder, so that a folder renamed during the export takes
// the export's files with it. Tests derive from it to make the n-th write fail, a read-back
// differ, a flush or a rename fail with a chosen error, and to record the order of the calls.
// Every failure is a std::system_error carrying the system's error number.
class FileLayer {
public:
    virtual ~FileLayer() = default;

    // Opens a folder, following links, for the calls below.
    virtual Descriptor openFolder(const std::filesystem::path& path);
    // Opens the folder `name` inside `parent` without following a symbolic link.
    virtual Descriptor openFolder(const Descriptor& parent, const std::string& name);
    // The names of the entries of `folder`, hidden ones included.
    virtual std::vector<std::string> list(const Descriptor& folder);
    // The longest file name, in bytes, that `folder`'s file system accepts; 255 when it states none.
    virtual long nameMax(const Descriptor& folder);
    // Creates the folder `name` inside `parent`; an existing entry of that name is an error (EEXIST).
    virtual void makeFolder(const Descriptor& parent, const std::string& name);
    // Removes the folder `name` inside `parent` only when it is empty (ENOTEMPTY otherwise).
    virtual void removeFolder(const Descriptor& parent, const std::string& name);
    // True when `name` inside `parent` is the folder open as `folder` (and not, say, removed).
    virtual bool stillAt(const Descriptor& parent, const std::string& name, const Descriptor& folder);
    // The identity of an open file as it is now.
    virtual FileIdentity identify(const Descriptor& file);
    // The identity of the entry `name` inside `folder`, without following a link; none when no
    // such entry exists.
    virtual std::optional<FileIdentity> identify(const Descriptor& folder, const std::string& name);
    // True when the folder open as `folder` was deleted: no name leads to it any more.
    virtual bool deleted(const Descriptor& folder);
    // True when the file system of `folder` keeps a file's inode number for as long as the file
    // exists. FUSE drivers may number files afresh once the kernel has forgotten them (exfat-fuse
    // does), so there an inode number that differs is no proof of another file.
    virtual bool keepsInodeNumbers(const Descriptor& folder);
    // How long ago the folder's entries last changed (its modification time); negative when that
    // lies in the future.
    virtual std::chrono::seconds sinceChanged(const Descriptor& folder);
    // Where the folder open as `folder` is now, as the system tells it; empty when it cannot.
    virtual std::filesystem::path whereNow(const Descriptor& folder);
    // Takes the exclusive lock of `folder` (flock) without waiting, held until the descriptor is
    // closed; false when another open of the folder holds it.
    virtual bool tryLock(const Descriptor& folder);
    // Writes the bytes to the new file `name` inside `folder`, opened with O_CREAT | O_EXCL so
    // that nothing is overwritten, and returns the file, still open for reading it back.
    virtual Descriptor writeNew(const Descriptor& folder, const std::string& name, std::span<const std::uint8_t> bytes);
    // Fills `into` with a file's bytes from `offset` on.
    using Fill = std::function<void(std::uint64_t offset, std::span<std::uint8_t> into)>;
    // Writes the `size` bytes that `fill` gives, a piece at a time, to the new file `name` inside
    // `folder`, opened as writeNew opens it, and returns the file, still open for reading it back.
    virtual Descriptor writeNewFilled(const Descriptor& folder, const std::string& name, std::uint64_t size,
                                      const Fill& fill);
    // Brings a file's data (fdatasync) or a folder's entries (fsync) to the medium.
    virtual void flush(const Descriptor& fileOrFolder);
    // Drops the file's pages from the page cache, so that the next read comes from the medium.
    virtual void dropCache(const Descriptor& file);
    // Reads the whole file from its start with read calls, never mapped, and hands it to
    // `consume` piece by piece, in order, so a large file is compared without a second copy.
    virtual void readPieces(const Descriptor& file, const std::function<void(std::span<const std::uint8_t>)>& consume);
    // Renames `from` to `to`, both inside `parent`. With `replaceNothing` this is
    // renameat2(RENAME_NOREPLACE): an entry at `to` is never replaced (EEXIST). Without it, a plain
    // rename, which replaces only an empty folder when `from` is a folder.
    virtual void rename(const Descriptor& parent, const std::string& from, const std::string& to, bool replaceNothing);
    // Removes `name` inside `parent` and everything below it, without following symbolic links;
    // errors are ignored.
    virtual void removeAll(const Descriptor& parent, const std::string& name) noexcept;
    // Reads a whole source file with read(), never mapped, so a file that shrinks meanwhile cannot
    // crash the process. Throws std::filesystem::filesystem_error.
    virtual Bytes read(const std::filesystem::path& path);
};

// The layer of the real file system.
FileLayer& systemFiles();

}  // namespace quorvane::Exporter
