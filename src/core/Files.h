#pragma once

#include "core/Bytes.h"
#include "core/Cancellation.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <span>

namespace quorvane {

// Every reader below opens regular files only: a FIFO, a device or a folder fails with
// std::filesystem::filesystem_error ("Cannot read file") at once instead of blocking in open().

// Bytes of a file: `length` bytes from `offset`, cut at the file's end. The whole file by default.
struct FileRange {
    std::uint64_t offset = 0;
    std::uint64_t length = std::numeric_limits<std::uint64_t>::max();
};

// A file read into memory with read(), never mapped: a file that another program truncates
// while it is being read yields the bytes that were read (a shorter result), where a mapping
// would raise SIGBUS and end the process. At most the size the file had when opened is read.
// Opening or reading throws std::filesystem::filesystem_error with the system's reason.
class LoadedFile {
public:
    // Receives each piece of the file in order as soon as it is read, while it is still in the
    // caches: hashing there costs no second pass over memory.
    using Pieces = std::function<void(std::span<const std::uint8_t>)>;

    // Keeps the bytes of `keep` (the whole file by default). With `pieces`, every byte of the
    // file is read and handed over in order, while memory holds only the kept bytes; without, only
    // the kept bytes are read. With `pieces`, `stop` is asked once per 4 MiB read and ends the
    // read with Failure("Cancelled.").
    explicit LoadedFile(const std::filesystem::path& path, const Pieces& pieces = {}, FileRange keep = {},
                        const Cancelled& stop = {});

    std::span<const std::uint8_t> bytes() const { return {data_.get(), size_}; }

    // Kept blocks up to this size are handed on when a LoadedFile ends: each thread holds the
    // largest one it released and reads its next file into it, so rendering file after file
    // touches no fresh pages (a block of megabytes would otherwise be mapped anew and faulted in
    // page by page, every time). Larger blocks go back to the system.
    static constexpr std::size_t reusedBytes = std::size_t{64} << 20;

private:
    // Hands the block to the spare of the thread that releases it, or frees it.
    struct Recycle {
        std::size_t capacity;
        void operator()(std::uint8_t* data) const;
    };

    std::unique_ptr<std::uint8_t[], Recycle> data_;
    std::size_t size_ = 0;
};

// Reads a whole file into a buffer with read(), like LoadedFile; errors throw
// std::filesystem::filesystem_error.
Bytes readFile(const std::filesystem::path& path);

// What tells whether a file is still the one seen before: its device and inode numbers, its size
// and when it was last modified, in nanoseconds.
struct FileStamp {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::uint64_t size = 0;
    std::int64_t modified = 0;

    bool operator==(const FileStamp&) const = default;
};

// The stamp of the file at `path`, following links; none when it cannot be stated.
std::optional<FileStamp> fileStamp(const std::filesystem::path& path);

// Reads from byte `offset` of the open file `fd` until `into` is full or the file ends, trying
// again where a signal interrupted the read; returns the bytes read. A read error throws
// std::system_error with the system's error number.
std::size_t readFully(int fd, std::uint64_t offset, std::span<std::uint8_t> into);

// Writes the bytes to a new file. Fails with std::filesystem::filesystem_error when a file or
// anything else already exists at the path: nothing is ever overwritten.
void writeNewFile(const std::filesystem::path& path, std::span<const std::uint8_t> bytes);

// The path with symbolic links, "." and ".." resolved as far as the path exists.
std::filesystem::path resolveSymlinks(const std::filesystem::path& path);

// The path with "." and ".." components removed lexically, links untouched, no trailing slash.
std::filesystem::path standardise(const std::filesystem::path& path);

// Hidden entries are those whose name starts with ".".
bool isHidden(const std::filesystem::path& path);

// True when `path`, links resolved, lies strictly below `root` (links resolved).
bool isInside(const std::filesystem::path& path, const std::filesystem::path& root);
// isInside for paths whose links are resolved already: `path` lies strictly below `root`, compared
// as text by whole path elements (a sibling "Kit 2" is not inside "Kit").
bool isBelow(const std::filesystem::path& path, const std::filesystem::path& root);

// A regular file open for reads at given positions, closed when destroyed. For readers that need a
// few places of a large file: nothing is mapped, so a file that shrinks meanwhile cannot fault.
// Opening throws std::filesystem::filesystem_error with the system's reason.
class FileReader {
public:
    explicit FileReader(const std::filesystem::path& path);
    ~FileReader();
    FileReader(const FileReader&) = delete;
    FileReader& operator=(const FileReader&) = delete;

    // The file's length when it was opened.
    std::uint64_t size() const { return size_; }
    // Fills `into` from byte `offset` on; returns how many bytes were read, fewer only where the
    // file now ends. Read errors throw std::filesystem::filesystem_error.
    std::size_t read(std::uint64_t offset, std::span<std::uint8_t> into) const;
    // The first size() bytes, fewer where the file now ends.
    Bytes readAll() const;

private:
    std::filesystem::path path_;
    int fd_ = -1;
    std::uint64_t size_ = 0;
};

}  // namespace quorvane
