#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

namespace quorvane {

// The application resource "name.extension", or none when it is not installed. Resources sit in
// "../share/quorvane" from the executable's folder unless a folder was set with setResourceFolder.
std::optional<std::filesystem::path> resource(std::string_view name, std::string_view extension);

// Makes resource() look in `folder` from now on (tests use a folder of their own).
void setResourceFolder(const std::filesystem::path& folder);

}  // namespace quorvane
