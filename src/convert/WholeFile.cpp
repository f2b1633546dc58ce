#include "convert/WholeFile.h"

#include "core/Failure.h"
#include "export/FolderName.h"

#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>
#include <cerrno>

#include <memory>
#include <system_error>

namespace quorvane::Convert {

namespace {

namespace fs = std::filesystem;

[[noreturn]] void failWriting(const fs::path& file, int error) {
    throw fs::filesystem_error("Cannot write file", file, std::error_code(error, std::generic_category()));
}

bool unsupported(int error) { return error == EINVAL || error == ENOSYS || error == EOPNOTSUPP || error == ENOTSUP; }

// Removes the hidden file on every way out unless it was given its name.
struct Hidden {
    int folder;
    std::string name;
    bool placed = false;
    ~Hidden() {
        if (!placed) ::unlinkat(folder, name.c_str(), 0);
    }
};

}  // namespace

void writeWhole(const fs::path& file, std::span<const std::uint8_t> bytes, const std::string& taken) {
    const fs::path folderPath = file.has_parent_path() ? file.parent_path() : fs::path(".");
    const int folder = ::open(folderPath.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder < 0) failWriting(file, errno);
    const std::unique_ptr<int, void (*)(int*)> closeFolder(new int(folder), [](int* fd) {
        ::close(*fd);
        delete fd;
    });
    const std::string name = file.filename().string();
    Hidden hidden{folder, "." + name + "." + Exporter::randomUUID().substr(0, 8) + ".part"};
    {
        const int out =
            ::openat(folder, hidden.name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
        if (out < 0) failWriting(file, errno);
        std::size_t written = 0;
        int error = 0;
        while (written < bytes.size() && error == 0) {
            const ssize_t n = ::write(out, bytes.data() + written, bytes.size() - written);
            if (n < 0 && errno != EINTR) error = errno;
            if (n > 0) written += static_cast<std::size_t>(n);
        }
        // A drive that fills up may say so only when the data is flushed or the file closed.
        if (error == 0 && ::fdatasync(out) != 0 && !unsupported(errno)) error = errno;
        if (::close(out) != 0 && error == 0 && errno != EINTR) error = errno;
        if (error != 0) failWriting(file, error);
    }
    if (::renameat2(folder, hidden.name.c_str(), folder, name.c_str(), RENAME_NOREPLACE) == 0) {
        hidden.placed = true;
        return;
    }
    if (errno == EEXIST) throw Failure(taken);
    if (!unsupported(errno)) failWriting(file, errno);
    // No rename that refuses to replace here (FUSE drives, NFS): a second name for the file fails
    // on an existing one just the same.
    if (::linkat(folder, hidden.name.c_str(), folder, name.c_str(), 0) == 0) return;
    if (errno == EEXIST) throw Failure(taken);
    // No links either (FAT and exFAT): an empty file of our own takes the name first, which fails
    // when the name exists, and the whole file is renamed over it.
    const int placeholder = ::openat(folder, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (placeholder < 0) {
        if (errno == EEXIST) throw Failure(taken);
        failWriting(file, errno);
    }
    ::close(placeholder);
    if (::renameat(folder, hidden.name.c_str(), folder, name.c_str()) != 0) {
        const int error = errno;
        ::unlinkat(folder, name.c_str(), 0);
        failWriting(file, error);
    }
    hidden.placed = true;
}

}  // namespace quorvane::Convert
