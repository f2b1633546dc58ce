#include "core/Digest.h"

#include <openssl/evp.h>

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

#include <memory>
#include <stdexcept>
#include <system_error>
#include <vector>

namespace quorvane {

namespace {

std::string hexOf(const unsigned char* out) {
    static constexpr char hex[] = "0123456789abcdef";
    std::string text(64, '0');
    for (unsigned int i = 0; i < 32; ++i) {
        text[2 * i] = hex[out[i] >> 4];
        text[2 * i + 1] = hex[out[i] & 0x0F];
    }
    return text;
}

struct ContextDeleter {
    void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
};

struct FileCloser {
    int fd;
    ~FileCloser() { ::close(fd); }
};

[[noreturn]] void unavailable() { throw std::runtime_error("SHA-256 is not available."); }

}  // namespace

std::string digest(std::span<const std::uint8_t> bytes) {
    // One-shot EVP digest: OpenSSL picks the CPU's SHA extensions when present.
    unsigned char out[EVP_MAX_MD_SIZE];
    unsigned int outLength = 0;
    if (EVP_Digest(bytes.data(), bytes.size(), out, &outLength, EVP_sha256(), nullptr) != 1 || outLength != 32) {
        unavailable();
    }
    return hexOf(out);
}

struct Sha256::Context {
    std::unique_ptr<EVP_MD_CTX, ContextDeleter> evp{EVP_MD_CTX_new()};
};

Sha256::Sha256() : context_(std::make_unique<Context>()) {
    if (!context_->evp || EVP_DigestInit_ex(context_->evp.get(), EVP_sha256(), nullptr) != 1) unavailable();
}

Sha256::~Sha256() = default;

void Sha256::update(std::span<const std::uint8_t> bytes) {
    if (EVP_DigestUpdate(context_->evp.get(), bytes.data(), bytes.size()) != 1) unavailable();
}

std::string Sha256::finish() {
    unsigned char out[EVP_MAX_MD_SIZE];
    unsigned int outLength = 0;
    if (EVP_DigestFinal_ex(context_->evp.get(), out, &outLength) != 1 || outLength != 32) unavailable();
    return hexOf(out);
}

std::string digestFile(const std::filesystem::path& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        throw std::filesystem::filesystem_error("Cannot open file", path, std::error_code(errno, std::generic_category()));
    }
    const FileCloser closer{fd};
    ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
    const std::unique_ptr<EVP_MD_CTX, ContextDeleter> context(EVP_MD_CTX_new());
    if (!context || EVP_DigestInit_ex(context.get(), EVP_sha256(), nullptr) != 1) unavailable();
    // A block that stays in the CPU caches: copying it out of the page cache is cheaper than
    // mapping every page of a file that is read only once.
    std::vector<unsigned char> block(256 * 1024);
    for (;;) {
        const ssize_t n = ::read(fd, block.data(), block.size());
        if (n == 0) break;
        if (n < 0) {
            if (errno == EINTR) continue;
            throw std::filesystem::filesystem_error("Cannot read file", path, std::error_code(errno, std::generic_category()));
        }
        if (EVP_DigestUpdate(context.get(), block.data(), static_cast<std::size_t>(n)) != 1) unavailable();
    }
    unsigned char out[EVP_MAX_MD_SIZE];
    unsigned int outLength = 0;
    if (EVP_DigestFinal_ex(context.get(), out, &outLength) != 1 || outLength != 32) unavailable();
    return hexOf(out);
}

}  // namespace quorvane
