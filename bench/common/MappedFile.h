#pragma once

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <span>
#include <system_error>

namespace quorvane::bench {

// A whole file mapped read-only with read-ahead, for benchmarks that compare our reads with a
// mapping of the same file. The product never maps its inputs: a file cut short by another program
// would end it with SIGBUS.
class MappedFile {
public:
    explicit MappedFile(const std::filesystem::path& path) {
        const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) throw std::filesystem::filesystem_error("Cannot read file", path, error());
        struct stat info {};
        const bool statted = ::fstat(fd, &info) == 0;
        size_ = statted ? static_cast<std::size_t>(info.st_size) : 0;
        void* address = size_ == 0 ? nullptr : ::mmap(nullptr, size_, PROT_READ, MAP_PRIVATE | MAP_POPULATE, fd, 0);
        const std::error_code failure = error();
        ::close(fd);
        if (!statted || address == MAP_FAILED)
            throw std::filesystem::filesystem_error("Cannot read file", path, failure);
        data_ = static_cast<const std::uint8_t*>(address);
    }
    ~MappedFile() {
        if (data_ != nullptr) ::munmap(const_cast<std::uint8_t*>(data_), size_);
    }
    MappedFile(const MappedFile&) = delete;
    MappedFile& operator=(const MappedFile&) = delete;

    std::span<const std::uint8_t> bytes() const { return {data_, size_}; }

private:
    static std::error_code error() { return std::error_code(errno, std::generic_category()); }

    const std::uint8_t* data_ = nullptr;
    std::size_t size_ = 0;
};

}  // namespace quorvane::bench
