#pragma once

#include <QApplication>

#include <filesystem>
#include <optional>

namespace quorvane {

// What the command line asks for: an exit code when the program is done already (--help,
// --version, a usage error), otherwise the folder to scan at launch, if any.
struct Launch {
    std::optional<int> exitCode;
    std::optional<std::filesystem::path> folder;
};

// Names the application (settings, desktop entry, icon), completes the icon theme, and reads the
// command line: `quorvane [FOLDER]`, `--help`, `--version`.
Launch startup(QApplication& application);

// The application's identity without the command line, for tests.
void nameApplication();

}  // namespace quorvane
