#include "export/RenderQueue.h"

#include <utility>

namespace quorvane::Exporter {

RenderQueue::RenderQueue(std::vector<RenderCost> costs, Render render, Cancelled cancelled, unsigned threads,
                         std::int64_t budgetBytes)
    : costs_(std::move(costs)),
      render_(std::move(render)),
      cancelled_(std::move(cancelled)),
      budget_(budgetBytes),
      slots_(costs_.size()) {
    for (unsigned t = 0; t < threads; ++t) workers_.emplace_back([this] { work(); });
}

RenderQueue::~RenderQueue() {
    {
        std::lock_guard lock(mutex_);
        stop_ = true;
    }
    changed_.notify_all();
    for (std::thread& worker : workers_) worker.join();
}

bool RenderQueue::admissible() const {
    if (next_ >= costs_.size()) return false;
    // Never more files ahead of the consumer than there are workers: one finished file waiting
    // per worker is all the saving thread can use.
    if (next_ > taken_ + workers_.size()) return false;
    return reserved_ == 0 || reserved_ + costs_[next_].rendering <= budget_;
}

void RenderQueue::work() {
    const Cancelled cancelled = [this] { return stop_.load() || (cancelled_ && cancelled_()); };
    std::unique_lock lock(mutex_);
    for (;;) {
        changed_.wait(lock, [this] { return stop_ || admissible(); });
        if (stop_) return;
        const std::size_t index = next_++;
        reserved_ += costs_[index].rendering;
        lock.unlock();
        Slot result;
        try {
            result.file = render_(index, cancelled);
        } catch (...) {
            result.failure = std::current_exception();
        }
        result.done = true;
        lock.lock();
        reserved_ -= costs_[index].rendering - costs_[index].rendered;
        slots_[index] = std::move(result);
        changed_.notify_all();
    }
}

RenderedFile RenderQueue::take(std::size_t index) {
    if (workers_.empty()) return render_(index, cancelled_);
    std::unique_lock lock(mutex_);
    // The consumer is done with the previous file: its memory may go to the next render.
    for (; taken_ < index; ++taken_) reserved_ -= costs_[taken_].rendered;
    changed_.notify_all();
    changed_.wait(lock, [this, index] { return slots_[index].done; });
    Slot slot = std::move(slots_[index]);
    slots_[index] = {};
    if (slot.failure) std::rethrow_exception(slot.failure);
    return std::move(*slot.file);
}

}  // namespace quorvane::Exporter
