#include "reading/ExpansionReader.h"

#include "core/Digest.h"
#include "core/Failure.h"
#include "core/Files.h"
#include "core/WorkerPool.h"
#include "reading/ProgramCode.h"
#include "reading/Unicode.h"
#include "reading/XMLReader.h"

#include <fmt/format.h>

#include <algorithm>
#include <atomic>
#include <deque>
#include <exception>
#include <system_error>
#include <utility>

namespace quorvane {

namespace fs = std::filesystem;

namespace {

constexpr const char* descriptionName = "Expansion.xml";
// Program numbers must fit the four hexadecimal digits of a program code.
constexpr std::size_t maxPrograms = 65535;

// The notes every program starts with: what the classic samplers never reproduce.
const char* const standardNotes[] = {
    "Effects, warp/time-stretch, gain, pan, filters, envelopes, LFO, modulation and automation are omitted. "
    "Mixer: 100, pan: centre.",
    "Full sample audio is retained; slice end is treated as inclusive and capped at the WAV length.",
    "Physical pads are preserved; MIDI uses the classic MPC pad mapping. Sequences are not converted.",
    "Hardware loading and playback have not been verified.",
};

// The extension of a path lower-cased, without its dot ("XPM" gives "xpm").
std::string extension(const fs::path& path) {
    std::string text = path.extension().string();
    if (!text.empty()) text.erase(0, 1);
    for (char& c : text) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return text;
}

bool present(const fs::path& path) {
    std::error_code error;
    return fs::exists(path, error);
}

// The folder that holds the expansion: `chosen` itself when it has the description file,
// otherwise its single subfolder that has one. Several such subfolders are refused.
fs::path findRoot(const fs::path& chosen) {
    if (present(chosen / descriptionName)) return chosen;
    std::vector<fs::path> candidates;
    for (const fs::directory_entry& entry : fs::directory_iterator(chosen)) {
        if (isHidden(entry.path())) continue;
        if (present(entry.path() / descriptionName)) candidates.push_back(entry.path());
    }
    require(candidates.size() <= 1, severalExpansions);
    return candidates.empty() ? chosen : candidates.front();
}

// A program file of the listing, with the key it is sorted by.
struct Listed {
    fs::path url;
    std::string key;
};

// Programs read ahead of their digests, at most, and the most bytes of them kept for a re-read:
// program files may be tens of megabytes each.
constexpr std::size_t maxProgramsAhead = 16;
constexpr std::size_t maxBytesAhead = 64 << 20;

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

// The size of the largest program file its reader takes.
std::uint64_t largestReadable(const fs::path& url) {
    return extension(url) == "xpm" ? XMLReader::maxDocumentBytes : ExpansionReader::maxXtdBytes - 1;
}

// Refuses a program file by its size alone, with its reader's message.
void requireReadableSize(const fs::path& url, std::uint64_t size) {
    if (extension(url) == "xpm") {
        XMLReader::requireSize(size);
    } else {
        ExpansionReader::requireXtdSize(size);
    }
}

// The digest of one WAV file, taken on a pool thread. The scanning thread reads `hash` and `error`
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

// What a scan with helper threads keeps while digests are under way. Destroying it stops the
// running digests and waits for them, so no task outlives the scan, whether it returns or throws.
struct ExpansionReader::Hashing {
    // A program read, waiting for the digests of the WAV files it read first.
    struct Ahead {
        fs::path url;
        int number = 0;
        std::uint64_t size = 0;
        Bytes bytes;
        Program program;
        std::vector<fs::path> fresh;
    };

    explicit Hashing(WorkerPool& pool) : threads(pool.threads()), tasks(pool) {}
    ~Hashing() {
        for (const auto& [url, job] : jobs) job->stop = true;
        tasks.discard();
    }

    // Queued digests beyond this, the scanning thread takes one on itself.
    std::size_t queueLimit() const { return 2 * std::size_t{threads}; }
    bool ready(const Ahead& program) const {
        return std::all_of(program.fresh.begin(), program.fresh.end(),
                           [&](const fs::path& url) { return jobs.at(url)->done.load(std::memory_order_acquire); });
    }

    const unsigned threads;
    // While re-reading, digests are taken in turn as without helpers.
    bool inTurn = false;
    std::map<fs::path, std::shared_ptr<HashJob>> jobs;
    // The WAV files the program being read has read first.
    std::vector<fs::path> fresh;
    std::deque<Ahead> ahead;
    // Last, so that it is destroyed first: it waits for the running digests.
    TaskGroup tasks;
};

ExpansionReader::ExpansionReader(Cancelled cancelQuery)
    : ExpansionReader(std::move(cancelQuery), WorkerPool::shared()) {}

ExpansionReader::ExpansionReader(Cancelled cancelQuery, WorkerPool& pool)
    : cancel(std::move(cancelQuery)),
      digestWave([](const fs::path& url, const Cancelled& stop) { return digestFile(url, stop); }),
      pool_(&pool) {}

ExpansionReader::~ExpansionReader() = default;
ExpansionReader::ExpansionReader(ExpansionReader&&) noexcept = default;
ExpansionReader& ExpansionReader::operator=(ExpansionReader&&) noexcept = default;

Wave ExpansionReader::remember(Wave wave) {
    if (!hashing_ || hashing_->inTurn) {
        wave.sourceHash = digestWave(wave.url, digestStop(cancel, {}));
        cache.emplace(wave.url, wave);
        return wave;
    }
    Hashing& hashing = *hashing_;
    auto job = std::make_shared<HashJob>(wave.url);
    hashing.jobs[wave.url] = job;
    hashing.fresh.push_back(wave.url);
    hashing.tasks.run([job, digestOf = digestWave, cancelQuery = cancel] {
        try {
            job->hash = digestOf(job->url, digestStop(cancelQuery, [&job] { return job->stop.load(); }));
        } catch (...) {
            job->error = std::current_exception();
        }
        job->done.store(true, std::memory_order_release);
    });
    // Past a few queued digests the scanning thread hashes too: the queue stays short, so a
    // cancelled or finished scan never waits for more than a few files.
    if (hashing.tasks.queued() > hashing.queueLimit()) hashing.tasks.runOne();
    cache.emplace(wave.url, wave);
    return wave;
}

void ExpansionReader::check() const {
    if (cancel && cancel()) throw Failure("Cancelled.");
}

bool ExpansionReader::inside(const fs::path& path, const fs::path& root) {
    if (root != rootAsGiven_ || rootResolved_.empty()) {
        rootAsGiven_ = root;
        rootResolved_ = resolveSymlinks(root);
    }
    return isBelow(resolveSymlinks(path), rootResolved_);
}

bool ExpansionReader::indexed(const fs::path& url, const fs::path& root) const {
    if (root != indexedRoot_) return false;
    const auto found = byName.find(unicode::fileKey(url.filename().string()));
    return found != byName.end() && std::find(found->second.begin(), found->second.end(), url) != found->second.end();
}

void ExpansionReader::indexWaves(const fs::path& root) {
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
        if (extension(entry.path()) != "wav" || !entry.is_regular_file(error) || error) continue;
        // An entry met without following folder links lies inside the root unless it is a link
        // itself; a link counts only when its target stays inside.
        if (link && !inside(entry.path(), root)) continue;
        byName[unicode::fileKey(entry.path().filename().string())].push_back(entry.path());
    }
}

Expansion ExpansionReader::scan(const fs::path& chosen, const std::function<void(const std::string&)>& progress) {
    const fs::path root = findRoot(resolveSymlinks(chosen));
    Expansion expansion{.root = root, .title = root.filename().string()};

    // Title and cover; the description file and the cover must both stay inside the root.
    if (const fs::path description = root / descriptionName; present(description) && inside(description, root)) {
        // The size is checked before reading: a sparse file of gigabytes costs no disk.
        const FileReader file(description);
        XMLReader::requireSize(file.size());
        const auto document = XMLReader::read(file.readAll());
        expansion.title = document->value("title", expansion.title);
        if (const std::string image = document->value("img"); !image.empty()) {
            // Joined as text: an absolute stored path must not replace the root.
            const fs::path artwork = standardise(fs::path(root.string() + "/" + image));
            std::error_code error;
            if (inside(artwork, root) && fs::is_regular_file(artwork, error)) expansion.artwork = artwork;
        }
    }

    indexWaves(root);

    std::vector<Listed> listed;
    for (const fs::directory_entry& entry : fs::directory_iterator(root)) {
        if (isHidden(entry.path())) continue;
        const std::string kind = extension(entry.path());
        if (kind != "xpm" && kind != "xtd") continue;
        std::error_code error;
        if (!entry.is_regular_file(error) || error) continue;
        if (entry.is_symlink(error) && !inside(entry.path(), root)) continue;
        const std::string name = entry.path().filename().string();
        listed.push_back({entry.path(), unicode::composed(name)});
    }
    // By code point after canonical composition, so the same name typed decomposed sorts alike;
    // stable, so such names keep their listing order.
    std::stable_sort(listed.begin(), listed.end(), [](const Listed& a, const Listed& b) { return a.key < b.key; });

    require(!listed.empty(), "No XPM or XTD programs found. Choose the main expansion folder.");
    require(listed.size() <= maxPrograms, "Too many programs in one expansion.");

    // With helper threads the WAV digests are taken beside the reading; the Hashing state lives
    // for this scan only and is gone, its digests stopped and waited for, however the scan ends.
    struct Finish {
        std::unique_ptr<Hashing>& hashing;
        ~Finish() { hashing.reset(); }
    } finish{hashing_};
    if (pool_->threads() > 1) hashing_ = std::make_unique<Hashing>(*pool_);

    const int count = static_cast<int>(listed.size());
    for (int i = 0; i < count; ++i) {
        const fs::path& url = listed[static_cast<std::size_t>(i)].url;
        const int number = i + 1;
        check();
        if (progress) progress(fmt::format("Reading {} of {}: {}", number, count, url.stem().string()));
        // A file too large for its reader is not read at all: its size alone decides.
        const FileReader file(url);
        const std::uint64_t size = file.size();
        Bytes bytes = size <= largestReadable(url) ? file.readAll() : Bytes();
        if (!hashing_) {
            expansion.programs.push_back(readProgram(url, bytes, size, number, root));
            continue;
        }
        hashing_->fresh.clear();
        Program program = readProgram(url, bytes, size, number, root);
        hashing_->ahead.push_back(
            {url, number, size, std::move(bytes), std::move(program), std::move(hashing_->fresh)});
        settle(expansion, root, false);
    }
    if (hashing_) settle(expansion, root, true);
    return expansion;
}

Program ExpansionReader::readProgram(const fs::path& url, std::span<const std::uint8_t> bytes, std::uint64_t size,
                                     int number, const fs::path& root) {
    // A file refused by its size was not read, so there is nothing to take the digest of; such a
    // program carries its reader's error and is never exported.
    const bool whole = bytes.size() == size;
    Program program{
        .id = url.string(),
        .url = url,
        .sourceHash = whole ? digest(bytes) : std::string(),
        .name = url.stem().string(),
        .code = codes::provisional(number),
        .warnings = std::vector<std::string>(std::begin(standardNotes), std::end(standardNotes)),
    };
    try {
        if (!whole) requireReadableSize(url, size);
        if (extension(url) == "xpm") {
            xpm(bytes, program, root);
        } else {
            xtd(bytes, program, root);
        }
        require(!program.sounds.empty(), "No convertible samples remain. See missing samples in Details.");
    } catch (const std::exception& error) {
        program.error = messageOf(error);
    }
    program.code = codes::program(program.name, number);
    return program;
}

void ExpansionReader::settle(Expansion& expansion, const fs::path& root, bool all) {
    Hashing& hashing = *hashing_;
    for (;;) {
        // Commit the programs whose digests are in, in order.
        while (!hashing.ahead.empty() && hashing.ready(hashing.ahead.front())) {
            Hashing::Ahead& front = hashing.ahead.front();
            const bool failed = std::any_of(front.fresh.begin(), front.fresh.end(), [&](const fs::path& url) {
                return hashing.jobs.at(url)->error != nullptr;
            });
            if (failed) {
                reread(expansion, root);
                return;
            }
            for (const fs::path& url : front.fresh) {
                const auto job = hashing.jobs.find(url);
                cache.at(url).sourceHash = job->second->hash;
                hashing.jobs.erase(job);
            }
            // Every sound's file was read by this program or an earlier one, all committed now.
            for (Sound& sound : front.program.sounds) {
                if (sound.wave.sourceHash.empty()) sound.wave.sourceHash = cache.at(sound.wave.url).sourceHash;
            }
            expansion.programs.push_back(std::move(front.program));
            hashing.ahead.pop_front();
        }
        if (hashing.ahead.empty()) return;
        std::size_t bytesAhead = 0;
        for (const Hashing::Ahead& ahead : hashing.ahead) bytesAhead += ahead.bytes.size();
        const bool full = hashing.ahead.size() >= maxProgramsAhead || bytesAhead >= maxBytesAhead;
        if (!all && !full && hashing.tasks.queued() <= hashing.queueLimit()) return;
        // Take a queued digest on, or wait until a running one ends.
        const std::size_t ended = hashing.tasks.finished();
        if (!hashing.tasks.runOne()) hashing.tasks.waitPast(ended);
    }
}

void ExpansionReader::reread(Expansion& expansion, const fs::path& root) {
    Hashing& hashing = *hashing_;
    // Forget what the programs read ahead found first: reading in turn would not have had it yet.
    for (const Hashing::Ahead& ahead : hashing.ahead) {
        for (const fs::path& url : ahead.fresh) {
            cache.erase(url);
            const auto job = hashing.jobs.find(url);
            job->second->stop = true;
            hashing.jobs.erase(job);
        }
    }
    std::deque<Hashing::Ahead> again = std::move(hashing.ahead);
    hashing.ahead.clear();
    hashing.inTurn = true;
    for (const Hashing::Ahead& ahead : again) {
        expansion.programs.push_back(readProgram(ahead.url, ahead.bytes, ahead.size, ahead.number, root));
    }
    hashing.inTurn = false;
}

}  // namespace quorvane
