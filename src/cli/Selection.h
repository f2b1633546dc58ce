#pragma once

#include "core/Records.h"

#include <string>
#include <vector>

namespace quorvane::Cli {

// The programs an export writes, in row order. Without names: every row that planned without an
// error, as the window selects them after a scan (possibly none; the export driver then refuses
// with its own message). With names: the rows matched by any name, where a name matches a
// program's name or its file name with or without the extension. Throws UsageError naming
// --program when a name matches no program, and Failure("{name}: {error}") when a matched
// program cannot be converted with these options: a named program is never dropped silently.
std::vector<Planned> select(const std::vector<Planned>& rows, const std::vector<std::string>& names);

}  // namespace quorvane::Cli
