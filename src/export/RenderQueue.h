#pragma once

#include "core/Bytes.h"
#include "core/Cancellation.h"
#include "core/WorkerPool.h"

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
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

// Renders the sample files of an export in list order as tasks on a worker pool, ahead of the
// thread that saves them, so rendering keeps the cores busy while files are written and read back.
// The consumer takes the files strictly in order and, while it waits for one, renders queued files
// itself; everything it observes (which file, which failure) is what rendering them one after the
// other would give, since a file's failure is only raised when the consumer takes that file. With
// a pool of one thread every file is rendered on the consumer inside take(), in order, so every
// cancellation poll happens where the one-after-the-other export has it. Memory stays bounded: a
// file is started only while the files started and not yet taken, with the one the consumer holds,
// fit in `budgetBytes` (at least one is always under way), and never more of them than
// `aheadPerThread` times the pool's threads, counting at most `maxRenderingThreads` of them, and
// never more than `maxRenderingThreads` of them being rendered at once. More than one per thread
// lets the pool go on rendering while the saving thread waits for the drive; the caps keep the
// memory of the files in flight, which a file holds most of while it is rendered, the same on
// eight or fifteen cores as on three, where the saving thread, not rendering, sets the pace.
class RenderQueue {
public:
    // Renders file `index`; polls the given predicate, which also answers true once the queue stops.
    using Render = std::function<RenderedFile(std::size_t index, const Cancelled& cancelled)>;

    static constexpr std::size_t maxRenderingThreads = 3;

    RenderQueue(std::vector<RenderCost> costs, Render render, Cancelled cancelled, WorkerPool& pool,
                std::int64_t budgetBytes, std::size_t aheadPerThread = 1);
    // Drops the files not yet started, tells the running ones to stop and waits for them.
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

    // Queues every file that may start now; called with the mutex held.
    void startWhatFits();
    bool admissible() const;
    void renderOne(std::size_t index);

    std::vector<RenderCost> costs_;
    Render render_;
    Cancelled cancelled_;
    Cancelled poll_;
    std::int64_t budget_;
    std::size_t ahead_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<Slot> slots_;
    std::size_t next_ = 0;       // the next file to start
    std::size_t taken_ = 0;      // files the consumer has taken
    std::size_t rendering_ = 0;  // files queued or being rendered, not yet finished
    std::int64_t reserved_ = 0;
    std::atomic<bool> stop_ = false;  // read by the renders' polls without the mutex
    // Last, so that it is destroyed first: its tasks refer to everything above.
    TaskGroup tasks_;
};

}  // namespace quorvane::Exporter
