#pragma once

#include <filesystem>
#include <optional>

namespace quorvane {

// What the command line asks for: an exit code when the program is done already (--help,
// --version, a usage error), otherwise the folder to scan at launch, if any.
struct Launch {
    std::optional<int> exitCode;
    std::optional<std::filesystem::path> folder;
};

// Reads the command line, `quorvane [FOLDER]`, `--help`, `--version`, before any application
// object exists, so that help and version print without a display. Messages go to stdout (help,
// version) or stderr (usage errors, exit code 2).
Launch readCommandLine(int argc, char** argv);

// Names the application (settings, desktop entry, window icon) and completes the icon theme.
// Needs the application object.
void nameApplication();

}  // namespace quorvane
