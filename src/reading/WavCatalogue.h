#pragma once

#include "core/Cancellation.h"
#include "core/Records.h"
#include "reading/Samples.h"

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace quorvane {

class WorkerPool;

// The WAV files of one expansion: every file below its root by name, each file read validated and
// described once, and the digests of those files. One catalogue per scan, so nothing it caches
// outlives the files as they were when the scan started. Everything but the digests taken ahead
// runs on the thread that owns the catalogue.
class WavCatalogue final : public Samples {
public:
    // Takes the digest of the WAV file at `url`; `stop` answers true once the digest is no longer
    // needed. Throws what reading the file throws.
    using Digester = std::function<std::string(const std::filesystem::path& url, const Cancelled& stop)>;
    // Lower-cased file names (extension included) → every indexed file of that name, in walk order.
    using Index = std::map<std::string, std::vector<std::filesystem::path>>;

    // A catalogue whose readers ask `cancel`, and whose digests are taken by `digester` (the
    // file's SHA-256 when none is given). `cancel` must be safe to call from several threads: a
    // digest asks it once per 4 MiB hashed, from whichever thread takes it.
    explicit WavCatalogue(Cancelled cancel, Digester digester = {});
    ~WavCatalogue();
    // Movable, not copyable.
    WavCatalogue(WavCatalogue&&) noexcept;
    WavCatalogue& operator=(WavCatalogue&&) noexcept;

    // Indexes every WAV file inside `root` in one walk that skips hidden entries and follows no
    // folder links; a file link counts only when its target stays inside. Throws
    // Failure("Cannot read folder.") when the walk cannot start, Failure("Cancelled.") when asked.
    void index(const std::filesystem::path& root);
    const Index& byName() const { return byName_; }

    Wave sample(const std::string& name, const std::string& file, const std::filesystem::path& near,
                const std::filesystem::path& root) override;
    void check() const override;

    // The WAV file at `url` validated and described, with its digest unless that is being taken
    // ahead; a second call answers from the cache without touching the file or asking to stop.
    // Failures are not cached. Throws Failure with the WAV reader's message, or passes on the file
    // system's error.
    Wave wave(const std::filesystem::path& url);
    // The cached description of `url`, or nullptr when it was not read (or failed).
    const Wave* cached(const std::filesystem::path& url) const;
    // How many WAV files are cached.
    std::size_t size() const { return cache_.size(); }

    // From now on the digest of each WAV file read is taken on the other threads of `pool`, which
    // must outlive it, and its description waits without one until keep() takes it in.
    void hashAheadOn(WorkerPool& pool);
    // Stops the digests under way and waits for them; digests are taken in turn again.
    void hashInTurn();

    // What the digests of a set of files read ahead have come to.
    enum class Digests { pending, failed, ready };
    // The files read since the last call whose digests are taken ahead, in the order read.
    std::vector<std::filesystem::path> takeFresh();
    Digests digests(const std::vector<std::filesystem::path>& urls) const;
    // Takes the digests of `urls`, all ready, into their cached descriptions.
    void keep(const std::vector<std::filesystem::path>& urls);
    // Drops `urls` from the cache and stops their digests, as if they had never been read.
    void forget(const std::vector<std::filesystem::path>& urls);
    // True when more digests wait to start than the pool's threads will soon take on.
    bool hashingBehind() const;
    // Takes a waiting digest on the calling thread, or waits until a running one ends.
    void helpHashing();

private:
    struct Ahead;

    // True when `path`, links resolved, lies strictly below `root`, links resolved. The resolved
    // root is kept, as every check of a scan uses the same root.
    bool inside(const std::filesystem::path& path, const std::filesystem::path& root);
    // True when the walk of `root` indexed exactly this path, which is then a file inside it.
    bool indexed(const std::filesystem::path& url, const std::filesystem::path& root) const;

    Cancelled cancel_;
    Digester digester_;
    Index byName_;
    std::map<std::filesystem::path, Wave> cache_;
    std::filesystem::path indexedRoot_;
    std::filesystem::path rootAsGiven_;
    std::filesystem::path rootResolved_;
    // The digests taken ahead; none while digests are taken in turn.
    std::unique_ptr<Ahead> ahead_;
};

}  // namespace quorvane
