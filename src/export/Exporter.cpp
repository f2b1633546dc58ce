#include "export/Exporter.h"

#include "core/Digest.h"
#include "core/Failure.h"
#include "core/Files.h"
#include "disk/Hfe.h"
#include "export/DiskSet.h"
#include "export/FolderName.h"
#include "export/RenderQueue.h"
#include "export/Report.h"
#include "export/Settings.h"
#include "export/Staging.h"
#include "formats/Pgm.h"
#include "formats/Snd.h"
#include "formats/Wav1000.h"

#include <fmt/format.h>

#include <algorithm>
#include <map>
#include <memory>
#include <optional>
#include <system_error>

namespace quorvane::Exporter {

namespace fs = std::filesystem;

namespace {

// Slack in the render budget beyond the sources themselves: buffers, the read-back piece, the
// program files.
constexpr std::int64_t budgetSlackBytes = 32 << 20;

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

namespace {

// Everything the export can check before it touches `parent`.
void checkRequest(const std::vector<Planned>& planned, const Expansion& expansion, const Options& options,
                  const fs::path& parent) {
    require(!planned.empty() &&
                std::none_of(planned.begin(), planned.end(), [](const Planned& p) { return p.error.has_value(); }),
            "No convertible programs selected.");
    if (options.usesWavProgram()) require(!options.hfe(), options.modelName() + " supports FILES export only.");
    // Both sides with their links resolved, so a link into the expansion is refused like the
    // folder itself, while a sibling that only shares a prefix ("Kit 2" beside "Kit") is not.
    const fs::path root = resolveSymlinks(expansion.root);
    const fs::path target = resolveSymlinks(parent);
    require(target != root && !isBelow(target, root), "Choose an output folder outside the source expansion.");
}

// Pass 1: every program file is checked against its scan and built before any sample is rendered;
// plain-file exports save it at once.
std::vector<Work> buildPrograms(const std::vector<Planned>& planned, const Options& options, FileLayer& files,
                                StagingFolder& staging, const Cancelled& cancelled) {
    std::vector<Work> work;
    for (const Planned& entry : planned) {
        checkExportCancelled(cancelled);
        require(digest(files.read(entry.program.url)) == entry.program.sourceHash,
                "Program source changed. Scan the expansion again.");
        Work item{&entry, renderingList(entry), {}};
        item.pgm = Formats::pgm(entry, item.sounds, options);
        if (!options.hfe()) staging.save(item.pgm, entry.program.code + ".PGM", cancelled);
        work.push_back(std::move(item));
    }
    return work;
}

// The sample files of pass 2 in rendering order, what each costs while it is rendered and after,
// and the largest source among them.
struct RenderPlan {
    std::vector<Item> items;
    std::vector<RenderCost> costs;
    std::int64_t largestSource = 0;
};

RenderPlan planRendering(const std::vector<Work>& work, const Options& options) {
    RenderPlan plan;
    for (std::size_t program = 0; program < work.size(); ++program) {
        for (std::size_t sound = 0; sound < work[program].sounds.size(); ++sound) {
            const Sound& item = work[program].sounds[sound];
            const std::int64_t source = sourceBytes(item.wave);
            const std::int64_t file = options.sampleSize(item);
            // The MPC1000 WAV is cut from a whole rendered SND, which exists beside it for a while.
            plan.costs.push_back({source + file * (options.usesWavProgram() ? 2 : 1), file});
            plan.items.push_back({program, sound});
            plan.largestSource = std::max(plan.largestSource, source);
        }
    }
    return plan;
}

// One program's floppy images while they are built: the rendered samples they take and the set
// that builds them from those. Shared by the images under way, so the samples live until the
// program's last image is built.
struct ProgramDisks {
    std::map<std::string, Bytes> samples;
    std::optional<DiskSet> disks;
};

// One floppy image, built, proved and hashed as a task on the pool while the drive saves the
// image before it. It is held as its volume, a third of the image's size: the image is encoded
// from it again, piece by piece, as it is written and as it is read back.
struct DiskBuild {
    std::shared_ptr<ProgramDisks> program;
    std::size_t position;  // the program's place in the export
    std::size_t disk;
    std::optional<BuiltDisk> built;
    // Last, so that it is destroyed first: its task refers to everything above.
    TaskGroup task;

    DiskBuild(std::shared_ptr<ProgramDisks> of, std::size_t at, std::size_t number, WorkerPool& pool,
              const Cancelled& cancelled)
        : program(std::move(of)), position(at), disk(number), task(pool) {
        task.run([this, cancelled] { built = program->disks->build(disk, cancelled); });
    }
};

void saveText(StagingFolder& staging, const std::string& text, const std::string& name, const Cancelled& cancelled) {
    staging.save(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()), name, cancelled);
}

}  // namespace

fs::path exportPrograms(const std::vector<Planned>& planned, const Expansion& expansion, const Options& options,
                        const fs::path& parent, const Cancelled& cancelled, const Progress& progress,
                        const Settings& settings) {
    checkRequest(planned, expansion, options, parent);
    FileLayer& files = *settings.files;
    const bool hfe = options.hfe();

    StagingFolder staging(files, parent);
    // Shortened where needed before anything is rendered: a name too long for the drive would
    // otherwise fail only at the very end.
    const std::string base = fittedBase(folderBase(expansion.title), staging.nameMax());
    const std::string reportBase = base + "-Report";
    const std::string name = folderName(base, staging.parentNames());

    const std::vector<Work> work = buildPrograms(planned, options, files, staging, cancelled);

    // Pass 2: the sample files, rendered ahead on the workers and saved here in order.
    const RenderPlan rendering = planRendering(work, options);
    RenderQueue queue(
        rendering.costs,
        [&](std::size_t index, const Cancelled& poll) {
            const Sound& sound = work[rendering.items[index].program].sounds[rendering.items[index].sound];
            RenderedFile file;
            file.bytes = options.usesWavProgram() ? Formats::wav1000(sound, options.mono, poll)
                                                  : Formats::snd(sound, options.mono, options.storedPitch(sound), poll);
            file.sha256 = digest(file.bytes);
            return file;
        },
        // The peak memory goal is 4 × the largest source + 64 MB; renders under way get all but 32 MB of it.
        // Plain files are saved as they come, and while the saving thread waits for the drive the
        // pool renders up to four files per thread ahead. Floppy exports hold a program's samples
        // and two volumes besides (never a whole image); three files per thread let the next
        // program's pads render while a program's images are saved.
        cancelled, *settings.pool, 4 * rendering.largestSource + budgetSlackBytes, hfe ? 3 : 4);

    Report report(expansion, options);
    const std::size_t programs = work.size();
    // Floppy images are saved one behind the one being built: while the drive takes an image,
    // the pool builds and hashes the next, and the next program's samples are taken before the
    // last image of a program is saved, so that its first image is building meanwhile. With a
    // pool of one thread nothing runs beside the saving thread, and each image is built right
    // before it is saved, as one after the other.
    const bool buildAhead = settings.pool->threads() > 1;
    std::unique_ptr<DiskBuild> pending;
    // A pad's progress report and its report entry, held back while the image before it is still
    // to be saved, so that progress and report keep the export's order.
    struct TakenPad {
        std::size_t position;
        std::size_t index;
        std::string file;
        std::string sha256;
    };
    const auto tellPad = [&](std::size_t position, std::size_t index) {
        const Work& entry = work[position];
        tell(progress,
             (static_cast<double>(index) / static_cast<double>(entry.sounds.size()) + static_cast<double>(position)) /
                 static_cast<double>(programs),
             entry.planned->program.name + " \u00B7 " + options.padMappingLabel(entry.sounds[index].pad));
    };
    std::vector<TakenPad> heldBack;
    const auto saveDisk = [&] {
        DiskBuild& image = *pending;
        const Planned& plan = *work[image.position].planned;
        const std::size_t count = image.program->disks->count();
        checkExportCancelled(cancelled);
        tell(progress, static_cast<double>(image.position + 1) / static_cast<double>(programs),
             fmt::format("{} \u00B7 HFE Part {} of {}", plan.program.name, image.disk + 1, count));
        image.task.wait();
        BuiltDisk& built = *image.built;
        const Disk::HfeImage file(built.raw, options.extended());
        staging.save(
            file.size(), [&file](std::uint64_t at, std::span<std::uint8_t> into) { file.read(at, into); },
            built.entry.file, cancelled);
        report.addDisk(std::move(built.entry));
        if (image.disk + 1 == count) report.finishProgram(plan);
        pending.reset();
        for (const TakenPad& pad : heldBack) {
            tellPad(pad.position, pad.index);
            report.addPad(*work[pad.position].planned, work[pad.position].sounds[pad.index], pad.file, pad.sha256);
        }
        heldBack.clear();
    };
    std::size_t nextFile = 0;
    for (std::size_t position = 0; position < programs; ++position) {
        const Work& entry = work[position];
        const Planned& plan = *entry.planned;
        const std::size_t sounds = entry.sounds.size();
        auto rendered = hfe ? std::make_shared<ProgramDisks>() : nullptr;
        for (std::size_t index = 0; index < sounds; ++index, ++nextFile) {
            const Sound& sound = entry.sounds[index];
            checkExportCancelled(cancelled);
            const std::string file = sound.output + "." + options.sampleExtension();
            if (pending) {
                RenderedFile sample = queue.take(nextFile);
                heldBack.push_back({position, index, file, std::move(sample.sha256)});
                rendered->samples.insert_or_assign(file, std::move(sample.bytes));
                continue;
            }
            tellPad(position, index);
            RenderedFile sample = queue.take(nextFile);
            if (!hfe) staging.save(sample.bytes, file, cancelled);
            report.addPad(plan, sound, file, sample.sha256);
            if (hfe) rendered->samples.insert_or_assign(file, std::move(sample.bytes));
        }
        if (!hfe) {
            report.finishProgram(plan);
            continue;
        }
        rendered->disks.emplace(plan, entry.pgm, rendered->samples, options);
        if (rendered->disks->count() == 0) {
            if (pending) saveDisk();
            report.finishProgram(plan);
        }
        for (std::size_t disk = 0; disk < rendered->disks->count(); ++disk) {
            // One image is built at a time: the images of a program hand their samples on from one
            // to the next, and one image under way besides the one being saved bounds the memory.
            if (pending) pending->task.wait();
            auto next = std::make_unique<DiskBuild>(rendered, position, disk, *settings.pool, cancelled);
            if (buildAhead && pending) saveDisk();
            pending = std::move(next);
            if (!buildAhead) saveDisk();
        }
    }
    if (pending) saveDisk();

    checkExportCancelled(cancelled);
    saveText(staging, report.json(), reportBase + ".json", cancelled);
    saveText(staging, report.text(), reportBase + ".txt", cancelled);
    checkExportCancelled(cancelled);
    fs::path result = staging.commit(base, name);
    tell(progress, 1.0, fmt::format("Created {} programs.", programs));
    return result;
}

}  // namespace quorvane::Exporter
