#pragma once

#include "core/Cancellation.h"
#include "core/Options.h"
#include "core/Records.h"

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace quorvane::Exporter {

// Receives the export's progress on the exporting thread: a fraction from 0 to 1 and a status text.
using Progress = std::function<void(double fraction, const std::string& text)>;

// Writes the planned programs (in order) for `options` into one new folder inside `parent`, named
// after the expansion's title, together with the JSON and text reports, and returns that folder
// where it is when the call returns (inside `parent`, or where `parent` was renamed to meanwhile).
// All or nothing: everything is written into a hidden staging folder in `parent`, read back, and
// renamed to its final name only when every file is complete; on any failure or cancellation the
// staging folder is removed and `parent` is left as it was. Before and after the rename the folder
// must hold exactly the files written, each the very file read back: a file that another program
// removed, replaced or added, or a deleted `parent`, fails the export. Every file is flushed and read back
// from the medium, and the folder and `parent` are flushed, before the folder is returned. Throws
// Failure with the user's message; errors of the system in `parent` become sentences that name
// `parent` as given ("Cannot write the export in “…”: No space left on device."), while errors
// reading the sources pass on unchanged. (`export` itself is a C++ keyword.)
// `progress` is called on the calling thread only, in order. `cancelled` is polled on the calling
// thread and, while sample files are rendered ahead, on the worker pool's threads too, so it must
// be safe to call from several threads at once (a Cancellation's check() is). No rendering task
// is left running when the call returns or throws.
std::filesystem::path exportPrograms(const std::vector<Planned>& planned, const Expansion& expansion,
                                     const Options& options, const std::filesystem::path& parent,
                                     const Cancelled& cancelled, const Progress& progress);

}  // namespace quorvane::Exporter
