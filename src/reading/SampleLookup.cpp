#include "reading/WavCatalogue.h"

#include "core/Failure.h"
#include "core/Files.h"
#include "reading/Unicode.h"

#include <algorithm>
#include <system_error>

namespace quorvane {

namespace fs = std::filesystem;

namespace {

// The last component of a "/"-separated path; backslashes are not separators here.
std::string lastComponent(std::string path) {
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    const auto slash = path.rfind('/');
    return slash == std::string::npos || path.size() == 1 ? path : path.substr(slash + 1);
}

bool endsWithWav(const std::string& name) {
    const std::string lowered = unicode::lower(name);
    return lowered.size() >= 4 && lowered.compare(lowered.size() - 4, 4, ".wav") == 0;
}

}  // namespace

Wave WavCatalogue::sample(const std::string& name, const std::string& file, const fs::path& near,
                          const fs::path& root) {
    if (!file.empty()) {
        // The path as stored on the authoring machine, often with Windows separators. It is
        // joined as text so that an absolute stored path stays below `near` instead of replacing it.
        std::string relative = file;
        std::replace(relative.begin(), relative.end(), '\\', '/');
        const fs::path stored = standardise(fs::path(near.string() + "/" + relative));
        // A path the walk indexed is a file inside the root; others are checked on disk.
        std::error_code error;
        if (indexed(stored, root) || (fs::is_regular_file(stored, error) && inside(stored, root))) return wave(stored);
    }

    std::vector<std::string> keys;
    if (!file.empty()) keys.push_back(lastComponent(file));
    keys.push_back(endsWithWav(name) ? name : name + ".wav");
    const fs::path folder = standardise(near);
    for (const std::string& key : keys) {
        const auto found = byName_.find(unicode::fileKey(key));
        if (found == byName_.end() || found->second.empty()) continue;
        const std::vector<fs::path>& list = found->second;
        const fs::path* local = nullptr;
        int localCount = 0;
        for (const fs::path& url : list) {
            if (url.parent_path() == folder) {
                local = &url;
                ++localCount;
            }
        }
        if (localCount == 1) return wave(*local);
        if (list.size() == 1) return wave(list.front());
        throw Failure("Ambiguous sample: " + name);
    }
    throw Failure("Missing WAV: " + name);
}

}  // namespace quorvane
