#include "export/FileLayer.h"

#include "core/Files.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <unistd.h>
#include <cerrno>
#include <ctime>

#include <memory>
#include <system_error>
#include <utility>

namespace quorvane::Exporter {

namespace fs = std::filesystem;

namespace {

[[noreturn]] void fail(int error) { throw std::system_error(error, std::generic_category()); }

// Pieces of a read-back: large enough for few system calls, small enough to stay in the caches.
constexpr std::size_t pieceBytes = 1 << 20;

// A folder listing through its own descriptor, closed when destroyed.
struct Listing {
    DIR* dir = nullptr;
    ~Listing() {
        if (dir != nullptr) ::closedir(dir);
    }
};

// The names in the folder open as `fd`. A fresh open of "." gives the listing its own read
// position, so listing twice through one descriptor sees every entry both times.
std::vector<std::string> namesIn(int fd) {
    const int own = ::openat(fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (own < 0) fail(errno);
    Listing listing{::fdopendir(own)};
    if (listing.dir == nullptr) {
        const int error = errno;
        ::close(own);
        fail(error);
    }
    std::vector<std::string> names;
    for (;;) {
        errno = 0;
        const dirent* entry = ::readdir(listing.dir);
        if (entry == nullptr) {
            if (errno != 0) fail(errno);
            return names;
        }
        const std::string name = entry->d_name;
        if (name != "." && name != "..") names.push_back(name);
    }
}

void removeTree(int parent, const std::string& name) noexcept {
    const int fd = ::openat(parent, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        // A file or a link: removed as an entry, never followed.
        ::unlinkat(parent, name.c_str(), 0);
        return;
    }
    const Descriptor folder(fd);
    std::vector<std::string> names;
    try {
        names = namesIn(fd);
    } catch (...) {
    }
    for (const std::string& entry : names) {
        if (::unlinkat(fd, entry.c_str(), 0) != 0 && (errno == EISDIR || errno == EPERM)) removeTree(fd, entry);
    }
    ::unlinkat(parent, name.c_str(), AT_REMOVEDIR);
}

}  // namespace

Descriptor::~Descriptor() {
    if (fd_ >= 0) ::close(fd_);
}

Descriptor::Descriptor(Descriptor&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

Descriptor& Descriptor::operator=(Descriptor&& other) noexcept {
    if (this != &other) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
}

void Descriptor::close() {
    const int fd = std::exchange(fd_, -1);
    // After EINTR Linux has closed the descriptor already; trying again could close another one.
    if (fd >= 0 && ::close(fd) != 0 && errno != EINTR) fail(errno);
}

Descriptor FileLayer::openFolder(const fs::path& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) fail(errno);
    return Descriptor(fd);
}

Descriptor FileLayer::openFolder(const Descriptor& parent, const std::string& name) {
    const int fd = ::openat(parent.get(), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) fail(errno);
    return Descriptor(fd);
}

std::vector<std::string> FileLayer::list(const Descriptor& folder) { return namesIn(folder.get()); }

long FileLayer::nameMax(const Descriptor& folder) {
    const long limit = ::fpathconf(folder.get(), _PC_NAME_MAX);
    return limit > 0 ? limit : 255;
}

void FileLayer::makeFolder(const Descriptor& parent, const std::string& name) {
    if (::mkdirat(parent.get(), name.c_str(), 0755) != 0) fail(errno);
}

void FileLayer::removeFolder(const Descriptor& parent, const std::string& name) {
    if (::unlinkat(parent.get(), name.c_str(), AT_REMOVEDIR) != 0) fail(errno);
}

bool FileLayer::stillAt(const Descriptor& parent, const std::string& name, const Descriptor& folder) {
    struct stat entry {};
    struct stat open {};
    if (::fstat(folder.get(), &open) != 0) fail(errno);
    if (::fstatat(parent.get(), name.c_str(), &entry, AT_SYMLINK_NOFOLLOW) != 0) {
        if (errno == ENOENT) return false;
        fail(errno);
    }
    return entry.st_dev == open.st_dev && entry.st_ino == open.st_ino;
}

namespace {

FileIdentity identityOf(const struct stat& info) {
    return {.device = static_cast<std::uint64_t>(info.st_dev),
            .inode = static_cast<std::uint64_t>(info.st_ino),
            .size = static_cast<std::uint64_t>(info.st_size),
            .regular = S_ISREG(info.st_mode),
            .changed = static_cast<std::int64_t>(info.st_ctim.tv_sec) * 1000000000 + info.st_ctim.tv_nsec};
}

}  // namespace

FileIdentity FileLayer::identify(const Descriptor& file) {
    struct stat info {};
    if (::fstat(file.get(), &info) != 0) fail(errno);
    return identityOf(info);
}

std::optional<FileIdentity> FileLayer::identify(const Descriptor& folder, const std::string& name) {
    struct stat info {};
    if (::fstatat(folder.get(), name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
        if (errno == ENOENT) return std::nullopt;
        fail(errno);
    }
    return identityOf(info);
}

bool FileLayer::deleted(const Descriptor& folder) {
    struct stat info {};
    if (::fstat(folder.get(), &info) != 0) {
        // A network or FUSE file system may no longer know a removed folder at all.
        if (errno == ENOENT || errno == ESTALE) return true;
        fail(errno);
    }
    return info.st_nlink == 0;
}

bool FileLayer::keepsInodeNumbers(const Descriptor& folder) {
    constexpr decltype(statfs::f_type) fuseMagic = 0x65735546;
    struct statfs info {};
    if (::fstatfs(folder.get(), &info) != 0) fail(errno);
    return info.f_type != fuseMagic;
}

std::chrono::seconds FileLayer::sinceChanged(const Descriptor& folder) {
    struct stat info {};
    if (::fstat(folder.get(), &info) != 0) fail(errno);
    return std::chrono::seconds(std::time(nullptr) - info.st_mtime);
}

fs::path FileLayer::whereNow(const Descriptor& folder) {
    std::error_code error;
    fs::path path = fs::read_symlink("/proc/self/fd/" + std::to_string(folder.get()), error);
    return error || !path.is_absolute() ? fs::path() : path;
}

bool FileLayer::tryLock(const Descriptor& folder) {
    while (::flock(folder.get(), LOCK_EX | LOCK_NB) != 0) {
        if (errno == EWOULDBLOCK) return false;
        if (errno != EINTR) fail(errno);
    }
    return true;
}

namespace {

Descriptor createNew(const Descriptor& folder, const std::string& name) {
    Descriptor file(::openat(folder.get(), name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644));
    if (file.get() < 0) fail(errno);
    return file;
}

void writeAll(const Descriptor& file, std::span<const std::uint8_t> bytes) {
    std::size_t written = 0;
    while (written < bytes.size()) {
        const ssize_t n = ::write(file.get(), bytes.data() + written, bytes.size() - written);
        if (n < 0) {
            if (errno == EINTR) continue;
            fail(errno);
        }
        written += static_cast<std::size_t>(n);
    }
}

}  // namespace

Descriptor FileLayer::writeNew(const Descriptor& folder, const std::string& name, std::span<const std::uint8_t> bytes) {
    Descriptor file = createNew(folder, name);
    writeAll(file, bytes);
    return file;
}

Descriptor FileLayer::writeNewFilled(const Descriptor& folder, const std::string& name, std::uint64_t size,
                                     const Fill& fill) {
    Descriptor file = createNew(folder, name);
    // Never zero-filled: every byte of a piece is filled before it is written.
    const auto pieceSize = static_cast<std::size_t>(std::min<std::uint64_t>(size, pieceBytes));
    const std::unique_ptr<std::uint8_t[]> piece = std::make_unique_for_overwrite<std::uint8_t[]>(pieceSize);
    for (std::uint64_t at = 0; at < size;) {
        const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(size - at, pieceSize));
        fill(at, {piece.get(), n});
        writeAll(file, {piece.get(), n});
        // Starts putting the piece on the medium at once, so the drive writes while the next
        // piece is made; the flush that follows the whole file then waits for less. Only a hint:
        // a file system that cannot take it still gets the flush.
        ::sync_file_range(file.get(), static_cast<off_t>(at), static_cast<off_t>(n), SYNC_FILE_RANGE_WRITE);
        at += n;
    }
    return file;
}

void FileLayer::flush(const Descriptor& fileOrFolder) {
    struct stat info {};
    if (::fstat(fileOrFolder.get(), &info) != 0) fail(errno);
    // A folder's entries need fsync; a file needs its data and size only, which fdatasync gives
    // without also writing its times.
    while ((S_ISDIR(info.st_mode) ? ::fsync(fileOrFolder.get()) : ::fdatasync(fileOrFolder.get())) != 0) {
        if (errno != EINTR) fail(errno);
    }
}

void FileLayer::dropCache(const Descriptor& file) {
    // posix_fadvise returns its error rather than setting errno.
    if (const int error = ::posix_fadvise(file.get(), 0, 0, POSIX_FADV_DONTNEED); error != 0) fail(error);
}

void FileLayer::readPieces(const Descriptor& file, const std::function<void(std::span<const std::uint8_t>)>& consume) {
    // One piece per thread, never zero-filled: every read-back of an export reuses it.
    thread_local const std::unique_ptr<std::uint8_t[]> piece =
        std::make_unique_for_overwrite<std::uint8_t[]>(pieceBytes);
    for (std::uint64_t at = 0;;) {
        const std::size_t n = readFully(file.get(), at, {piece.get(), pieceBytes});
        if (n == 0) return;
        consume(std::span<const std::uint8_t>(piece.get(), n));
        at += n;
    }
}

void FileLayer::rename(const Descriptor& parent, const std::string& from, const std::string& to, bool replaceNothing) {
    const int result = replaceNothing
                           ? ::renameat2(parent.get(), from.c_str(), parent.get(), to.c_str(), RENAME_NOREPLACE)
                           : ::renameat(parent.get(), from.c_str(), parent.get(), to.c_str());
    if (result != 0) fail(errno);
}

void FileLayer::removeAll(const Descriptor& parent, const std::string& name) noexcept {
    removeTree(parent.get(), name);
}

Bytes FileLayer::read(const fs::path& path) { return readFile(path); }

FileLayer& systemFiles() {
    static FileLayer layer;
    return layer;
}

}  // namespace quorvane::Exporter
