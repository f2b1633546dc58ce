#pragma once

#include "core/Bytes.h"
#include "core/Records.h"

#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <vector>

namespace quorvane {

class WavCatalogue;
class WorkerPool;

// One program file of a scan as read from disk.
struct ProgramFile {
    std::filesystem::path url;
    // The 1-based place in the scan's sorted list.
    int number = 0;
    // The file's size when it was opened.
    std::uint64_t size = 0;
    // The whole file, or nothing when its size alone refuses it.
    Bytes bytes;
};

// Hands a scan's programs on in order while the digests of the WAV files they read are taken on the
// pool's other threads: a program waits until the digests of the files it read first are in. When
// one of those digests fails, the programs still waiting are read again with digests taken in turn,
// so the failure lands where reading and hashing in turn would have put it. On a pool of one thread
// every program is read and handed on at once.
class ReadAhead {
public:
    // Reads one program file into its record; the record carries the program's failures.
    using Read = std::function<Program(const ProgramFile&)>;

    // `catalogue` and `pool` must outlive the ReadAhead; `read` reads through `catalogue`.
    ReadAhead(WavCatalogue& catalogue, WorkerPool& pool, Read read);
    // Stops the digests still under way and waits for them, however the scan ends.
    ~ReadAhead();
    ReadAhead(const ReadAhead&) = delete;
    ReadAhead& operator=(const ReadAhead&) = delete;

    // Reads `file`, then appends to `programs` the programs read so far whose digests are in.
    // Waits for digests only to bound what is kept ahead: a few programs and their bytes.
    void add(ProgramFile file, std::vector<Program>& programs);
    // Appends every program still waiting, once its digests are in.
    void finish(std::vector<Program>& programs);

private:
    // A program read, waiting for the digests of the WAV files it read first.
    struct Waiting {
        ProgramFile file;
        Program program;
        std::vector<std::filesystem::path> fresh;
    };

    // Moves the programs whose digests are in to `programs`, in order. With `all`, waits for every
    // one; otherwise returns as soon as reading on keeps the pool busy.
    void settle(std::vector<Program>& programs, bool all);
    // Reads the waiting programs again, hashing in turn, after a digest of one of them failed.
    void reread(std::vector<Program>& programs);

    WavCatalogue& catalogue_;
    WorkerPool& pool_;
    Read read_;
    bool ahead_;
    std::deque<Waiting> waiting_;
};

}  // namespace quorvane
