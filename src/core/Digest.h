#pragma once

#include "core/Cancellation.h"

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

// SHA-256 taken on a thread of its own, for bytes that arrive faster than one SHA-256 stream can
// take them: update() copies the bytes into one of a few chunk buffers (while they are still in the
// caches) and returns, and the thread hashes the chunks in order meanwhile, so the caller's own
// work on the bytes runs beside the digest. update() waits only when every chunk is still to be
// hashed, and then until half of them are free. The chunk buffers are kept per calling thread and
// reused by its next Sha256Thread, so hashing file after file touches no fresh pages. Destroyed
// before finish(), the thread stops after the chunk it is hashing.
class Sha256Thread {
public:
    Sha256Thread();
    ~Sha256Thread();
    Sha256Thread(const Sha256Thread&) = delete;
    Sha256Thread& operator=(const Sha256Thread&) = delete;

    void update(std::span<const std::uint8_t> bytes);
    // Waits for every chunk to be hashed and returns the digest, as digest() writes it; the object
    // is spent afterwards.
    std::string finish();

    // Bytes per chunk, and chunks a caller may fill ahead of the thread.
    static constexpr std::size_t chunkBytes = 512 * 1024;
    static constexpr std::size_t chunks = 4;

private:
    struct Shared;
    std::unique_ptr<Shared> shared_;
};

// SHA-256 of a whole file, read in blocks: for files that are only hashed, this avoids mapping
// every page. Errors throw std::filesystem::filesystem_error.
std::string digestFile(const std::filesystem::path& path);

// As digestFile, asking `stop` before each block and throwing Failure("Cancelled.") when it
// answers true: for hashing that runs beside other work and must end soon once that work stops.
std::string digestFile(const std::filesystem::path& path, const Cancelled& stop);

}  // namespace quorvane
