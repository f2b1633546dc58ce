#pragma once

#include "core/Options.h"

#include <QStringList>

#include <filesystem>

class QWidget;

namespace quorvane {

// What the application keeps between launches, in the user's settings: the target options, the
// last expansions opened and the window's place.

// The options saved last; a value that is missing or not one the options know keeps its default.
Options rememberedOptions();
void rememberOptions(const Options& options);

// The expansions opened last, newest first, at most eight; folders that no longer exist are left
// out (and forgotten).
QStringList recentExpansions();
// Puts `folder` first in the recent list.
void rememberExpansion(const std::filesystem::path& folder);

// Restores the window's saved size and the place of its frame (title bar and borders included),
// and maximises it again if it was; false when none was saved. Call it before the window is shown.
bool restoreWindow(QWidget* window);
// Saves the size of the window's content and where its frame's top-left corner is, as the window
// manager placed it; a maximised window keeps the size and place it had before.
void rememberWindow(const QWidget* window);

}  // namespace quorvane
