#include "cli/AuditionRun.h"

#include "audition/Audition.h"
#include "cli/Selection.h"
#include "core/Failure.h"
#include "core/Files.h"
#include "core/Labels.h"
#include "export/FolderName.h"
#include "formats/Wav.h"

#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>
#include <cerrno>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <system_error>

namespace quorvane::Cli {

namespace {

namespace fs = std::filesystem;

// Every file is written at this rate, so any player plays it at the pitch the sampler would.
constexpr int fileRate = 44100;

// The one planned program the name selects, which must be convertible.
Planned programNamed(const std::vector<Planned>& rows, const std::string& name) {
    const std::vector<Planned> matched = select(rows, {name});
    if (matched.size() > 1) {
        throw UsageError("--audition: more than one program is named \"" + name + "\"; give its file name.");
    }
    return matched.front();
}

// The pad's sound as planned; a pad the plan drops fails with the reason it gives.
Sound padOf(const Planned& planned, int pad) {
    const Program& program = planned.program;
    const auto sound =
        std::find_if(program.sounds.begin(), program.sounds.end(), [pad](const Sound& s) { return s.pad == pad; });
    if (sound != program.sounds.end()) return *sound;
    const auto missing = std::find_if(program.missing.begin(), program.missing.end(),
                                      [pad](const MissingSample& m) { return m.pad == pad; });
    if (missing != program.missing.end()) throw Failure(program.name + ": " + missing->description());
    throw UsageError("--audition: " + program.name + " has no sample on pad " + label(pad) + ".");
}

std::string taken(const fs::path& file) { return file.string() + " already exists; choose another file with --out."; }

[[noreturn]] void failWriting(const fs::path& file, int error) {
    throw fs::filesystem_error("Cannot write file", file, std::error_code(error, std::generic_category()));
}

bool unsupported(int error) { return error == EINVAL || error == ENOSYS || error == EOPNOTSUPP || error == ENOTSUP; }

// Removes the hidden file on every way out unless it was given its name.
struct Hidden {
    int folder;
    std::string name;
    bool placed = false;
    ~Hidden() {
        if (!placed) ::unlinkat(folder, name.c_str(), 0);
    }
};

}  // namespace

void writeWhole(const fs::path& file, std::span<const std::uint8_t> bytes) {
    const fs::path folderPath = file.has_parent_path() ? file.parent_path() : fs::path(".");
    const int folder = ::open(folderPath.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder < 0) failWriting(file, errno);
    const std::unique_ptr<int, void (*)(int*)> closeFolder(new int(folder), [](int* fd) {
        ::close(*fd);
        delete fd;
    });
    const std::string name = file.filename().string();
    Hidden hidden{folder, "." + name + "." + Exporter::randomUUID().substr(0, 8) + ".part"};
    {
        const int out =
            ::openat(folder, hidden.name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
        if (out < 0) failWriting(file, errno);
        std::size_t written = 0;
        int error = 0;
        while (written < bytes.size() && error == 0) {
            const ssize_t n = ::write(out, bytes.data() + written, bytes.size() - written);
            if (n < 0 && errno != EINTR) error = errno;
            if (n > 0) written += static_cast<std::size_t>(n);
        }
        // A drive that fills up may say so only when the data is flushed or the file closed.
        if (error == 0 && ::fdatasync(out) != 0 && !unsupported(errno)) error = errno;
        if (::close(out) != 0 && error == 0 && errno != EINTR) error = errno;
        if (error != 0) failWriting(file, error);
    }
    if (::renameat2(folder, hidden.name.c_str(), folder, name.c_str(), RENAME_NOREPLACE) == 0) {
        hidden.placed = true;
        return;
    }
    if (errno == EEXIST) throw Failure(taken(file));
    if (!unsupported(errno)) failWriting(file, errno);
    // No rename that refuses to replace here (FUSE drives, NFS): a second name for the file fails
    // on an existing one just the same.
    if (::linkat(folder, hidden.name.c_str(), folder, name.c_str(), 0) == 0) return;
    if (errno == EEXIST) throw Failure(taken(file));
    // No links either (FAT and exFAT): an empty file of our own takes the name first, which fails
    // when the name exists, and the whole file is renamed over it.
    const int placeholder = ::openat(folder, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (placeholder < 0) {
        if (errno == EEXIST) throw Failure(taken(file));
        failWriting(file, errno);
    }
    ::close(placeholder);
    if (::renameat(folder, hidden.name.c_str(), folder, name.c_str()) != 0) {
        const int error = errno;
        ::unlinkat(folder, name.c_str(), 0);
        failWriting(file, error);
    }
    hidden.placed = true;
}

fs::path writeAudition(const std::vector<Planned>& rows, const AuditionRequest& asked, const Options& options,
                       Console& console, const Cancelled& cancelled) {
    const Planned planned = programNamed(rows, asked.program);
    const Sound sound = padOf(planned, asked.pad);
    const std::string suffix = asked.source ? "-source" : "";
    fs::path file = asked.out.value_or(planned.program.code + "-" + label(asked.pad) + suffix + ".wav");
    // Told before the work, and again when the finished file takes its name without replacing one.
    require(!fs::exists(fs::symlink_status(file)), taken(file));
    if (file.has_parent_path()) {
        std::error_code unknown;
        require(fs::is_directory(file.parent_path(), unknown), "Cannot write \u201C" + file.string() +
                                                                   "\u201D: there is no folder \u201C" +
                                                                   file.parent_path().string() + "\u201D.");
    }

    console.status(planned.program.name + " \u00B7 " + options.padMappingLabel(sound.pad));
    const auto playback = std::make_shared<const Audition::Playback>(
        asked.source ? Audition::source(sound, cancelled) : Audition::exported(sound, options, cancelled));
    const std::vector<std::int16_t> samples = Audition::render(playback, fileRate);
    checkCancelled(cancelled);
    writeWhole(file, Formats::wav(samples, playback->channels, fileRate));
    console.finish();
    return file;
}

}  // namespace quorvane::Cli
