#pragma once

#include "export/Exporter.h"
#include "export/FileLayer.h"

#include <filesystem>
#include <optional>
#include <vector>

namespace quorvane::Exporter {

// How an export runs, beyond what the user chose.
struct Settings {
    // Every file-system call of the export goes through this layer.
    FileLayer* files = &systemFiles();
    // Worker threads that render sample files ahead of the saving thread; none when absent means
    // the automatic choice (both cores). 0 renders on the calling thread, one file after the
    // other, so that every cancellation poll happens in a fixed order.
    std::optional<unsigned> renderThreads;
};

// exportPrograms with explicit settings; the six-argument form uses the defaults.
std::filesystem::path exportPrograms(const std::vector<Planned>& planned, const Expansion& expansion,
                                     const Options& options, const std::filesystem::path& parent,
                                     const Cancelled& cancelled, const Progress& progress, const Settings& settings);

}  // namespace quorvane::Exporter
