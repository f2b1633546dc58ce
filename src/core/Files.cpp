#include "core/Files.h"

#include "core/Failure.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>

#include <algorithm>
#include <mutex>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

namespace quorvane {

namespace fs = std::filesystem;

namespace {

[[noreturn]] void fail(const char* what, const fs::path& path, int error) {
    throw fs::filesystem_error(what, path, std::error_code(error, std::generic_category()));
}

// Owns a file descriptor for the length of one call.
struct Descriptor {
    int fd = -1;
    ~Descriptor() {
        if (fd >= 0) ::close(fd);
    }
};

// Opens `path` for reading into `file` and returns its size. Only a regular file is read: opening
// a FIFO or a device for reading can block until another program writes to it, so the file is
// opened without blocking, refused unless fstat calls it regular, and only then made blocking.
std::uint64_t openRegular(const fs::path& path, Descriptor& file) {
    file.fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (file.fd < 0) fail("Cannot open file", path, errno);
    struct stat info {};
    if (::fstat(file.fd, &info) != 0) fail("Cannot read file", path, errno);
    if (!S_ISREG(info.st_mode)) fail("Cannot read file", path, S_ISDIR(info.st_mode) ? EISDIR : EINVAL);
    const int flags = ::fcntl(file.fd, F_GETFL);
    if (flags < 0 || ::fcntl(file.fd, F_SETFL, flags & ~O_NONBLOCK) != 0) fail("Cannot read file", path, errno);
    return static_cast<std::uint64_t>(info.st_size);
}

}  // namespace

namespace {

// Opens a regular file for reading sequentially and returns its size when opened.
std::uint64_t openForReading(const fs::path& path, Descriptor& file) {
    const std::uint64_t size = openRegular(path, file);
    ::posix_fadvise(file.fd, 0, 0, POSIX_FADV_SEQUENTIAL);
    return size;
}

// Pieces small enough to be hashed while they are still in the CPU caches.
constexpr std::size_t pieceBytes = 256 * 1024;
// Pieces read between two questions whether to stop (4 MiB): a file of a few megabytes is read
// without asking, a huge one (a sparse file costs no disk) can still be stopped.
constexpr int piecesPerStopQuestion = 16;

// readFully with the file's path in its error.
std::size_t readAt(int fd, const fs::path& path, std::uint64_t offset, std::span<std::uint8_t> into) {
    try {
        return readFully(fd, offset, into);
    } catch (const std::system_error& error) {
        fail("Cannot read file", path, error.code().value());
    }
}

// Blocks released by LoadedFiles, shared by every thread and never cleared. One list for the
// process, not one spare per thread: what stays held is the same few blocks on two cores or on
// fifteen, while the threads that render next still read into pages that are already mapped.
class Shelf {
public:
    struct Block {
        std::uint8_t* data = nullptr;
        std::size_t capacity = 0;
    };

    // The smallest block that holds `want` bytes. Without one, the largest block that is too small
    // is freed before a new one is made, so the two are never held at once.
    Block take(std::size_t want) {
        Block tooSmall;
        {
            std::lock_guard lock(mutex_);
            auto best = blocks_.end();
            for (auto it = blocks_.begin(); it != blocks_.end(); ++it) {
                if (it->capacity >= want && (best == blocks_.end() || it->capacity < best->capacity)) best = it;
            }
            if (best != blocks_.end()) {
                const Block found = *best;
                blocks_.erase(best);
                return found;
            }
            if (!blocks_.empty()) {
                const auto largest = std::max_element(blocks_.begin(), blocks_.end(), byCapacity);
                tooSmall = *largest;
                blocks_.erase(largest);
            }
        }
        delete[] tooSmall.data;
        return {new std::uint8_t[want], want};
    }

    // Keeps the block while fewer than `kept` are held, or in place of a smaller one; frees the other.
    void give(Block block) {
        {
            std::lock_guard lock(mutex_);
            if (blocks_.size() < kept) {
                blocks_.push_back(block);
                return;
            }
            const auto smallest = std::min_element(blocks_.begin(), blocks_.end(), byCapacity);
            if (smallest->capacity < block.capacity) std::swap(*smallest, block);
        }
        delete[] block.data;
    }

private:
    // As many as the threads that render at once on two cores, the saving thread among them.
    static constexpr std::size_t kept = 3;
    static bool byCapacity(const Block& a, const Block& b) { return a.capacity < b.capacity; }

    std::mutex mutex_;
    std::vector<Block> blocks_;
};

// Never destroyed, so that LoadedFiles ending during the program's exit still find it.
Shelf& shelf() {
    static Shelf* const shared = new Shelf;
    return *shared;
}

}  // namespace

void LoadedFile::Recycle::operator()(std::uint8_t* data) const {
    if (data == nullptr) return;
    if (capacity <= reusedBytes) {
        shelf().give({data, capacity});
        return;
    }
    delete[] data;
}

LoadedFile::LoadedFile(const fs::path& path, const Pieces& pieces, FileRange keep, const Cancelled& stop) {
    Descriptor file;
    const std::uint64_t size = openForReading(path, file);
    const std::uint64_t first = std::min(keep.offset, size);
    const std::uint64_t length = std::min(keep.length, size - first);
    if (length > 0) {
        // Not zero-filled: every kept byte is read into place, and the size is cut to what was read.
        const auto want = static_cast<std::size_t>(length);
        if (want <= reusedBytes) {
            const Shelf::Block block = shelf().take(want);
            data_ = {block.data, Recycle{block.capacity}};
        } else {
            data_ = {new std::uint8_t[want], Recycle{want}};
        }
    }
    if (!pieces) {
        size_ = readAt(file.fd, path, first, {data_.get(), static_cast<std::size_t>(length)});
        return;
    }
    // Every byte passes `pieces` in order; the kept ones are read straight into place and the rest
    // through one small block of this thread's, so memory follows the kept range, never the file's
    // size.
    thread_local const std::unique_ptr<std::uint8_t[]> block =
        std::make_unique_for_overwrite<std::uint8_t[]>(pieceBytes);
    const std::uint64_t end = first + length;
    std::uint64_t at = 0;
    int count = 0;
    while (at < size) {
        const bool kept = at >= first && at < end;
        const std::uint64_t boundary = at < first ? first : kept ? end : size;
        const auto want = static_cast<std::size_t>(std::min<std::uint64_t>(pieceBytes, boundary - at));
        std::uint8_t* const into = kept ? data_.get() + (at - first) : block.get();
        const std::size_t n = readAt(file.fd, path, at, {into, want});
        if (n == 0) break;
        pieces(std::span<const std::uint8_t>(into, n));
        if (kept) size_ += n;
        at += n;
        // Asked after pieces rather than before: what has been read stays read.
        if (++count % piecesPerStopQuestion == 0) checkCancelled(stop);
        if (n < want) break;
    }
}

std::optional<FileStamp> fileStamp(const fs::path& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) return std::nullopt;
    return FileStamp{static_cast<std::uint64_t>(info.st_dev), static_cast<std::uint64_t>(info.st_ino),
                     static_cast<std::uint64_t>(info.st_size),
                     static_cast<std::int64_t>(info.st_mtim.tv_sec) * 1'000'000'000 + info.st_mtim.tv_nsec};
}

Bytes readFile(const fs::path& path) {
    Descriptor file;
    const std::uint64_t size = openForReading(path, file);
    Bytes bytes(static_cast<std::size_t>(size));
    bytes.resize(readAt(file.fd, path, 0, bytes));
    return bytes;
}

void writeNewFile(const fs::path& path, std::span<const std::uint8_t> bytes) {
    Descriptor file{::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644)};
    if (file.fd < 0) fail("Cannot create file", path, errno);
    std::size_t written = 0;
    while (written < bytes.size()) {
        const ssize_t n = ::write(file.fd, bytes.data() + written, bytes.size() - written);
        if (n < 0) {
            if (errno == EINTR) continue;
            fail("Cannot write file", path, errno);
        }
        written += static_cast<std::size_t>(n);
    }
    const int fd = std::exchange(file.fd, -1);
    if (::close(fd) != 0) fail("Cannot write file", path, errno);
}

fs::path resolveSymlinks(const fs::path& path) {
    std::error_code error;
    fs::path resolved = fs::weakly_canonical(fs::absolute(path), error);
    if (error) return standardise(fs::absolute(path));
    return standardise(resolved);
}

fs::path standardise(const fs::path& path) {
    fs::path normal = path.lexically_normal();
    std::string text = normal.string();
    while (text.size() > 1 && text.back() == '/') text.pop_back();
    return text.empty() ? fs::path(".") : fs::path(text);
}

bool isHidden(const fs::path& path) {
    const std::string name = path.filename().string();
    return !name.empty() && name.front() == '.';
}

bool isInside(const fs::path& path, const fs::path& root) {
    return isBelow(resolveSymlinks(path), resolveSymlinks(root));
}

bool isBelow(const fs::path& path, const fs::path& root) {
    const std::string& rootText = root.native();
    const std::string& pathText = path.native();
    const std::string prefix = rootText == "/" ? rootText : rootText + "/";
    return pathText.size() > prefix.size() && pathText.compare(0, prefix.size(), prefix) == 0;
}

FileReader::FileReader(const fs::path& path) : path_(path) {
    Descriptor file;
    size_ = openForReading(path, file);
    fd_ = std::exchange(file.fd, -1);
}

FileReader::~FileReader() { ::close(fd_); }

std::size_t FileReader::read(std::uint64_t offset, std::span<std::uint8_t> into) const {
    return readAt(fd_, path_, offset, into);
}

Bytes FileReader::readAll() const {
    Bytes bytes(static_cast<std::size_t>(size_));
    bytes.resize(read(0, bytes));
    return bytes;
}

std::size_t readFully(int fd, std::uint64_t offset, std::span<std::uint8_t> into) {
    std::size_t done = 0;
    while (done < into.size()) {
        const ssize_t n = ::pread(fd, into.data() + done, into.size() - done, static_cast<off_t>(offset + done));
        if (n == 0) break;
        if (n < 0) {
            if (errno == EINTR) continue;
            throw std::system_error(errno, std::generic_category());
        }
        done += static_cast<std::size_t>(n);
    }
    return done;
}

}  // namespace quorvane
