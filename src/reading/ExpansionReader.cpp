#include "reading/ExpansionReader.h"

#include "core/Digest.h"
#include "core/Failure.h"
#include "core/Files.h"
#include "core/WorkerPool.h"
#include "reading/ProgramCode.h"
#include "reading/ReadAhead.h"
#include "reading/Unicode.h"
#include "reading/XMLReader.h"
#include "reading/Xpm.h"
#include "reading/Xtd.h"

#include <fmt/format.h>

#include <algorithm>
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
    ("Effects, warp/time-stretch, gain, pan, filters, envelopes, LFO, modulation and automation are omitted. "
     "Mixer: 100, pan: centre."),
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
    const std::vector<fs::path> candidates = expansionFolders(chosen);
    require(candidates.size() <= 1, severalExpansions);
    return candidates.empty() ? chosen : candidates.front();
}

// A program file of the listing, with the key it is sorted by.
struct Listed {
    fs::path url;
    std::string key;
};

// Whether a path, its links resolved, lies inside the expansion's root.
using Inside = std::function<bool(const fs::path&)>;

// Reads the title and cover of `expansion` (its root set) from the description file; the file
// and the cover must both stay inside the root.
void describe(Expansion& expansion, const Inside& inside) {
    const fs::path& root = expansion.root;
    const fs::path description = root / descriptionName;
    if (!present(description) || !inside(description)) return;
    // The size is checked before reading: a sparse file of gigabytes costs no disk.
    const FileReader file(description);
    XMLReader::requireSize(file.size());
    const auto document = XMLReader::read(file.readAll());
    expansion.title = document->value("title", expansion.title);
    if (const std::string image = document->value("img"); !image.empty()) {
        // Joined as text: an absolute stored path must not replace the root.
        const fs::path artwork = standardise(fs::path(root.string() + "/" + image));
        std::error_code error;
        if (inside(artwork) && fs::is_regular_file(artwork, error)) expansion.artwork = artwork;
    }
}

// The program files of the root, in the order they are read.
std::vector<Listed> listPrograms(const fs::path& root, const Inside& inside) {
    std::vector<Listed> listed;
    for (const fs::directory_entry& entry : fs::directory_iterator(root)) {
        if (isHidden(entry.path())) continue;
        const std::string kind = extension(entry.path());
        if (kind != "xpm" && kind != "xtd") continue;
        std::error_code error;
        if (!entry.is_regular_file(error) || error) continue;
        if (entry.is_symlink(error) && !inside(entry.path())) continue;
        const std::string name = entry.path().filename().string();
        listed.push_back({entry.path(), unicode::composed(name)});
    }
    // By code point after canonical composition, so the same name typed decomposed sorts alike;
    // stable, so such names keep their listing order.
    std::stable_sort(listed.begin(), listed.end(), [](const Listed& a, const Listed& b) { return a.key < b.key; });
    return listed;
}

// The size of the largest program file its reader takes.
std::uint64_t largestReadable(const fs::path& url) {
    return extension(url) == "xpm" ? XMLReader::maxDocumentBytes : programs::maxXtdBytes - 1;
}

// Refuses a program file by its size alone, with its reader's message.
void requireReadableSize(const fs::path& url, std::uint64_t size) {
    if (extension(url) == "xpm") {
        XMLReader::requireSize(size);
    } else {
        programs::requireXtdSize(size);
    }
}

// Reads one program file's bytes into its record through `samples`; the program's failures become
// its error. A file refused by its size arrives unread.
Program readProgram(const ProgramFile& file, const fs::path& root, Samples& samples) {
    // A file refused by its size was not read, so there is nothing to take the digest of; such a
    // program carries its reader's error and is never exported.
    const bool whole = file.bytes.size() == file.size;
    Program program{
        .id = file.url.string(),
        .url = file.url,
        .sourceHash = whole ? digest(file.bytes) : std::string(),
        .name = file.url.stem().string(),
        .code = codes::provisional(file.number),
        .warnings = std::vector<std::string>(std::begin(standardNotes), std::end(standardNotes)),
    };
    try {
        if (!whole) requireReadableSize(file.url, file.size);
        if (extension(file.url) == "xpm") {
            programs::xpm(file.bytes, program, root, samples);
        } else {
            programs::xtd(file.bytes, program, root, samples);
        }
        require(!program.sounds.empty(), "No convertible samples remain. See missing samples in Details.");
    } catch (const std::exception& error) {
        program.error = messageOf(error);
    }
    program.code = codes::program(program.name, file.number);
    return program;
}

}  // namespace

std::vector<fs::path> expansionFolders(const fs::path& folder) {
    std::vector<fs::path> found;
    for (const fs::directory_entry& entry : fs::directory_iterator(folder)) {
        if (isHidden(entry.path())) continue;
        if (present(entry.path() / descriptionName)) found.push_back(entry.path());
    }
    std::sort(found.begin(), found.end(),
              [](const fs::path& a, const fs::path& b) { return a.filename().string() < b.filename().string(); });
    return found;
}

ExpansionGlance glance(const fs::path& folder) {
    const fs::path root = findRoot(resolveSymlinks(folder));
    Expansion expansion{.root = root, .title = root.filename().string()};
    const fs::path resolvedRoot = resolveSymlinks(root);
    const Inside inside = [&](const fs::path& path) { return isBelow(resolveSymlinks(path), resolvedRoot); };
    describe(expansion, inside);
    return {.root = root,
            .title = expansion.title,
            .artwork = expansion.artwork,
            .programs = listPrograms(root, inside).size()};
}

ExpansionReader::ExpansionReader(Cancelled cancelQuery)
    : ExpansionReader(std::move(cancelQuery), WorkerPool::shared()) {}

ExpansionReader::ExpansionReader(Cancelled cancelQuery, WorkerPool& pool, WavCatalogue::Digester digester)
    : cancel_(cancelQuery), pool_(&pool), catalogue_(std::move(cancelQuery), std::move(digester)) {}

void ExpansionReader::check() const { checkCancelled(cancel_); }

Expansion ExpansionReader::scan(const fs::path& chosen, const std::function<void(const ScanStep&)>& progress,
                                const ProgramsRead& read) {
    const fs::path root = findRoot(resolveSymlinks(chosen));
    Expansion expansion{.root = root, .title = root.filename().string()};
    const fs::path resolvedRoot = resolveSymlinks(root);
    const Inside inside = [&](const fs::path& path) { return isBelow(resolveSymlinks(path), resolvedRoot); };

    describe(expansion, inside);
    catalogue_.index(root);
    const std::vector<Listed> listed = listPrograms(root, inside);

    require(!listed.empty(), "No XPM or XTD programs found. Choose the main expansion folder.");
    require(listed.size() <= maxPrograms, "Too many programs in one expansion.");

    // With helper threads the WAV digests are taken beside the reading, and stopped and waited for
    // however the scan ends.
    ReadAhead reading(catalogue_, *pool_, [&](const ProgramFile& file) { return readProgram(file, root, catalogue_); });
    std::vector<Program>& programs = expansion.programs;
    // The read ahead hands programs on only once their digests are in: those appended since the
    // last call are final.
    std::size_t told = 0;
    const auto tell = [&] {
        if (!read || told == programs.size()) return;
        read(std::span<const Program>(programs).subspan(told));
        told = programs.size();
    };
    const int count = static_cast<int>(listed.size());
    for (int i = 0; i < count; ++i) {
        const fs::path& url = listed[static_cast<std::size_t>(i)].url;
        const int number = i + 1;
        check();
        if (progress) {
            progress({.number = number,
                      .count = count,
                      .text = fmt::format("Reading {} of {}: {}", number, count, url.stem().string())});
        }
        // A file too large for its reader is not read at all: its size alone decides.
        const FileReader file(url);
        const std::uint64_t size = file.size();
        reading.add({url, number, size, size <= largestReadable(url) ? file.readAll() : Bytes()}, programs);
        tell();
    }
    reading.finish(programs);
    tell();
    return expansion;
}

}  // namespace quorvane
