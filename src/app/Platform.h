#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace quorvane {

// A decoded image owned by the platform layer; the model only keeps it and hands it to the views.
class Image {
public:
    virtual ~Image() = default;
};

// What a folder chooser asks of the user.
struct FolderChoice {
    // Which chooser this is: each remembers the folder last used for its own purpose.
    enum class Purpose { expansion, output };

    Purpose purpose = Purpose::expansion;
    std::string title;
    std::string message;
    bool canCreateFolders = false;
    std::string confirmLabel;  // empty: the platform's own label

    bool operator==(const FolderChoice&) const = default;
};

// What a chooser for a new file asks of the user: where to save it, under which name.
struct FileChoice {
    std::string title;
    std::string suggestedName;  // "Deep House Pad Sheet.pdf"
    std::string filterName;     // "PDF documents"
    std::string extension;      // "pdf": the filter, and added to a name typed without it

    bool operator==(const FileChoice&) const = default;
};

// The desktop services the application model needs. The model calls every member on the main
// thread, except postToMain, postToMainAfter and now, which its background tasks also call from the
// worker. The platform
// outlives the model and every task it was given. An implementation for tests queues the tasks so
// that a test runs them one by one.
class Platform {
public:
    using Chosen = std::function<void(std::optional<std::filesystem::path>)>;

    virtual ~Platform() = default;

    // Shows a chooser for exactly one folder, modal to the window (the window takes no input while
    // it is open), and returns at once without waiting for it. Later, on the main thread, `done`
    // receives the chosen folder, or none when the user dismissed the chooser.
    virtual void chooseFolder(const FolderChoice& choice, Chosen done) = 0;
    // Shows a chooser for the name of a new file, modal to the window, and returns at once. Later,
    // on the main thread, `done` receives the chosen path, or none when the user dismissed it. The
    // chooser does not offer to replace a file: the model refuses an existing one itself.
    virtual void chooseNewFile(const FileChoice& choice, Chosen done) = 0;
    // Runs `task` on a worker thread.
    virtual void runInBackground(std::function<void()> task) = 0;
    // Runs `task` later on the main thread; tasks run in the order they were posted. Safe to call
    // from any thread.
    virtual void postToMain(std::function<void()> task) = 0;
    // Runs `task` on the main thread once `delay` has passed, never earlier; tasks posted meanwhile
    // may run before or after it. Safe to call from any thread.
    virtual void postToMainAfter(std::chrono::milliseconds delay, std::function<void()> task) = 0;
    // The image stored in `file`, or null when the file is not a readable image.
    virtual std::shared_ptr<const Image> loadImage(const std::filesystem::path& file) = 0;
    // Opens the file browser with `folder` selected. When nothing can show it, `notShown` runs
    // later on the main thread, so the model can tell the user where the folder is instead.
    virtual void reveal(const std::filesystem::path& folder, std::function<void()> notShown) = 0;
    // The time on a steady clock, which background tasks read to pace what they post. Safe to call
    // from any thread.
    virtual std::chrono::steady_clock::time_point now() { return std::chrono::steady_clock::now(); }
};

}  // namespace quorvane
