#include "reading/ReadAhead.h"

#include "core/WorkerPool.h"
#include "reading/WavCatalogue.h"

#include <utility>

namespace quorvane {

namespace {

// Programs read ahead of their digests, at most, and the most bytes of them kept for a re-read:
// program files may be tens of megabytes each.
constexpr std::size_t maxProgramsAhead = 16;
constexpr std::size_t maxBytesAhead = 64 << 20;

}  // namespace

ReadAhead::ReadAhead(WavCatalogue& catalogue, WorkerPool& pool, Read read)
    : catalogue_(catalogue), pool_(pool), read_(std::move(read)), ahead_(pool.threads() > 1) {
    if (ahead_) catalogue_.hashAheadOn(pool_);
}

ReadAhead::~ReadAhead() {
    if (ahead_) catalogue_.hashInTurn();
}

void ReadAhead::add(ProgramFile file, std::vector<Program>& programs) {
    if (!ahead_) {
        programs.push_back(read_(file));
        return;
    }
    catalogue_.takeFresh();
    Program program = read_(file);
    waiting_.push_back({std::move(file), std::move(program), catalogue_.takeFresh()});
    settle(programs, false);
}

void ReadAhead::finish(std::vector<Program>& programs) {
    if (ahead_) settle(programs, true);
}

void ReadAhead::settle(std::vector<Program>& programs, bool all) {
    for (;;) {
        // Hand on the programs whose digests are in, in order.
        while (!waiting_.empty()) {
            Waiting& front = waiting_.front();
            const WavCatalogue::Digests digests = catalogue_.digests(front.fresh);
            if (digests == WavCatalogue::Digests::pending) break;
            if (digests == WavCatalogue::Digests::failed) {
                reread(programs);
                return;
            }
            catalogue_.keep(front.fresh);
            // Every sound's file was read by this program or an earlier one, all handed on now.
            for (Sound& sound : front.program.sounds) {
                if (sound.wave.sourceHash.empty())
                    sound.wave.sourceHash = catalogue_.cached(sound.wave.url)->sourceHash;
            }
            programs.push_back(std::move(front.program));
            waiting_.pop_front();
        }
        if (waiting_.empty()) return;
        std::size_t bytesAhead = 0;
        for (const Waiting& waiting : waiting_) bytesAhead += waiting.file.bytes.size();
        const bool full = waiting_.size() >= maxProgramsAhead || bytesAhead >= maxBytesAhead;
        if (!all && !full && !catalogue_.hashingBehind()) return;
        catalogue_.helpHashing();
    }
}

void ReadAhead::reread(std::vector<Program>& programs) {
    // Forget what the programs read ahead found first: reading in turn would not have had it yet.
    for (const Waiting& waiting : waiting_) catalogue_.forget(waiting.fresh);
    std::deque<Waiting> again = std::exchange(waiting_, {});
    catalogue_.hashInTurn();
    for (const Waiting& waiting : again) programs.push_back(read_(waiting.file));
    catalogue_.hashAheadOn(pool_);
}

}  // namespace quorvane
