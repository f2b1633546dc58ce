#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>

namespace quorvane::Convert {

// Writes `bytes` as the new file `file` all or nothing: into a hidden file beside it first, which
// then takes the name without replacing anything there (renameat2 with RENAME_NOREPLACE; where a
// file system refuses that, a hard link; where it has none, an empty file of our own made with
// O_EXCL and renamed over). A failure leaves neither file. Throws Failure(`taken`) when the name is
// taken, and for any other error std::filesystem::filesystem_error for `file` ("Cannot write file").
void writeWhole(const std::filesystem::path& file, std::span<const std::uint8_t> bytes, const std::string& taken);

}  // namespace quorvane::Convert
