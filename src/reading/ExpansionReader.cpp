#include "reading/ExpansionReader.h"

#include "core/Digest.h"
#include "core/Failure.h"
#include "core/Files.h"
#include "reading/ProgramCode.h"
#include "reading/Unicode.h"
#include "reading/XMLReader.h"

#include <fmt/format.h>

#include <algorithm>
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
    require(candidates.size() <= 1, "Choose one expansion folder inside this folder.");
    return candidates.empty() ? chosen : candidates.front();
}

// A program file of the listing, with the key it is sorted by.
struct Listed {
    fs::path url;
    std::string key;
};

}  // namespace

void ExpansionReader::check() const {
    if (cancel && cancel()) throw Failure("Cancelled.");
}

bool ExpansionReader::inside(const fs::path& path, const fs::path& root) {
    if (root != rootAsGiven_ || rootResolved_.empty()) {
        rootAsGiven_ = root;
        rootResolved_ = resolveSymlinks(root);
    }
    const std::string rootText = rootResolved_.string();
    const std::string prefix = rootText == "/" ? rootText : rootText + "/";
    const std::string pathText = resolveSymlinks(path).string();
    return pathText.size() > prefix.size() && pathText.compare(0, prefix.size(), prefix) == 0;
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
        const MappedFile file(description);
        const auto document = XMLReader::read(file.bytes());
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

    const int count = static_cast<int>(listed.size());
    for (int i = 0; i < count; ++i) {
        const fs::path& url = listed[static_cast<std::size_t>(i)].url;
        const int number = i + 1;
        check();
        if (progress) progress(fmt::format("Reading {} of {}: {}", number, count, url.stem().string()));
        const MappedFile file(url);
        Program program{
            .id = url.string(),
            .url = url,
            .sourceHash = digest(file.bytes()),
            .name = url.stem().string(),
            .code = codes::provisional(number),
            .warnings = std::vector<std::string>(std::begin(standardNotes), std::end(standardNotes)),
        };
        try {
            if (extension(url) == "xpm") {
                xpm(file.bytes(), program, root);
            } else {
                xtd(file.bytes(), program, root);
            }
            require(!program.sounds.empty(), "No convertible samples remain. See missing samples in Details.");
        } catch (const std::exception& error) {
            // A Failure's what() is its message; the platform's errors give their description.
            program.error = error.what();
        }
        program.code = codes::program(program.name, number);
        expansion.programs.push_back(std::move(program));
    }
    return expansion;
}

}  // namespace quorvane
