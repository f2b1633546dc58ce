#include "export/RenderQueue.h"

#include <algorithm>
#include <utility>

namespace quorvane::Exporter {

RenderQueue::RenderQueue(std::vector<RenderCost> costs, Render render, Cancelled cancelled, WorkerPool& pool,
                         std::int64_t budgetBytes, std::size_t aheadPerThread)
    : costs_(std::move(costs)),
      render_(std::move(render)),
      cancelled_(std::move(cancelled)),
      poll_([this] { return stop_.load() || (cancelled_ && cancelled_()); }),
      budget_(budgetBytes),
      ahead_(std::min<std::size_t>(pool.threads(), maxRenderingThreads) * std::max<std::size_t>(aheadPerThread, 1)),
      slots_(costs_.size()),
      tasks_(pool) {
    std::lock_guard lock(mutex_);
    startWhatFits();
}

RenderQueue::~RenderQueue() {
    std::lock_guard lock(mutex_);
    stop_ = true;
    // The task group, destroyed next, drops what has not started and waits for the rest.
    tasks_.discard();
}

bool RenderQueue::admissible() const {
    if (stop_ || next_ >= costs_.size()) return false;
    // Files started and not yet taken, within the window the export chose.
    if (next_ >= taken_ + ahead_ || rendering_ >= maxRenderingThreads) return false;
    return reserved_ == 0 || reserved_ + costs_[next_].rendering <= budget_;
}

void RenderQueue::startWhatFits() {
    // Queued under the mutex, so tasks are queued in the files' order whichever thread queues them.
    while (admissible()) {
        const std::size_t index = next_++;
        reserved_ += costs_[index].rendering;
        ++rendering_;
        tasks_.run([this, index] { renderOne(index); });
    }
}

void RenderQueue::renderOne(std::size_t index) {
    Slot result;
    try {
        result.file = render_(index, poll_);
    } catch (...) {
        result.failure = std::current_exception();
    }
    result.done = true;
    std::lock_guard lock(mutex_);
    --rendering_;
    reserved_ -= costs_[index].rendering - costs_[index].rendered;
    slots_[index] = std::move(result);
    startWhatFits();
    changed_.notify_all();
}

RenderedFile RenderQueue::take(std::size_t index) {
    std::unique_lock lock(mutex_);
    // The consumer is done with the previous file: its memory may go to the next render.
    for (; taken_ < index; ++taken_) reserved_ -= costs_[taken_].rendered;
    startWhatFits();
    while (!slots_[index].done) {
        // Helps while it waits: the oldest queued task is the earliest file not yet started,
        // this one whenever no thread has taken it up.
        lock.unlock();
        const bool helped = tasks_.runOne();
        lock.lock();
        if (!helped) changed_.wait(lock, [this, index] { return slots_[index].done; });
    }
    Slot slot = std::move(slots_[index]);
    slots_[index] = {};
    if (slot.failure) std::rethrow_exception(slot.failure);
    return std::move(*slot.file);
}

}  // namespace quorvane::Exporter
