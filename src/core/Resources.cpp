#include "core/Resources.h"

#include <mutex>
#include <string>
#include <system_error>

namespace quorvane {

namespace fs = std::filesystem;

namespace {

std::mutex folderMutex;
std::optional<fs::path> chosenFolder;

// Programs live in bin/ and their resources in share/quorvane/ beside it, both in the build tree
// and wherever the programs are installed, so a relocated tree keeps finding them.
fs::path defaultFolder() {
    std::error_code error;
    const fs::path executable = fs::read_symlink("/proc/self/exe", error);
    if (error) return fs::path("../share/quorvane");
    return executable.parent_path().parent_path() / "share" / "quorvane";
}

}  // namespace

std::optional<fs::path> resource(std::string_view name, std::string_view extension) {
    fs::path folder;
    {
        std::lock_guard lock(folderMutex);
        folder = chosenFolder ? *chosenFolder : defaultFolder();
    }
    fs::path path = folder / (std::string(name) + "." + std::string(extension));
    std::error_code error;
    if (!fs::is_regular_file(path, error)) return std::nullopt;
    return path;
}

void setResourceFolder(const fs::path& folder) {
    std::lock_guard lock(folderMutex);
    chosenFolder = folder;
}

}  // namespace quorvane
