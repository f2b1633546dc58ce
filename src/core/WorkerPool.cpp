#include "core/WorkerPool.h"

#include <sched.h>
#include <algorithm>
#include <atomic>
#include <utility>

namespace quorvane {

// The tasks of one TaskGroup. The pool's queue holds one turn per task submitted; a turn whose
// task was already run by a helping caller (or dropped) finds nothing and is skipped.
struct WorkerPool::Group {
    mutable std::mutex mutex;
    std::condition_variable changed;
    std::deque<std::function<void()>> tasks;
    std::size_t running = 0;
    std::size_t finished = 0;
    std::exception_ptr error;

    // Takes the oldest task and counts it as running; false when none is queued.
    bool take(std::function<void()>& task) {
        std::lock_guard lock(mutex);
        if (tasks.empty()) return false;
        task = std::move(tasks.front());
        tasks.pop_front();
        ++running;
        return true;
    }

    void execute(std::function<void()>& task) {
        std::exception_ptr thrown;
        try {
            task();
        } catch (...) {
            thrown = std::current_exception();
        }
        // Whatever the task holds is released before the group hears that it ended.
        task = nullptr;
        std::lock_guard lock(mutex);
        if (thrown && !error) error = thrown;
        // Dropped before the waiter can wake, so the exception is never freed behind its back.
        thrown = nullptr;
        --running;
        ++finished;
        changed.notify_all();
    }
};

WorkerPool::WorkerPool(unsigned threads) : threads_(std::max(threads, 1u)) {
    workers_.reserve(threads_ - 1);
    for (unsigned i = 1; i < threads_; ++i) workers_.emplace_back([this] { work(); });
}

WorkerPool::~WorkerPool() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    for (std::thread& worker : workers_) worker.join();
}

unsigned WorkerPool::defaultThreads() {
    // The processors this process may run on: a process confined to some cores (taskset, a
    // container's CPU set) gains nothing from more threads than those, only their memory.
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    if (::sched_getaffinity(0, sizeof allowed, &allowed) == 0 && CPU_COUNT(&allowed) > 0) {
        return static_cast<unsigned>(CPU_COUNT(&allowed));
    }
    return std::max(std::thread::hardware_concurrency(), 1u);
}

WorkerPool& WorkerPool::shared() {
    static WorkerPool pool;
    return pool;
}

void WorkerPool::post(const std::shared_ptr<Group>& group) {
    if (workers_.empty()) return;  // the caller runs everything while it waits
    {
        std::lock_guard lock(mutex_);
        turns_.push_back(group);
    }
    wake_.notify_one();
}

void WorkerPool::work() {
    for (;;) {
        std::shared_ptr<Group> group;
        {
            std::unique_lock lock(mutex_);
            wake_.wait(lock, [this] { return stopping_ || !turns_.empty(); });
            if (turns_.empty()) return;
            group = std::move(turns_.front());
            turns_.pop_front();
        }
        std::function<void()> task;
        if (group->take(task)) group->execute(task);
    }
}

void WorkerPool::forEach(std::size_t count, const std::function<void(std::size_t)>& body) {
    std::atomic<std::size_t> next{0};
    std::atomic<bool> failed{false};
    // Each runner takes the next index until none is left, so uneven calls even out.
    const auto runner = [&] {
        for (std::size_t i = next++; i < count && !failed; i = next++) {
            try {
                body(i);
            } catch (...) {
                failed = true;
                throw;
            }
        }
    };
    TaskGroup group(*this);
    const std::size_t helpers = std::min<std::size_t>(workers_.size(), count > 0 ? count - 1 : 0);
    for (std::size_t i = 0; i < helpers; ++i) group.run(runner);
    group.run(runner);
    group.wait();
}

TaskGroup::TaskGroup(WorkerPool& pool) : pool_(pool), group_(std::make_shared<WorkerPool::Group>()) {}

TaskGroup::~TaskGroup() {
    discard();
    std::unique_lock lock(group_->mutex);
    group_->changed.wait(lock, [this] { return group_->running == 0; });
}

void TaskGroup::run(std::function<void()> task) {
    {
        std::lock_guard lock(group_->mutex);
        group_->tasks.push_back(std::move(task));
    }
    pool_.post(group_);
}

bool TaskGroup::runOne() {
    std::function<void()> task;
    if (!group_->take(task)) return false;
    group_->execute(task);
    return true;
}

std::size_t TaskGroup::queued() const {
    std::lock_guard lock(group_->mutex);
    return group_->tasks.size();
}

std::size_t TaskGroup::finished() const {
    std::lock_guard lock(group_->mutex);
    return group_->finished;
}

void TaskGroup::waitPast(std::size_t count) {
    std::unique_lock lock(group_->mutex);
    group_->changed.wait(lock,
                         [&] { return group_->finished > count || (group_->tasks.empty() && group_->running == 0); });
}

void TaskGroup::wait() {
    while (runOne()) {
    }
    std::unique_lock lock(group_->mutex);
    group_->changed.wait(lock, [this] { return group_->running == 0; });
    if (group_->error) std::rethrow_exception(std::exchange(group_->error, nullptr));
}

void TaskGroup::discard() {
    std::lock_guard lock(group_->mutex);
    group_->tasks.clear();
}

}  // namespace quorvane
