#include "export/Exporter.h"

#include "core/Digest.h"
#include "core/Failure.h"
#include "core/Files.h"
#include "export/DiskSet.h"
#include "export/Driver.h"
#include "export/FolderName.h"
#include "export/RenderQueue.h"
#include "export/Report.h"
#include "export/Staging.h"
#include "formats/Pgm.h"
#include "formats/Snd.h"
#include "formats/Wav1000.h"

#include <fmt/format.h>

#include <malloc.h>

#include <algorithm>
#include <map>
#include <system_error>
#include <thread>

namespace quorvane::Exporter {

namespace fs = std::filesystem;

namespace {

// Slack in the render budget beyond the sources themselves: buffers, the read-back piece, the
// program files.
constexpr std::int64_t budgetSlackBytes = 32 << 20;

// Sample files and their sources are megabytes each, allocated on the rendering threads. Without
// this, glibc keeps such blocks in the threads' own arenas after they are freed (its threshold for
// giving them a mapping of their own rises with every large block freed), so the process would
// hold each thread's high-water mark at once. With a fixed threshold every block from 256 KiB up
// is returned to the system when freed and memory stays bounded by what is in use. Set before
// main(), while the process has a single thread.
const bool largeBlocksMapped = ::mallopt(M_MMAP_THRESHOLD, 256 * 1024) == 1;

// One program of pass 2: its plan, the sounds in rendering order and its program file.
struct Work {
    const Planned* planned;
    std::vector<Sound> sounds;
    Bytes pgm;
};

// One sample file of pass 2, in rendering order over all programs.
struct Item {
    std::size_t program;
    std::size_t sound;
};

std::vector<Sound> renderingList(const Planned& planned) {
    std::vector<Sound> list;
    for (const auto& group : planned.groups) {
        for (const int index : group) list.push_back(planned.program.sounds.at(static_cast<std::size_t>(index)));
    }
    return list;
}

// What rendering holds of a source: its audio bytes, whatever else the file carries.
std::int64_t sourceBytes(const Wave& wave) { return wave.length; }

void tell(const Progress& progress, double fraction, const std::string& text) {
    if (progress) progress(fraction, text);
}

}  // namespace

fs::path exportPrograms(const std::vector<Planned>& planned, const Expansion& expansion, const Options& options,
                        const fs::path& parent, const Cancelled& cancelled, const Progress& progress) {
    return exportPrograms(planned, expansion, options, parent, cancelled, progress, Settings{});
}

fs::path exportPrograms(const std::vector<Planned>& planned, const Expansion& expansion, const Options& options,
                        const fs::path& parent, const Cancelled& cancelled, const Progress& progress,
                        const Settings& settings) {
    FileLayer& files = *settings.files;
    require(!planned.empty() &&
                std::none_of(planned.begin(), planned.end(), [](const Planned& p) { return p.error.has_value(); }),
            "No convertible programs selected.");
    const bool wavProgram = options.usesWavProgram();
    const bool hfe = options.hfe();
    if (wavProgram) require(!hfe, options.modelName() + " supports FILES export only.");

    // Both sides with their links resolved, so a link into the expansion is refused like the
    // folder itself, while a sibling that only shares a prefix ("Kit 2" beside "Kit") is not.
    const std::string root = resolveSymlinks(expansion.root).string();
    const std::string target = resolveSymlinks(parent).string();
    const std::string rootPrefix = root == "/" ? root : root + "/";
    require(target != root && !target.starts_with(rootPrefix), "Choose an output folder outside the source expansion.");

    StagingFolder staging(files, parent);
    // Shortened where needed before anything is rendered: a name too long for the drive would
    // otherwise fail only at the very end.
    const std::string base = fittedBase(folderBase(expansion.title), staging.nameMax());
    const std::string reportBase = base + "-Report";
    const std::string name = folderName(base, staging.parentNames());

    // Pass 1: every program file is checked against its scan and built before any sample is rendered.
    std::vector<Work> work;
    for (const Planned& entry : planned) {
        checkExportCancelled(cancelled);
        require(digest(files.read(entry.program.url)) == entry.program.sourceHash,
                "Program source changed. Scan the expansion again.");
        Work item{&entry, renderingList(entry), {}};
        item.pgm = Formats::pgm(entry, item.sounds, options);
        if (!hfe) staging.save(item.pgm, entry.program.code + ".PGM", cancelled);
        work.push_back(std::move(item));
    }

    // Pass 2: the sample files, rendered ahead on the workers and saved here in order.
    std::vector<Item> items;
    std::vector<RenderCost> costs;
    std::int64_t largestSource = 0;
    for (std::size_t o = 0; o < work.size(); ++o) {
        for (std::size_t k = 0; k < work[o].sounds.size(); ++k) {
            const Sound& sound = work[o].sounds[k];
            const std::int64_t source = sourceBytes(sound.wave);
            const std::int64_t file = options.sampleSize(sound);
            // The MPC1000 WAV is cut from a whole rendered SND, which exists beside it for a while.
            costs.push_back({source + file * (wavProgram ? 2 : 1), file});
            items.push_back({o, k});
            largestSource = std::max(largestSource, source);
        }
    }
    const unsigned threads = settings.renderThreads.value_or(std::clamp(std::thread::hardware_concurrency(), 1u, 2u));
    RenderQueue queue(
        costs,
        [&](std::size_t index, const Cancelled& poll) {
            const Sound& sound = work[items[index].program].sounds[items[index].sound];
            RenderedFile file;
            file.bytes = wavProgram ? Formats::wav1000(sound, options.mono, poll)
                                    : Formats::snd(sound, options.mono, options.storedPitch(sound), poll);
            file.sha256 = digest(file.bytes);
            return file;
        },
        cancelled, threads, 4 * largestSource + budgetSlackBytes);

    Report report(expansion, options);
    const std::size_t n = work.size();
    std::size_t next = 0;
    for (std::size_t o = 0; o < n; ++o) {
        const Work& entry = work[o];
        const Planned& plan = *entry.planned;
        const std::size_t m = entry.sounds.size();
        std::map<std::string, Bytes> rendered;
        for (std::size_t k = 0; k < m; ++k, ++next) {
            const Sound& sound = entry.sounds[k];
            checkExportCancelled(cancelled);
            tell(progress,
                 (static_cast<double>(k) / static_cast<double>(m) + static_cast<double>(o)) / static_cast<double>(n),
                 plan.program.name + " \u00B7 " + options.padMappingLabel(sound.pad));
            RenderedFile sample = queue.take(next);
            const std::string file = sound.output + "." + options.sampleExtension();
            if (!hfe) staging.save(sample.bytes, file, cancelled);
            report.addPad(plan, sound, file, sample.sha256);
            if (hfe) rendered.insert_or_assign(file, std::move(sample.bytes));
        }
        if (hfe) saveDisks(staging, plan, entry.pgm, rendered, options, o, n, cancelled, progress, report);
        report.finishProgram(plan);
    }

    checkExportCancelled(cancelled);
    const std::string json = report.json();
    staging.save(std::span(reinterpret_cast<const std::uint8_t*>(json.data()), json.size()), reportBase + ".json",
                 cancelled);
    const std::string text = report.text();
    staging.save(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()), reportBase + ".txt",
                 cancelled);
    checkExportCancelled(cancelled);
    const fs::path result = parent / staging.commit(base, name);
    tell(progress, 1.0, fmt::format("Created {} programs.", n));
    return result;
}

}  // namespace quorvane::Exporter
