#pragma once

#include "core/Bytes.h"
#include "core/Cancellation.h"

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace quorvane::Exporter {

// One rendered sample file with its digest, taken on the rendering thread.
struct RenderedFile {
    Bytes bytes;
    std::string sha256;
};

// What one sample file costs in memory: while it is rendered (its source read into memory plus
// the file being built), and once it is rendered (the file alone).
struct RenderCost {
    std::int64_t rendering = 0;
    std::int64_t rendered = 0;
};

// Renders the sample files of an export in list order on worker threads, ahead of the thread that
// saves them, so rendering keeps both cores busy while files are written and read back. The
// consumer takes the files strictly in order; everything it observes (which file, which failure)
// is what rendering them one after the other would give, since a file's failure is only raised
// when the consumer takes that file. Memory stays bounded: a file is started only while the
// files started and not yet taken, with the one the consumer holds, fit in `budgetBytes` (at
// least one is always under way).
class RenderQueue {
public:
    // Renders file `index`; polls the given predicate, which also answers true once the queue stops.
    using Render = std::function<RenderedFile(std::size_t index, const Cancelled& cancelled)>;

    // With `threads` 0 nothing runs ahead: take() renders on the calling thread with `cancelled`,
    // so every poll happens in the order of the one-after-the-other export.
    RenderQueue(std::vector<RenderCost> costs, Render render, Cancelled cancelled, unsigned threads,
                std::int64_t budgetBytes);
    // Stops the workers (their unfinished files are dropped) and waits for them.
    ~RenderQueue();
    RenderQueue(const RenderQueue&) = delete;
    RenderQueue& operator=(const RenderQueue&) = delete;

    // The file at `index`, which must be the one after the previous call's; releases the previous
    // one's share of the budget. Rethrows the failure that rendering it ended with.
    RenderedFile take(std::size_t index);

private:
    struct Slot {
        std::optional<RenderedFile> file;
        std::exception_ptr failure;
        bool done = false;
    };

    void work();
    bool admissible() const;

    std::vector<RenderCost> costs_;
    Render render_;
    Cancelled cancelled_;
    std::int64_t budget_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<Slot> slots_;
    std::size_t next_ = 0;   // the next file a worker starts
    std::size_t taken_ = 0;  // files the consumer has taken
    std::int64_t reserved_ = 0;
    std::atomic<bool> stop_ = false;  // changed under the mutex, read by the workers' polls without it
    std::vector<std::thread> workers_;
};

}  // namespace quorvane::Exporter
