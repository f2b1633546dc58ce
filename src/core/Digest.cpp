#include "core/Digest.h"

#include <openssl/evp.h>

#include <memory>
#include <stdexcept>

namespace quorvane {

std::string digest(std::span<const std::uint8_t> bytes) {
    // One-shot EVP digest: OpenSSL picks the CPU's SHA extensions when present.
    unsigned char out[EVP_MAX_MD_SIZE];
    unsigned int outLength = 0;
    if (EVP_Digest(bytes.data(), bytes.size(), out, &outLength, EVP_sha256(), nullptr) != 1 || outLength != 32) {
        throw std::runtime_error("SHA-256 is not available.");
    }
    static constexpr char hex[] = "0123456789abcdef";
    std::string text(64, '0');
    for (unsigned int i = 0; i < 32; ++i) {
        text[2 * i] = hex[out[i] >> 4];
        text[2 * i + 1] = hex[out[i] & 0x0F];
    }
    return text;
}

}  // namespace quorvane
