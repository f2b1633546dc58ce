#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>
#include <string>

namespace quorvane {

// SHA-256 of the bytes as 64 lower-case hexadecimal digits.
std::string digest(std::span<const std::uint8_t> bytes);

// SHA-256 taken piece by piece, for bytes that are hashed while they arrive (still in the caches).
class Sha256 {
public:
    Sha256();
    ~Sha256();
    Sha256(const Sha256&) = delete;
    Sha256& operator=(const Sha256&) = delete;

    void update(std::span<const std::uint8_t> bytes);
    // The digest of everything given, as digest() writes it; the object is spent afterwards.
    std::string finish();

private:
    struct Context;
    std::unique_ptr<Context> context_;
};

// SHA-256 of a whole file, read in blocks: for files that are only hashed, this avoids mapping
// every page. Errors throw std::filesystem::filesystem_error.
std::string digestFile(const std::filesystem::path& path);

}  // namespace quorvane
