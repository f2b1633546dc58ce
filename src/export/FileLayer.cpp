#include "export/FileLayer.h"

#include "core/Files.h"

#include <cerrno>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <system_error>

namespace quorvane::Exporter {

namespace fs = std::filesystem;

namespace {

[[noreturn]] void fail(const char* what, const fs::path& path, int error) {
    throw fs::filesystem_error(what, path, std::error_code(error, std::generic_category()));
}

// Pieces of a read-back: large enough for few system calls, small enough to stay in the caches.
constexpr std::size_t pieceBytes = 1 << 20;

}  // namespace

std::vector<std::string> FileLayer::list(const fs::path& folder) {
    std::vector<std::string> names;
    for (const fs::directory_entry& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
    return names;
}

void FileLayer::makeFolder(const fs::path& path) {
    if (::mkdir(path.c_str(), 0755) != 0) fail("Cannot create folder", path, errno);
}

void FileLayer::writeNew(const fs::path& path, std::span<const std::uint8_t> bytes) { writeNewFile(path, bytes); }

Bytes FileLayer::read(const fs::path& path) { return readFile(path); }

void FileLayer::readPieces(const fs::path& path, const std::function<void(std::span<const std::uint8_t>)>& consume) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) fail("Cannot open file", path, errno);
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    Bytes piece(pieceBytes);
    for (;;) {
        const ssize_t n = ::read(fd, piece.data(), piece.size());
        if (n == 0) return;
        if (n < 0) {
            if (errno == EINTR) continue;
            fail("Cannot read file", path, errno);
        }
        consume(std::span<const std::uint8_t>(piece.data(), static_cast<std::size_t>(n)));
    }
}

void FileLayer::renameNoReplace(const fs::path& from, const fs::path& to) {
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) != 0) {
        throw fs::filesystem_error("Cannot rename folder", from, to, std::error_code(errno, std::generic_category()));
    }
}

void FileLayer::removeAll(const fs::path& path) noexcept {
    std::error_code ignored;
    fs::remove_all(path, ignored);
}

FileLayer& systemFiles() {
    static FileLayer layer;
    return layer;
}

}  // namespace quorvane::Exporter
