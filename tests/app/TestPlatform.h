#pragma once

// A platform for tests of the application model: background tasks and main-thread posts wait in
// queues until the test runs them, one at a time, so that every state in between can be checked.
// Choosers stay open until the test answers them; reveals and image loads are recorded. The clock
// stands still unless the test moves it; a task posted for later joins the main queue once the test
// moves the clock with advance() past its time.

#include "app/Platform.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace quorvane::test {

// What the test platform decodes from an image file: a file that starts with the PNG signature.
struct TestImage : Image {
    explicit TestImage(std::filesystem::path from) : file(std::move(from)) {}
    std::filesystem::path file;
};

class TestPlatform : public Platform {
public:
    void chooseFolder(const FolderChoice& choice, Chosen done) override {
        requests.push_back(choice);
        open_.push_back(std::move(done));
    }
    void chooseNewFile(const FileChoice& choice, Chosen done) override {
        fileRequests.push_back(choice);
        open_.push_back(std::move(done));
    }
    void runInBackground(std::function<void()> task) override { background_.push_back(std::move(task)); }
    void postToMain(std::function<void()> task) override {
        main_.push_back(std::move(task));
        if (onPost) onPost();
    }
    void postToMainAfter(std::chrono::milliseconds delay, std::function<void()> task) override {
        later_.push_back({clock + delay, std::move(task)});
    }
    std::shared_ptr<const Image> loadImage(const std::filesystem::path& file) override {
        loaded.push_back(file);
        std::ifstream in(file, std::ios::binary);
        std::string head(8, '\0');
        if (!in.read(head.data(), 8) || head != "\x89PNG\r\n\x1a\n") return nullptr;
        return std::make_shared<TestImage>(file);
    }
    void reveal(const std::filesystem::path& folder, std::function<void()> notShown) override {
        reveals.push_back(folder);
        notShown_.push_back(std::move(notShown));
    }
    std::chrono::steady_clock::time_point now() override { return clock; }
    // Tells the model that the oldest reveal still pending reached no file manager.
    void failReveal() {
        ASSERT_FALSE(notShown_.empty()) << "no reveal is pending";
        std::function<void()> notShown = std::move(notShown_.front());
        notShown_.pop_front();
        notShown();
    }

    std::size_t openChoosers() const { return open_.size(); }
    std::size_t backgroundTasks() const { return background_.size(); }
    std::size_t mainTasks() const { return main_.size(); }
    // The tasks posted for later whose time has not come.
    std::size_t laterTasks() const { return later_.size(); }

    // Moves the clock on, and queues every task posted for later whose time has come by then on the
    // main thread, earliest first (those of the same time in posting order).
    void advance(std::chrono::steady_clock::duration by) {
        clock += by;
        std::stable_sort(later_.begin(), later_.end(), [](const Later& a, const Later& b) { return a.at < b.at; });
        while (!later_.empty() && later_.front().at <= clock) {
            main_.push_back(std::move(later_.front().task));
            later_.pop_front();
        }
    }

    // Answers the chooser opened first among those still open: a folder, or none for dismissed.
    void answer(std::optional<std::filesystem::path> folder) {
        ASSERT_FALSE(open_.empty()) << "no chooser is open";
        Chosen done = std::move(open_.front());
        open_.pop_front();
        done(std::move(folder));
    }
    // Runs the oldest background task to its end; what it posts waits in the main queue.
    void runBackground() { runOldest(background_, "background"); }
    // Runs the oldest task posted to the main thread.
    void runMain() { runOldest(main_, "main-thread"); }
    // Runs main-thread tasks until none is left.
    void drainMain() {
        while (!main_.empty()) runMain();
    }
    // Runs everything, background tasks and posts alike, until both queues are empty.
    void settle() {
        while (!background_.empty() || !main_.empty()) {
            if (!background_.empty()) runBackground();
            drainMain();
        }
    }

    // Every chooser requested, in order.
    std::vector<FolderChoice> requests;
    // Every new-file chooser requested, in order; they are answered as folder choosers are.
    std::vector<FileChoice> fileRequests;
    // Every folder revealed, in order.
    std::vector<std::filesystem::path> reveals;
    // Every image file asked for, in order.
    std::vector<std::filesystem::path> loaded;
    // Called after each post, on the posting side: lets a test act while a worker is running.
    std::function<void()> onPost;
    // What now() answers.
    std::chrono::steady_clock::time_point clock;

private:
    struct Later {
        std::chrono::steady_clock::time_point at;
        std::function<void()> task;
    };

    static void runOldest(std::deque<std::function<void()>>& queue, const char* which) {
        ASSERT_FALSE(queue.empty()) << "no " << which << " task is queued";
        std::function<void()> task = std::move(queue.front());
        queue.pop_front();
        task();
    }

    std::deque<Chosen> open_;
    std::deque<std::function<void()>> background_;
    std::deque<std::function<void()>> main_;
    std::deque<Later> later_;
    std::deque<std::function<void()>> notShown_;
};

}  // namespace quorvane::test
