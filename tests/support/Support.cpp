/*
 * Gives tests disposable folders, files to put in them, and ways to compare a folder tree before
 * and after an operation. Setup and inspection report trouble by throwing, while the corpus lookup
 * and the folder cleanup swallow file system errors.
 */
#include "support/Support.h"

#include "core/Files.h"

#include <cstdlib>
#include <fstream>
#include <random>
#include <system_error>

namespace quorvane::test {

namespace fs = std::filesystem;

std::optional<fs::path> corpus(const std::string& relative) {
    const fs::path path = fs::path(QUORVANE_CORPUS_DIR) / relative;
    std::error_code error;
    // The error code overload keeps a failed lookup from throwing, so an unreadable corpus counts
    // as absent and REQUIRE_CORPUS skips the test.
    if (!fs::exists(path, error)) return std::nullopt;
    return path;
}

TempDir::TempDir() {
    std::string pattern = (fs::temp_directory_path() / "quorvane-test-XXXXXX").string();
    // mkdtemp replaces the trailing Xs in place, so the pattern must be a writable string and
    // holds the real path afterwards.
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("cannot create a temporary folder");
    path_ = pattern;
}

TempDir::~TempDir() {
    std::error_code error;
    // Tests may leave read-only folders behind; make them writable so removal succeeds.
    for (auto it = fs::recursive_directory_iterator(path_, error); !error && it != fs::recursive_directory_iterator();
         it.increment(error)) {
        // Runs before the increment that descends into the folder. Links are left out because
        // permissions follows them and would change a target outside the tree.
        if (it->is_directory(error) && !it->is_symlink(error))
            fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, error);
    }
    fs::remove_all(path_, error);
}

void writeFile(const fs::path& path, const std::string& contents) {
    // A bare file name has an empty parent path, which needs no folder created.
    if (path.has_parent_path()) fs::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(contents.data(), static_cast<std::streamsize>(contents.size()));
    if (!out) throw std::runtime_error("cannot write " + path.string());
}

std::map<std::string, std::string> snapshot(const fs::path& folder) {
    std::map<std::string, std::string> entries;
    for (auto it = fs::recursive_directory_iterator(folder); it != fs::recursive_directory_iterator(); ++it) {
        const std::string name = fs::relative(it->path(), folder).string();
        // Links are tested first because is_directory follows them and would record a linked
        // folder as a plain one.
        if (it->is_symlink()) {
            entries[name] = "-> " + fs::read_symlink(it->path()).string();
        } else if (it->is_directory()) {
            entries[name] = "<folder>";
        } else {
            const Bytes bytes = readFile(it->path());
            entries[name] = std::string(bytes.begin(), bytes.end());
        }
    }
    return entries;
}

std::set<std::string> entryNames(const fs::path& folder) {
    std::set<std::string> names;
    for (const fs::directory_entry& entry : fs::directory_iterator(folder))
        names.insert(entry.path().filename().string());
    return names;
}

}  // namespace quorvane::test
