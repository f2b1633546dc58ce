// The scan over a platform with real threads: a worker thread for the background task and a main
// loop that runs posted tasks and timers, on the steady clock. It runs under ThreadSanitizer, which
// sees the worker add the rows it read while the main thread takes them.

#include "app/AppModel.h"
#include "convert/Run.h"
#include "convert/Steps.h"
#include "support/Kit.h"
#include "support/Support.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace quorvane {
namespace {

namespace fs = std::filesystem;
using test::TempDir;
namespace fixture = test::kit;
using Clock = std::chrono::steady_clock;

// Background tasks each on a thread of their own; tasks for the main thread wait until run() runs
// them on the test's thread, those for later until their time has come as well.
class ThreadedPlatform : public Platform {
public:
    ~ThreadedPlatform() override {
        for (std::thread& worker : workers_) worker.join();
    }

    void chooseFolder(const FolderChoice&, Chosen) override { ADD_FAILURE() << "no chooser in this test"; }
    void chooseNewFile(const FileChoice&, Chosen) override { ADD_FAILURE() << "no chooser in this test"; }
    void runInBackground(std::function<void()> task) override { workers_.emplace_back(std::move(task)); }
    void postToMain(std::function<void()> task) override {
        if (beforePost) beforePost();
        postAt(Clock::now(), std::move(task));
    }
    void postToMainAfter(std::chrono::milliseconds delay, std::function<void()> task) override {
        postAt(Clock::now() + delay, std::move(task));
    }
    std::shared_ptr<const Image> loadImage(const fs::path&) override { return nullptr; }
    void reveal(const fs::path&, std::function<void()>) override {}

    // Runs the tasks whose time has come, in order, until `done` answers true after one of them or
    // `limit` has passed. Whether `done` came true.
    bool run(const std::function<bool()>& done, std::chrono::milliseconds limit) {
        const auto end = Clock::now() + limit;
        std::unique_lock lock(mutex_);
        while (true) {
            const auto due = std::min_element(queue_.begin(), queue_.end(),
                                              [](const Posted& a, const Posted& b) { return a.at < b.at; });
            const auto now = Clock::now();
            if (due != queue_.end() && due->at <= now) {
                std::function<void()> task = std::move(due->task);
                queue_.erase(due);
                lock.unlock();
                task();
                if (done()) return true;
                lock.lock();
                continue;
            }
            if (now >= end) return false;
            wake_.wait_until(lock, due != queue_.end() ? std::min(due->at, end) : end);
        }
    }

    // Called on the posting thread before each post: lets a test hold the worker up.
    std::function<void()> beforePost;

private:
    struct Posted {
        Clock::time_point at;
        std::function<void()> task;
    };

    void postAt(Clock::time_point at, std::function<void()> task) {
        {
            const std::lock_guard lock(mutex_);
            // Of those due at once, the earlier posted runs first: a stable minimum.
            queue_.push_back({at, std::move(task)});
        }
        wake_.notify_one();
    }

    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<Posted> queue_;
    std::vector<std::thread> workers_;
};

// A scan held for a while on one program after a quick run of others shows those meanwhile, as
// batches that only add rows in program order, and ends with the rows of the whole plan.
TEST(ThreadedScan, showsTheRowsReadWhileHeldAndEndsWithThePlan) {
    TempDir temp;
    const fs::path root = temp / "Many";
    constexpr int count = 120;
    test::writeFile(root / "Expansion.xml", "<expansion><title>Many</title></expansion>");
    fixture::writeBytes(root / "Samples" / "kick.wav", fixture::silentWav(441));
    for (int i = 1; i <= count; ++i) {
        const std::string name = fmt::format("P{:03}", i);
        test::writeFile(root / (name + ".xpm"), fixture::program(name, fixture::pad(1, "kick")));
    }
    const std::vector<Planned> expected = Convert::planAll(Convert::read(root, {}, {}).programs, Options{});

    ThreadedPlatform platform;
    // The worker posts one status before each program and a batch now and then: by its 21st post it
    // has read a quick run of fewer than forty, and it is held there as on a slow program.
    std::atomic<int> posts = 0;
    std::atomic<Clock::rep> heldFrom = 0, heldUntil = 0;
    platform.beforePost = [&] {
        if (++posts != 21) return;
        heldFrom = Clock::now().time_since_epoch().count();
        std::this_thread::sleep_for(std::chrono::seconds(1));
        heldUntil = Clock::now().time_since_epoch().count();
    };
    AppModel model(platform);
    bool shownWhileHeld = false, inOrder = true;
    model.observe([&](Property property) {
        if (property != Property::rows || model.expansion()) return;
        inOrder = inOrder && model.rows().size() <= expected.size() &&
                  std::equal(model.rows().begin(), model.rows().end(), expected.begin());
        const Clock::rep now = Clock::now().time_since_epoch().count(), from = heldFrom, until = heldUntil;
        if (!model.rows().empty() && from != 0 && now >= from && (until == 0 || now <= until)) shownWhileHeld = true;
    });
    model.scan(root);
    ASSERT_TRUE(platform.run([&] { return !model.busy() && model.expansion(); }, std::chrono::seconds(60)));
    EXPECT_TRUE(inOrder) << "rows only join in program order";
    EXPECT_TRUE(shownWhileHeld) << "no rows while the worker was held";
    EXPECT_EQ(model.rows(), expected);
    EXPECT_EQ(model.fits().size(), expected.size());
}

}  // namespace
}  // namespace quorvane
