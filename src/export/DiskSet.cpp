#include "export/DiskSet.h"

#include "disk/Fat.h"
#include "disk/Hfe.h"
#include "disk/VerifyHfe.h"

#include <fmt/format.h>

#include <vector>

namespace quorvane::Exporter {

std::string imageName(const std::string& code, std::size_t number, std::size_t count) {
    return fmt::format("{}_Part_{}_of_{}.hfe", code, number, count);
}

DiskSet::DiskSet(const Planned& planned, const Bytes& pgm, std::map<std::string, Bytes>& samples,
                 const Options& options)
    : planned_(planned), pgm_(pgm), samples_(samples), options_(options) {
    for (std::size_t disk = 0; disk < count(); ++disk) {
        const std::vector<int>& group = planned_.groups[disk];
        for (std::size_t place = 0; place < group.size(); ++place) lastUse_[fileName(group[place])] = {disk, place};
    }
}

std::string DiskSet::fileName(int sound) const {
    return planned_.program.sounds.at(static_cast<std::size_t>(sound)).output + "." + options_.sampleExtension();
}

BuiltDisk DiskSet::build(std::size_t disk) {
    const Program& program = planned_.program;
    const std::int64_t cluster = options_.cluster();
    BuiltDisk built{.entry = {.file = imageName(program.code, disk + 1, count())}};
    {
        std::vector<Disk::VolumeFile> volume;
        if (disk == 0) volume.emplace_back(program.code + ".PGM", pgm_);
        const std::vector<int>& group = planned_.groups[disk];
        for (std::size_t place = 0; place < group.size(); ++place) {
            const std::string name = fileName(group[place]);
            Bytes& bytes = samples_.at(name);
            if (lastUse_.at(name) == std::pair(disk, place)) {
                volume.emplace_back(name, std::move(bytes));
            } else {
                volume.emplace_back(name, bytes);
            }
        }
        for (const auto& [name, bytes] : volume) {
            built.entry.files.push_back(name);
            built.entry.usedBytes += (static_cast<std::int64_t>(bytes.size()) + cluster - 1) / cluster * cluster;
        }
        built.raw = Disk::fat(volume, options_.extended());
    }
    return built;
}

Bytes encodeImage(std::span<const std::uint8_t> raw, const Options& options, const Cancelled& cancelled) {
    Bytes hfe = Disk::hfe(raw, options.extended(), cancelled);
    Disk::verifyHFE(hfe, raw, cancelled);
    return hfe;
}

}  // namespace quorvane::Exporter
