#pragma once

#include "core/Options.h"
#include "core/Records.h"

#include <filesystem>
#include <string>
#include <vector>

// The pad sheet as both front ends save it: the one writer of the sheet library, into a new file.
namespace quorvane::Convert {

// Writes the pad sheet of `rows` (planned for `options`, those exported or ticked, in list order)
// to `file`, all or nothing and never replacing a file: Failure(`taken`) when the name is taken.
// `title` is the expansion's. Other failures are the writer's or the platform's, unchanged.
void savePadSheet(const std::filesystem::path& file, const std::vector<Planned>& rows, const std::string& title,
                  const Options& options, const std::string& taken);

// The name offered for an expansion's sheet: "{title} Pad Sheet.pdf", with the characters a file
// name cannot hold replaced.
std::string padSheetName(const std::string& title);

// "Saved the pad sheet “{file name}”."
std::string padSheetSaved(const std::filesystem::path& file);

}  // namespace quorvane::Convert
