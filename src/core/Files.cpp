#include "core/Files.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <system_error>
#include <utility>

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

}  // namespace

MappedFile::MappedFile(const fs::path& path, Prefetch prefetch) {
    Descriptor file{::open(path.c_str(), O_RDONLY | O_CLOEXEC)};
    if (file.fd < 0) fail("Cannot open file", path, errno);
    struct stat info {};
    if (::fstat(file.fd, &info) != 0) fail("Cannot read file", path, errno);
    if (!S_ISREG(info.st_mode)) fail("Cannot read file", path, S_ISDIR(info.st_mode) ? EISDIR : EINVAL);
    size_ = static_cast<std::size_t>(info.st_size);
    if (size_ == 0) return;
    // A caller that reads the whole file gets it faulted in with read-ahead rather than page by page.
    const int flags = prefetch == Prefetch::whole ? MAP_PRIVATE | MAP_POPULATE : MAP_PRIVATE;
    void* address = ::mmap(nullptr, size_, PROT_READ, flags, file.fd, 0);
    if (address == MAP_FAILED) fail("Cannot read file", path, errno);
    data_ = static_cast<const std::uint8_t*>(address);
}

MappedFile::~MappedFile() {
    if (data_ != nullptr) ::munmap(const_cast<std::uint8_t*>(data_), size_);
}

MappedFile::MappedFile(MappedFile&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)), size_(std::exchange(other.size_, 0)) {}

MappedFile& MappedFile::operator=(MappedFile&& other) noexcept {
    if (this != &other) {
        if (data_ != nullptr) ::munmap(const_cast<std::uint8_t*>(data_), size_);
        data_ = std::exchange(other.data_, nullptr);
        size_ = std::exchange(other.size_, 0);
    }
    return *this;
}

namespace {

// Opens a regular file for reading and returns its descriptor and its size when opened.
std::size_t openForReading(const fs::path& path, Descriptor& file) {
    file.fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (file.fd < 0) fail("Cannot open file", path, errno);
    struct stat info {};
    if (::fstat(file.fd, &info) != 0) fail("Cannot read file", path, errno);
    if (!S_ISREG(info.st_mode)) fail("Cannot read file", path, S_ISDIR(info.st_mode) ? EISDIR : EINVAL);
    ::posix_fadvise(file.fd, 0, 0, POSIX_FADV_SEQUENTIAL);
    return static_cast<std::size_t>(info.st_size);
}

// Pieces small enough to be hashed while they are still in the CPU caches.
constexpr std::size_t pieceBytes = 256 * 1024;

// Reads up to `size` bytes into `out`, handing each piece to `pieces`; stops early at the end of
// a file that shrank meanwhile.
std::size_t readUpTo(const fs::path& path, const Descriptor& file, std::uint8_t* out, std::size_t size,
                     const LoadedFile::Pieces& pieces = {}) {
    std::size_t done = 0;
    while (done < size) {
        const std::size_t want = pieces ? std::min(pieceBytes, size - done) : size - done;
        const ssize_t n = ::read(file.fd, out + done, want);
        if (n == 0) break;
        if (n < 0) {
            if (errno == EINTR) continue;
            fail("Cannot read file", path, errno);
        }
        if (pieces) pieces(std::span<const std::uint8_t>(out + done, static_cast<std::size_t>(n)));
        done += static_cast<std::size_t>(n);
    }
    return done;
}

}  // namespace

void LoadedFile::Release::operator()(std::uint8_t* data) const {
    if (data != nullptr) ::munmap(data, capacity);
}

LoadedFile::LoadedFile(const fs::path& path, const Pieces& pieces) {
    Descriptor file;
    const std::size_t size = openForReading(path, file);
    if (size == 0) return;
    // Fresh pages for the whole file, faulted in by one call rather than one trap per page as
    // read() first touches them: for a file of megabytes that is most of the cost of reading it
    // from the page cache.
    void* address = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_POPULATE, -1, 0);
    if (address == MAP_FAILED) fail("Cannot read file", path, errno);
    data_ = std::unique_ptr<std::uint8_t, Release>(static_cast<std::uint8_t*>(address), Release{size});
    size_ = readUpTo(path, file, data_.get(), size, pieces);
}

Bytes readFile(const fs::path& path) {
    Descriptor file;
    const std::size_t size = openForReading(path, file);
    Bytes bytes(size);
    bytes.resize(readUpTo(path, file, bytes.data(), size));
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
    const std::string rootText = resolveSymlinks(root).string();
    const std::string pathText = resolveSymlinks(path).string();
    const std::string prefix = rootText == "/" ? rootText : rootText + "/";
    return pathText.size() > prefix.size() && pathText.compare(0, prefix.size(), prefix) == 0;
}

}  // namespace quorvane
