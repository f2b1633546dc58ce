#include "export/DiskSet.h"

#include "core/Digest.h"
#include "disk/Fat.h"
#include "disk/Hfe.h"
#include "disk/VerifyHfe.h"

#include <fmt/format.h>

#include <vector>

namespace quorvane::Exporter {

std::string imageName(const std::string& code, std::size_t number, std::size_t count) {
    return fmt::format("{}_Part_{}_of_{}.hfe", code, number, count);
}

void saveDisks(StagingFolder& staging, const Planned& planned, const Bytes& pgm, std::map<std::string, Bytes>& samples,
               const Options& options, std::size_t position, std::size_t count, const Cancelled& cancelled,
               const Progress& progress, Report& report) {
    const Program& program = planned.program;
    const std::size_t disks = planned.groups.size();
    const std::int64_t cluster = options.cluster();
    const auto fileName = [&](int index) {
        return program.sounds.at(static_cast<std::size_t>(index)).output + "." + options.sampleExtension();
    };
    // A file is moved into the last volume that holds it rather than copied, so that the
    // program's samples exist once while its images are built.
    std::map<std::string, std::pair<std::size_t, std::size_t>> lastUse;
    for (std::size_t d = 0; d < disks; ++d) {
        for (std::size_t j = 0; j < planned.groups[d].size(); ++j) lastUse[fileName(planned.groups[d][j])] = {d, j};
    }
    for (std::size_t d = 0; d < disks; ++d) {
        checkExportCancelled(cancelled);
        if (progress) {
            progress(static_cast<double>(position + 1) / static_cast<double>(count),
                     fmt::format("{} \u00B7 HFE Part {} of {}", program.name, d + 1, disks));
        }
        const std::string image = imageName(program.code, d + 1, disks);
        DiskEntry entry{.file = image};
        Bytes raw;
        {
            std::vector<Disk::VolumeFile> volume;
            if (d == 0) volume.emplace_back(program.code + ".PGM", pgm);
            for (std::size_t j = 0; j < planned.groups[d].size(); ++j) {
                const std::string name = fileName(planned.groups[d][j]);
                Bytes& bytes = samples.at(name);
                if (lastUse.at(name) == std::pair(d, j)) {
                    volume.emplace_back(name, std::move(bytes));
                } else {
                    volume.emplace_back(name, bytes);
                }
            }
            for (const auto& [name, bytes] : volume) {
                entry.files.push_back(name);
                entry.usedBytes += (static_cast<std::int64_t>(bytes.size()) + cluster - 1) / cluster * cluster;
            }
            raw = Disk::fat(volume, options.extended());
        }
        const Bytes hfe = Disk::hfe(raw, options.extended(), cancelled);
        Disk::verifyHFE(hfe, raw, cancelled);
        staging.save(hfe, image, cancelled);
        entry.sha256 = digest(hfe);
        report.addDisk(std::move(entry));
    }
}

}  // namespace quorvane::Exporter
