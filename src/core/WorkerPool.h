#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace quorvane {

// A fixed set of threads that share long work with the thread that asks for it. A pool of n threads
// starts n - 1 of its own: the caller, which waits for the work anyway, is the n-th and runs queued
// tasks while it waits. A pool of one thread starts none, and every task runs on the caller.
// The threads end when the pool is destroyed; tasks are submitted through a TaskGroup.
class WorkerPool {
public:
    // `threads` below 1 counts as 1.
    explicit WorkerPool(unsigned threads = defaultThreads());
    ~WorkerPool();
    WorkerPool(const WorkerPool&) = delete;
    WorkerPool& operator=(const WorkerPool&) = delete;

    // The number of threads that work on a task group's tasks, the waiting caller included.
    unsigned threads() const { return threads_; }

    // The hardware threads this process may run on, at least 1.
    static unsigned defaultThreads();
    // The pool of defaultThreads() threads that the application shares, created on first use.
    static WorkerPool& shared();

    // Runs body(0) … body(count - 1), each once, spread over the pool's threads and the caller, and
    // returns when all have ended. The first exception a call throws is rethrown here, after every
    // call started has ended. Not to be called from a task of the same pool.
    void forEach(std::size_t count, const std::function<void(std::size_t)>& body);

private:
    friend class TaskGroup;
    struct Group;

    // Queues one turn for a task of `group`.
    void post(const std::shared_ptr<Group>& group);
    void work();

    unsigned threads_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::shared_ptr<Group>> turns_;
    bool stopping_ = false;
    std::vector<std::thread> workers_;
};

// The tasks of one piece of work on a pool. Tasks start in the order submitted, on a pool thread or
// on the caller while it helps. Destroying the group drops the tasks not yet started and waits for
// the running ones, so no task outlives what it refers to.
class TaskGroup {
public:
    explicit TaskGroup(WorkerPool& pool);
    ~TaskGroup();
    TaskGroup(const TaskGroup&) = delete;
    TaskGroup& operator=(const TaskGroup&) = delete;

    // Queues a task. An exception it throws is kept and rethrown by wait().
    void run(std::function<void()> task);
    // Runs the oldest task not yet started on the calling thread; false when there is none.
    bool runOne();
    // Tasks submitted and not yet started.
    std::size_t queued() const;
    // Tasks that have ended so far; with waitPast, a caller waits for progress without missing any.
    std::size_t finished() const;
    // Blocks until more than `count` tasks have ended, or none is queued or running any more.
    void waitPast(std::size_t count);
    // Runs the queued tasks on the caller, waits for the running ones, then rethrows the first
    // exception a task threw.
    void wait();
    // Drops the tasks not yet started.
    void discard();

private:
    WorkerPool& pool_;
    std::shared_ptr<WorkerPool::Group> group_;
};

}  // namespace quorvane
