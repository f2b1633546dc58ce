#include "core/Digest.h"

#include "core/Files.h"

#include <openssl/evp.h>

#include <algorithm>
#include <array>
#include <condition_variable>
#include <cstring>
#include <exception>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <utility>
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

namespace {

// The chunk buffers the last Sha256Thread of this thread released, never cleared.
thread_local std::unique_ptr<std::uint8_t[]> spareChunks;

}  // namespace

// What the caller and the hashing thread share. The ring's chunk `handed % chunks` is the one the
// caller fills and `hashed % chunks` the one being hashed; the caller fills a chunk only while
// fewer than `chunks` are handed over and not yet hashed, so the two never touch the same chunk.
// The counters, the lengths and the flags are guarded by `lock`.
struct Sha256Thread::Shared {
    std::unique_ptr<std::uint8_t[]> buffers;
    std::array<std::size_t, chunks> lengths{};
    std::size_t handed = 0;  // chunks handed to the thread
    std::size_t hashed = 0;  // chunks the thread has hashed
    std::size_t fill = 0;    // bytes in the chunk being filled
    bool ended = false;      // no more chunks will come
    bool stop = false;       // give up: the digest is no longer wanted
    bool callerWaits = false;
    std::exception_ptr error;
    std::mutex lock;
    std::condition_variable changed;
    Sha256 hash;
    std::thread thread;

    std::uint8_t* chunk(std::size_t index) { return buffers.get() + (index % chunks) * chunkBytes; }

    void run() {
        try {
            for (;;) {
                std::size_t index = 0, length = 0;
                {
                    std::unique_lock guard(lock);
                    changed.wait(guard, [&] { return stop || hashed < handed || ended; });
                    if (stop || hashed == handed) return;
                    index = hashed;
                    length = lengths[hashed % chunks];
                }
                hash.update({chunk(index), length});
                bool wake = false;
                {
                    const std::lock_guard guard(lock);
                    ++hashed;
                    wake = callerWaits && handed - hashed <= chunks / 2;
                }
                if (wake) changed.notify_all();
            }
        } catch (...) {
            const std::lock_guard guard(lock);
            error = std::current_exception();
            stop = true;
            changed.notify_all();
        }
    }

    // Hands the chunk being filled to the thread. When that fills the ring, waits until half of it
    // is free again rather than for the next chunk: a caller faster than the digest is then woken
    // once per half ring, not once per chunk, and each wake is a system call on the hashing
    // thread, the one that sets the pace.
    void hand() {
        std::unique_lock guard(lock);
        lengths[handed % chunks] = std::exchange(fill, 0);
        ++handed;
        changed.notify_all();
        if (handed - hashed == chunks) {
            callerWaits = true;
            changed.wait(guard, [&] { return stop || handed - hashed <= chunks / 2; });
            callerWaits = false;
        }
        if (error) std::rethrow_exception(error);
    }

    // Stops the thread, after its current chunk unless `ended` says that every chunk is wanted.
    void join(bool finishing) {
        {
            const std::lock_guard guard(lock);
            (finishing ? ended : stop) = true;
        }
        changed.notify_all();
        thread.join();
    }
};

Sha256Thread::Sha256Thread() : shared_(std::make_unique<Shared>()) {
    shared_->buffers = std::exchange(spareChunks, nullptr);
    if (!shared_->buffers) shared_->buffers = std::make_unique_for_overwrite<std::uint8_t[]>(chunks * chunkBytes);
    shared_->thread = std::thread([shared = shared_.get()] { shared->run(); });
}

Sha256Thread::~Sha256Thread() {
    if (!shared_) return;
    if (shared_->thread.joinable()) shared_->join(false);
    if (!spareChunks) spareChunks = std::move(shared_->buffers);
}

void Sha256Thread::update(std::span<const std::uint8_t> bytes) {
    Shared& s = *shared_;
    while (!bytes.empty()) {
        const std::size_t take = std::min(bytes.size(), chunkBytes - s.fill);
        // The chunk at `handed` is free: hand() returned only once it was.
        std::memcpy(s.chunk(s.handed) + s.fill, bytes.data(), take);
        s.fill += take;
        bytes = bytes.subspan(take);
        if (s.fill == chunkBytes) s.hand();
    }
}

std::string Sha256Thread::finish() {
    Shared& s = *shared_;
    if (s.fill > 0) s.hand();
    s.join(true);
    if (s.error) std::rethrow_exception(s.error);
    return s.hash.finish();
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
