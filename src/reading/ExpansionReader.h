#pragma once

#include "core/Bytes.h"
#include "core/Cancellation.h"
#include "core/Records.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace quorvane {

class WorkerPool;

// The scan's message when the chosen folder holds no description file but several subfolders that
// do: the person must pick one of them.
inline const std::string severalExpansions = "Choose one expansion folder inside this folder.";

// Reads one expansion folder into an Expansion. One reader per scan: its caches never outlive it.
// Programs, WAV headers and everything the readers decide run on the scanning thread, which alone
// asks `cancel`, apart from digests of large files; the digests of the WAV files are taken by the
// pool's other threads meanwhile, and the result is the same, field for field and in order,
// whatever the pool's size. A digest asks `cancel` once per 4 MiB hashed, from whichever thread
// takes it, so the query must be safe to call from several threads.
class ExpansionReader {
public:
    // A reader on the application's shared pool.
    explicit ExpansionReader(Cancelled cancelQuery);
    // A reader on `pool`, which must outlive it. A pool of one thread reads and hashes every file
    // in turn on the scanning thread.
    ExpansionReader(Cancelled cancelQuery, WorkerPool& pool);
    ~ExpansionReader();
    // Movable between scans, not copyable.
    ExpansionReader(ExpansionReader&&) noexcept;
    ExpansionReader& operator=(ExpansionReader&&) noexcept;

    // Settles the expansion's main folder below `root`, reads its title and cover, indexes its WAV
    // files and reads every program. `progress` gets "Reading {n} of {N}: {stem}" before each
    // program. Throws Failure, or passes on the file system's own error.
    Expansion scan(const std::filesystem::path& root, const std::function<void(const std::string&)>& progress);

    // Throws Failure("Cancelled.") when the cancel query answers true.
    void check() const;

    // The WAV file at `url` validated and described; cached for the rest of the scan. Throws
    // Failure with the reader's message, or passes on the file system's error.
    Wave wave(const std::filesystem::path& url);

    // Resolves a program's sample (its name and stored path) to one WAV inside `root`, preferring
    // the stored path, then a unique file of that name, then the one in `near`. Throws Failure
    // ("Missing WAV: …", "Ambiguous sample: …" or the WAV reader's message).
    Wave sample(const std::string& name, const std::string& file, const std::filesystem::path& near,
                const std::filesystem::path& root);

    // The program readers: fill `program` (name, sounds, missing, warnings) from the whole file.
    // They throw Failure; the scanner turns a throw into the program's error.
    void xpm(std::span<const std::uint8_t> bytes, Program& program, const std::filesystem::path& root);
    void xtd(std::span<const std::uint8_t> bytes, Program& program, const std::filesystem::path& root);

    // XTD files of this size or more are refused before they are read.
    static constexpr std::uint64_t maxXtdBytes = 0x2000000;
    // Throws Failure("XTD is too large.") for an XTD file of `bytes` bytes that is refused.
    static void requireXtdSize(std::uint64_t bytes);

    // Parsed WAV descriptions by the path they were read from.
    std::map<std::filesystem::path, Wave> cache;
    // Every WAV file inside the root by its lower-cased file name, in folder-walk order.
    std::map<std::string, std::vector<std::filesystem::path>> byName;
    // The cancel query: true means the user has asked to stop.
    Cancelled cancel;
    // Takes the digest of a WAV file; `stop` answers true once the scan no longer needs it. Called
    // on the pool's threads during a scan. Tests replace it to make hashing fail.
    std::function<std::string(const std::filesystem::path&, const Cancelled&)> digestWave;

private:
    struct Hashing;

    // Reads one program file's bytes into its record; the program's failures become its error.
    // `size` is the file's size; `bytes` is empty when the file was refused by its size unread.
    Program readProgram(const std::filesystem::path& url, std::span<const std::uint8_t> bytes, std::uint64_t size,
                        int number, const std::filesystem::path& root);
    // Caches a WAV description just parsed and returns it. Its digest is taken here, or, during a
    // scan with helper threads, queued and joined to the programs when they are committed.
    Wave remember(Wave wave);
    // Moves the programs read ahead into `expansion` in order, once their digests are in. With
    // `all`, waits for every one; otherwise returns as soon as reading on keeps the pool busy.
    void settle(Expansion& expansion, const std::filesystem::path& root, bool all);
    // A digest of a program read ahead failed: reads those programs again, hashing in turn, so that
    // the failure lands where reading and hashing in turn would have put it.
    void reread(Expansion& expansion, const std::filesystem::path& root);

    // True when `path`, symbolic links resolved, lies strictly below `root` with its links
    // resolved. The resolved root is kept, as every containment check of a scan uses the same one.
    bool inside(const std::filesystem::path& path, const std::filesystem::path& root);
    // Fills byName from one walk of the tree below `root` that skips hidden entries and does not
    // follow folder links. Throws Failure("Cannot read folder.") when the walk cannot start.
    void indexWaves(const std::filesystem::path& root);

    // True when the walk of `root` indexed exactly this path, which is then a file inside it.
    bool indexed(const std::filesystem::path& url, const std::filesystem::path& root) const;

    std::filesystem::path indexedRoot_;
    std::filesystem::path rootAsGiven_;
    std::filesystem::path rootResolved_;

    WorkerPool* pool_;
    // The digests under way during a scan with helper threads; none otherwise.
    std::unique_ptr<Hashing> hashing_;
};

}  // namespace quorvane
