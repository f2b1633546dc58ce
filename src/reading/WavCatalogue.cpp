#include "reading/WavCatalogue.h"

#include "core/Digest.h"
#include "core/Failure.h"
#include "core/Files.h"
#include "core/WorkerPool.h"
#include "reading/Unicode.h"
#include "reading/Wave.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <system_error>
#include <utility>

namespace quorvane {

namespace fs = std::filesystem;

namespace {

// True when the extension is ".wav" in any ASCII case.
bool hasWavExtension(const fs::path& path) {
    const std::string text = path.extension().string();
    const auto same = [](char a, char b) { return (a >= 'A' && a <= 'Z' ? static_cast<char>(a - 'A' + 'a') : a) == b; };
    return text.size() == 4 && std::equal(text.begin(), text.end(), ".wav", same);
}

// Blocks a digest hashes between two questions to the user's cancel query (4 MiB): small files are
// hashed without asking, while a huge one (a sparse file costs no disk) can still be stopped.
constexpr int digestBlocksPerCancelPoll = 16;

// The stop question of one digest: `stopped`, or, every few megabytes, the user's `cancel`.
Cancelled digestStop(const Cancelled& cancel, std::function<bool()> stopped) {
    return [cancel, stopped = std::move(stopped), blocks = 0]() mutable {
        if (stopped && stopped()) return true;
        return ++blocks % digestBlocksPerCancelPoll == 0 && cancel && cancel();
    };
}

// The digest of one WAV file, taken on a pool thread. The owning thread reads `hash` and `error`
// only after it has seen `done`.
struct HashJob {
    explicit HashJob(fs::path path) : url(std::move(path)) {}
    const fs::path url;
    std::atomic<bool> stop{false};
    std::atomic<bool> done{false};
    std::string hash;
    std::exception_ptr error;
};

}  // namespace

// The digests taken ahead. Destroying it stops the running digests and waits for them, so no task
// outlives the catalogue's wish for it.
struct WavCatalogue::Ahead {
    explicit Ahead(WorkerPool& pool) : threads(pool.threads()), tasks(pool) {}
    ~Ahead() {
        for (const auto& [url, job] : jobs) job->stop = true;
        tasks.discard();
    }
    Ahead(const Ahead&) = delete;
    Ahead& operator=(const Ahead&) = delete;

    // Queued digests beyond this, the owning thread takes one on itself.
    std::size_t queueLimit() const { return 2 * std::size_t{threads}; }

    const unsigned threads;
    std::map<fs::path, std::shared_ptr<HashJob>> jobs;
    // The files read since the last takeFresh().
    std::vector<fs::path> fresh;
    // Last, so that it is destroyed first: it waits for the running digests.
    TaskGroup tasks;
};

WavCatalogue::WavCatalogue(Cancelled cancel, Digester digester)
    : cancel_(std::move(cancel)),
      digester_(digester ? std::move(digester)
                         : Digester([](const fs::path& url, const Cancelled& stop) { return digestFile(url, stop); })) {
}

WavCatalogue::~WavCatalogue() = default;
WavCatalogue::WavCatalogue(WavCatalogue&&) noexcept = default;
WavCatalogue& WavCatalogue::operator=(WavCatalogue&&) noexcept = default;

void WavCatalogue::check() const { checkCancelled(cancel_); }

bool WavCatalogue::inside(const fs::path& path, const fs::path& root) {
    if (root != rootAsGiven_ || rootResolved_.empty()) {
        rootAsGiven_ = root;
        rootResolved_ = resolveSymlinks(root);
    }
    return isBelow(resolveSymlinks(path), rootResolved_);
}

bool WavCatalogue::indexed(const fs::path& url, const fs::path& root) const {
    if (root != indexedRoot_) return false;
    const auto found = byName_.find(unicode::fileKey(url.filename().string()));
    return found != byName_.end() && std::find(found->second.begin(), found->second.end(), url) != found->second.end();
}

void WavCatalogue::index(const fs::path& root) {
    std::error_code error;
    std::vector<fs::directory_iterator> folders;
    folders.emplace_back(root, error);
    if (error) throw Failure("Cannot read folder.");
    indexedRoot_ = root;
    const fs::directory_iterator end;
    // Depth first, each folder's entries in listing order, a subfolder's content right after it.
    while (!folders.empty()) {
        fs::directory_iterator& folder = folders.back();
        if (folder == end) {
            folders.pop_back();
            continue;
        }
        const fs::directory_entry entry = *folder;
        folder.increment(error);
        // The rest of a folder that stops listing is left out, as are unreadable subfolders.
        if (error) folder = end;
        if (isHidden(entry.path())) continue;
        check();
        const bool link = entry.is_symlink(error);
        if (error) continue;
        if (!link && entry.is_directory(error)) {
            fs::directory_iterator sub(entry.path(), error);
            if (!error) folders.push_back(std::move(sub));
            continue;
        }
        if (!hasWavExtension(entry.path()) || !entry.is_regular_file(error) || error) continue;
        // An entry met without following folder links lies inside the root unless it is a link
        // itself; a link counts only when its target stays inside.
        if (link && !inside(entry.path(), root)) continue;
        byName_[unicode::fileKey(entry.path().filename().string())].push_back(entry.path());
    }
}

Wave WavCatalogue::wave(const fs::path& url) {
    if (const auto cached = cache_.find(url); cached != cache_.end()) return cached->second;
    Wave wave = parseWave(url, cancel_);
    if (!ahead_) {
        wave.sourceHash = digester_(wave.url, digestStop(cancel_, {}));
        cache_.emplace(wave.url, wave);
        return wave;
    }
    Ahead& ahead = *ahead_;
    auto job = std::make_shared<HashJob>(wave.url);
    ahead.jobs[wave.url] = job;
    ahead.fresh.push_back(wave.url);
    ahead.tasks.run([job, digestOf = digester_, cancelQuery = cancel_] {
        try {
            job->hash = digestOf(job->url, digestStop(cancelQuery, [&job] { return job->stop.load(); }));
        } catch (...) {
            job->error = std::current_exception();
        }
        job->done.store(true, std::memory_order_release);
    });
    // Past a few queued digests the owning thread hashes too: the queue stays short, so a
    // cancelled or finished scan never waits for more than a few files.
    if (ahead.tasks.queued() > ahead.queueLimit()) ahead.tasks.runOne();
    cache_.emplace(wave.url, wave);
    return wave;
}

const Wave* WavCatalogue::cached(const fs::path& url) const {
    const auto found = cache_.find(url);
    return found == cache_.end() ? nullptr : &found->second;
}

void WavCatalogue::hashAheadOn(WorkerPool& pool) { ahead_ = std::make_unique<Ahead>(pool); }

void WavCatalogue::hashInTurn() { ahead_.reset(); }

std::vector<fs::path> WavCatalogue::takeFresh() {
    return ahead_ ? std::exchange(ahead_->fresh, {}) : std::vector<fs::path>();
}

WavCatalogue::Digests WavCatalogue::digests(const std::vector<fs::path>& urls) const {
    const auto& jobs = ahead_->jobs;
    const bool done = std::all_of(urls.begin(), urls.end(), [&](const fs::path& url) {
        return jobs.at(url)->done.load(std::memory_order_acquire);
    });
    if (!done) return Digests::pending;
    const bool failed =
        std::any_of(urls.begin(), urls.end(), [&](const fs::path& url) { return jobs.at(url)->error != nullptr; });
    return failed ? Digests::failed : Digests::ready;
}

void WavCatalogue::keep(const std::vector<fs::path>& urls) {
    for (const fs::path& url : urls) {
        const auto job = ahead_->jobs.find(url);
        cache_.at(url).sourceHash = job->second->hash;
        ahead_->jobs.erase(job);
    }
}

void WavCatalogue::forget(const std::vector<fs::path>& urls) {
    for (const fs::path& url : urls) {
        cache_.erase(url);
        const auto job = ahead_->jobs.find(url);
        job->second->stop = true;
        ahead_->jobs.erase(job);
    }
}

bool WavCatalogue::hashingBehind() const { return ahead_->tasks.queued() > ahead_->queueLimit(); }

void WavCatalogue::helpHashing() {
    const std::size_t ended = ahead_->tasks.finished();
    if (!ahead_->tasks.runOne()) ahead_->tasks.waitPast(ended);
}

}  // namespace quorvane
