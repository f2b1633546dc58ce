#include "core/Failure.h"

#include "core/Visible.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <filesystem>
#include <new>
#include <stdexcept>
#include <string_view>

namespace quorvane {

namespace fs = std::filesystem;

namespace {

// What the failed step was doing, told by the words the file functions put before the system's
// reason ("Cannot create file", "cannot create directory", "directory iterator cannot open
// directory"): reading unless one of these says otherwise.
std::string_view verbOf(std::string_view step) {
    constexpr std::array<std::pair<std::string_view, std::string_view>, 5> verbs{{
        {"creat", "create"},
        {"writ", "write"},
        {"remov", "remove"},
        {"renam", "move"},
        {"copy", "copy"},
    }};
    std::string lower(step);
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    for (const auto& [word, verb] : verbs) {
        if (lower.find(word) != std::string::npos) return verb;
    }
    return "read";
}

// The words a file function put before the reason in a filesystem_error's what(): the library
// writes "filesystem error: {step}: {reason} [{path}]".
std::string_view stepOf(const fs::filesystem_error& error) {
    std::string_view text = error.what();
    constexpr std::string_view decoration = "filesystem error: ";
    if (text.starts_with(decoration)) text.remove_prefix(decoration.size());
    const std::string reason = ": " + error.code().message();
    return text.substr(0, text.find(reason));
}

}  // namespace

bool outOfResources(const std::exception& error) {
    // A request beyond what the vector or string can hold is memory running out as well.
    if (dynamic_cast<const std::bad_alloc*>(&error) != nullptr ||
        dynamic_cast<const std::length_error*>(&error) != nullptr) {
        return true;
    }
    // Without a file, "Resource temporarily unavailable" is the system refusing another thread.
    const auto* system = dynamic_cast<const std::system_error*>(&error);
    return system != nullptr && dynamic_cast<const fs::filesystem_error*>(&error) == nullptr &&
           (system->code() == std::errc::resource_unavailable_try_again ||
            system->code() == std::errc::not_enough_memory);
}

std::string describe(const std::error_code& code) {
    // A drive pulled out while a FUSE driver serves it answers with network words.
    if (code == std::errc::not_connected || code == std::errc::connection_aborted ||
        code == std::errc::no_such_device) {
        return "The drive was disconnected";
    }
    std::string text = code.message();
    if (text.empty()) text = "Unknown error " + std::to_string(code.value());
    // The description reads as a sentence of its own once a full stop follows.
    if (text.back() == '.') text.pop_back();
    return text;
}

std::string describe(const std::system_error& error) {
    // Readers refuse FIFOs and devices with "Invalid argument", which says nothing to a person.
    if (const auto* file = dynamic_cast<const fs::filesystem_error*>(&error);
        file != nullptr && error.code() == std::errc::invalid_argument && !file->path1().empty()) {
        std::error_code unknown;
        const fs::file_status status = fs::status(file->path1(), unknown);
        if (!unknown && fs::exists(status) && !fs::is_regular_file(status) && !fs::is_directory(status)) {
            return "Not a regular file";
        }
    }
    return describe(error.code());
}

std::string messageOf(const std::exception& error) {
    if (const auto* failure = dynamic_cast<const Failure*>(&error)) return failure->message;
    if (outOfResources(error)) return "Not enough memory.";
    if (const auto* file = dynamic_cast<const fs::filesystem_error*>(&error)) {
        const fs::path& path = file->path1();
        // The file's own name: the folders above it are the expansion's or the ones the person chose.
        const std::string name = path.has_filename() ? path.filename().string() : path.string();
        if (!name.empty()) {
            return "Cannot " + std::string(verbOf(stepOf(*file))) + " \u201C" + visible(name) +
                   "\u201D: " + describe(*file) + ".";
        }
    }
    if (const auto* system = dynamic_cast<const std::system_error*>(&error)) return describe(*system) + ".";
    return error.what();
}

}  // namespace quorvane
