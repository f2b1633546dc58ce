#pragma once

#include "core/Cancellation.h"
#include "core/Records.h"
#include "reading/WavCatalogue.h"

#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace quorvane {

class WorkerPool;

// The scan's message when the chosen folder holds no description file but several subfolders that
// do: the person must pick one of them.
inline const std::string severalExpansions = "Choose one expansion folder inside this folder.";

// The expansion folders directly inside `folder`: its subfolders that hold a description file,
// hidden ones left out, in name order. Passes on the file system's error when `folder` cannot be
// listed.
std::vector<std::filesystem::path> expansionFolders(const std::filesystem::path& folder);

// What an expansion folder shows of itself before it is read: its title and cover, as a scan
// reads them, and how many program files it holds. Throws as a scan does when the folder or its
// description cannot be read.
struct ExpansionGlance {
    std::filesystem::path root;
    std::string title;
    std::optional<std::filesystem::path> artwork;
    std::size_t programs = 0;
};
ExpansionGlance glance(const std::filesystem::path& folder);

// Where a scan stands: the program being read, from 1, of how many, and the status text
// "Reading {number} of {count}: {stem}".
struct ScanStep {
    int number = 0;
    int count = 0;
    std::string text;
};

// Reads one expansion folder into an Expansion. One reader per scan: its WAV catalogue never
// outlives it. Programs, WAV headers and everything the program readers decide run on the scanning
// thread, which alone asks `cancel`, apart from digests of large files; the digests of the WAV
// files are taken by the pool's other threads meanwhile, and the result is the same, field for
// field and in order, whatever the pool's size. A digest asks `cancel` once per 4 MiB hashed, from
// whichever thread takes it, so the query must be safe to call from several threads.
class ExpansionReader {
public:
    // A reader on the application's shared pool.
    explicit ExpansionReader(Cancelled cancelQuery);
    // A reader on `pool`, which must outlive it, taking WAV digests with `digester` (the file's
    // SHA-256 when none is given). A pool of one thread reads and hashes every file in turn on the
    // scanning thread.
    ExpansionReader(Cancelled cancelQuery, WorkerPool& pool, WavCatalogue::Digester digester = {});

    // The programs a scan has just finished, in order, each exactly as the expansion will hold it.
    using ProgramsRead = std::function<void(std::span<const Program>)>;

    // Settles the expansion's main folder below `root`, reads its title and cover, indexes its WAV
    // files and reads every program. `progress` gets the step before each program; `read`, when
    // given, gets the programs as they are finished, every one once and in order, while the scan
    // goes on. Throws Failure, or passes on the file system's own error.
    Expansion scan(const std::filesystem::path& root, const std::function<void(const ScanStep&)>& progress,
                   const ProgramsRead& read = {});

    // Throws Failure("Cancelled.") when the cancel query answers true.
    void check() const;

    // The WAV files the scan indexed and read.
    const WavCatalogue& catalogue() const { return catalogue_; }

private:
    Cancelled cancel_;
    WorkerPool* pool_;
    WavCatalogue catalogue_;
};

}  // namespace quorvane
