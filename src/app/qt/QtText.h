#pragma once

#include <QString>

#include <filesystem>
#include <string>
#include <string_view>

namespace quorvane {

// The one boundary between Qt's UTF-16 strings and the model's UTF-8 strings and paths. Paths
// keep their bytes: a file name that is not valid UTF-8 survives the round trip.
QString toQString(std::string_view text);
inline QString toQString(const std::string& text) { return toQString(std::string_view(text)); }
inline QString toQString(const char* text) { return toQString(std::string_view(text)); }
QString toQString(const std::filesystem::path& path);
std::string toStdString(const QString& text);
std::filesystem::path toPath(const QString& path);

}  // namespace quorvane
