// The render-ahead queue: files come out in order, failures surface at their own file, and the
// memory budget bounds how much is rendered at once.

#include "core/Failure.h"
#include "core/WorkerPool.h"
#include "export/RenderQueue.h"
#include "support/Support.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace quorvane {
namespace {

using Exporter::RenderCost;
using Exporter::RenderedFile;
using Exporter::RenderQueue;

TEST(RenderQueue, givesFilesInOrderWithinTheBudgetAndFailuresAtTheirOwnFile) {
    for (const unsigned threads : {1u, 2u, 3u}) {
        SCOPED_TRACE(threads);
        WorkerPool pool(threads);
        // Files 0–9 cost 40 while rendered and 10 after; file 4 is too large for any company.
        std::vector<RenderCost> costs(10, {40, 10});
        costs[4] = {500, 10};
        std::atomic<std::int64_t> inUse = 0;
        std::atomic<std::int64_t> most = 0;
        std::atomic<bool> largeAlone = false;
        RenderQueue queue(
            costs,
            [&](std::size_t index, const Cancelled&) {
                const std::int64_t now = inUse += costs[index].rendering;
                if (index == 4) largeAlone = now == 500;
                if (index != 4) most = std::max(most.load(), now);
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
                inUse -= costs[index].rendering;
                if (index == 7) throw Failure("file 7");
                return RenderedFile{Bytes{static_cast<std::uint8_t>(index)}, std::to_string(index)};
            },
            {}, pool, 60);
        for (std::size_t i = 0; i < 7; ++i) EXPECT_EQ(queue.take(i).bytes, Bytes{static_cast<std::uint8_t>(i)});
        EXPECT_FAILURE(queue.take(7), "file 7");
        // A second render of 40 beside one of 40 and the finished file of 10 would pass the budget
        // of 60; the large file ran with nothing beside it.
        EXPECT_EQ(most.load(), 40);
        EXPECT_TRUE(largeAlone.load());
    }
}

TEST(RenderQueue, rendersAheadWithinItsWindowWhileTheConsumerIsBusy) {
    WorkerPool pool(3);
    constexpr std::size_t files = 24;
    std::atomic<std::size_t> taken = 0;
    std::atomic<std::size_t> mostAhead = 0;
    RenderQueue queue(
        std::vector<RenderCost>(files, {1, 1}),
        [&](std::size_t index, const Cancelled&) {
            // Files started and not yet taken, this one included.
            const std::size_t ahead = index + 1 - taken.load();
            if (ahead > mostAhead.load()) mostAhead = ahead;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            return RenderedFile{Bytes{static_cast<std::uint8_t>(index)}, {}};
        },
        {}, pool, 1000, 2);
    for (std::size_t i = 0; i < files; ++i) {
        // A consumer slower than the renders, as one that waits for a slow drive.
        std::this_thread::sleep_for(std::chrono::milliseconds(4));
        EXPECT_EQ(queue.take(i).bytes, Bytes{static_cast<std::uint8_t>(i)});
        taken = i + 1;
    }
    // Two files per thread of the three: the pool went past one per thread, never past six.
    EXPECT_GT(mostAhead.load(), 3u);
    EXPECT_LE(mostAhead.load(), 6u);
}

// On a pool wider than the cap, the files rendered at once and the files ahead are counted as on
// a pool of as many threads as the cap: memory in flight must not grow with the cores.
TEST(RenderQueue, rendersNoMoreAtOnceOnManyCoresThanOnAFew) {
    WorkerPool pool(12);
    constexpr std::size_t files = 40;
    std::atomic<std::size_t> taken = 0, rendering = 0, mostRendering = 0, mostAhead = 0;
    RenderQueue queue(
        std::vector<RenderCost>(files, {1, 1}),
        [&](std::size_t index, const Cancelled&) {
            const std::size_t now = ++rendering;
            if (now > mostRendering.load()) mostRendering = now;
            const std::size_t ahead = index + 1 - taken.load();
            if (ahead > mostAhead.load()) mostAhead = ahead;
            std::this_thread::sleep_for(std::chrono::milliseconds(3));
            --rendering;
            return RenderedFile{Bytes{static_cast<std::uint8_t>(index)}, {}};
        },
        {}, pool, 1000, 2);
    for (std::size_t i = 0; i < files; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        EXPECT_EQ(queue.take(i).bytes, Bytes{static_cast<std::uint8_t>(i)});
        taken = i + 1;
    }
    EXPECT_GT(mostRendering.load(), 1u);
    EXPECT_LE(mostRendering.load(), RenderQueue::maxRenderingThreads);
    // Two files per thread of at most the capped threads, not of twelve.
    EXPECT_LE(mostAhead.load(), 2 * RenderQueue::maxRenderingThreads);
}

TEST(RenderQueue, stopsItsWorkersWhenDroppedMidway) {
    std::atomic<int> stoppedByPoll = 0;
    std::atomic<int> started = 0;
    WorkerPool pool(3);
    {
        RenderQueue queue(
            std::vector<RenderCost>(50, {1, 1}),
            [&](std::size_t, const Cancelled& cancelled) {
                ++started;
                for (int i = 0; i < 200000; ++i) {
                    if (cancelled()) {
                        ++stoppedByPoll;
                        throw Failure("Cancelled.");
                    }
                    std::this_thread::sleep_for(std::chrono::microseconds(50));
                }
                return RenderedFile{};
            },
            [] { return false; }, pool, 1000);
        while (started.load() < 2) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // Both of the pool's own threads were under way and were told to stop rather than finish their files.
    EXPECT_EQ(stoppedByPoll.load(), 2);
}

}  // namespace
}  // namespace quorvane
