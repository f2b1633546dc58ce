#include "core/Digest.h"

#include "core/Files.h"

#include <openssl/evp.h>

#include <memory>
#include <stdexcept>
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

std::string digestFile(const std::filesystem::path& path) { return digestFile(path, Cancelled{}); }

std::string digestFile(const std::filesystem::path& path, const Cancelled& stop) {
    // Opened like every other read of an outside file: a FIFO put in its place is refused at once.
    const FileReader file(path);
    Sha256 hash;
    // A block that stays in the CPU caches: copying it out of the page cache is cheaper than
    // mapping every page of a file that is read only once. One per thread, never zero-filled, so
    // hashing thousands of files allocates it once.
    constexpr std::size_t blockBytes = 256 * 1024;
    thread_local const std::unique_ptr<std::uint8_t[]> block =
        std::make_unique_for_overwrite<std::uint8_t[]>(blockBytes);
    for (std::uint64_t at = 0;;) {
        checkCancelled(stop);
        const std::size_t n = file.read(at, {block.get(), blockBytes});
        hash.update({block.get(), n});
        at += n;
        if (n < blockBytes) break;
    }
    return hash.finish();
}

}  // namespace quorvane
