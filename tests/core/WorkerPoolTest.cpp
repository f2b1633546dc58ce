#include "core/Failure.h"
#include "core/WorkerPool.h"
#include "support/Support.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <set>
#include <thread>
#include <vector>

namespace quorvane {
namespace {

TEST(WorkerPool, forEachRunsEveryIndexOnceOnAsManyThreadsAsTheSize) {
    for (const unsigned size : {0u, 1u, 2u, 4u}) {
        WorkerPool pool(size);
        EXPECT_EQ(pool.threads(), std::max(size, 1u));
        for (const std::size_t count : {std::size_t{0}, std::size_t{1}, std::size_t{3}, std::size_t{500}}) {
            SCOPED_TRACE(testing::Message() << "size " << size << " count " << count);
            std::vector<std::atomic<int>> runs(count);
            std::mutex mutex;
            std::set<std::thread::id> threads;
            pool.forEach(count, [&](std::size_t i) {
                ++runs[i];
                // Long enough for every thread to join in.
                std::this_thread::sleep_for(std::chrono::microseconds(50));
                std::lock_guard lock(mutex);
                threads.insert(std::this_thread::get_id());
            });
            for (std::size_t i = 0; i < count; ++i) EXPECT_EQ(runs[i], 1) << i;
            EXPECT_LE(threads.size(), pool.threads());
            // A pool of one thread is the caller alone.
            if (pool.threads() == 1 && count > 0) {
                EXPECT_EQ(threads, std::set{std::this_thread::get_id()});
            }
        }
    }
}

TEST(WorkerPool, forEachRethrowsTheFirstFailureAfterEveryStartedCallEnded) {
    WorkerPool pool(3);
    std::atomic<int> running{0}, calls{0};
    EXPECT_FAILURE(pool.forEach(1000,
                                [&](std::size_t i) {
                                    ++running;
                                    ++calls;
                                    std::this_thread::sleep_for(std::chrono::microseconds(20));
                                    --running;
                                    if (i == 10) throw Failure("Broken.");
                                }),
                   "Broken.");
    EXPECT_EQ(running, 0);
    // The others stop taking new indexes once a call failed.
    EXPECT_LT(calls, 1000);
}

TEST(WorkerPool, aDestroyedGroupDropsItsQueuedTasksAndWaitsForTheRunningOnes) {
    WorkerPool pool(2);
    std::atomic<bool> release{false};
    std::atomic<int> started{0}, ended{0};
    std::thread releaser;
    {
        TaskGroup group(pool);
        for (int i = 0; i < 10; ++i) {
            group.run([&] {
                ++started;
                while (!release) std::this_thread::yield();
                ++ended;
            });
        }
        while (started == 0) std::this_thread::yield();
        EXPECT_EQ(group.queued(), 9u);
        releaser = std::thread([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            release = true;
        });
        group.discard();
        EXPECT_EQ(group.queued(), 0u);
    }
    releaser.join();
    // The group's destructor returned only after the running task ended; none of the dropped ran.
    EXPECT_EQ(started, 1);
    EXPECT_EQ(ended, 1);
}

TEST(WorkerPool, aHelpingCallerRunsQueuedTasksInOrder) {
    WorkerPool pool(1);
    TaskGroup group(pool);
    std::vector<int> order;
    for (int i = 0; i < 4; ++i) group.run([&order, i] { order.push_back(i); });
    // A pool of one thread has nothing running of its own: the tasks wait for the caller.
    EXPECT_EQ(group.queued(), 4u);
    EXPECT_TRUE(group.runOne());
    EXPECT_EQ(group.finished(), 1u);
    group.run([] { throw Failure("Late."); });
    EXPECT_FAILURE(group.wait(), "Late.");
    EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3}));
    EXPECT_FALSE(group.runOne());
    group.waitPast(100);  // returns at once: nothing is queued or running
}

}  // namespace
}  // namespace quorvane
