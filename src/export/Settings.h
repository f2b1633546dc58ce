#pragma once

#include "core/WorkerPool.h"
#include "export/Exporter.h"
#include "export/FileLayer.h"

#include <filesystem>
#include <vector>

namespace quorvane::Exporter {

// How an export runs, beyond what the user chose.
struct Settings {
    // Every file-system call of the export goes through this layer.
    FileLayer* files = &systemFiles();
    // The pool whose threads render sample files ahead of the saving thread, which helps while it
    // waits. A pool of one thread renders on the calling thread, one file after the other, so that
    // every cancellation poll happens in a fixed order.
    WorkerPool* pool = &WorkerPool::shared();
};

// exportPrograms with explicit settings; the six-argument form uses the defaults.
std::filesystem::path exportPrograms(const std::vector<Planned>& planned, const Expansion& expansion,
                                     const Options& options, const std::filesystem::path& parent,
                                     const Cancelled& cancelled, const Progress& progress, const Settings& settings);

}  // namespace quorvane::Exporter
