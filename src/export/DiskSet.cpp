/*
 * Turns each planned group of samples into a FAT12 volume, checks that its HFE encoding decodes
 * back to that volume, and hashes the encoding. The constructor records where each file name is
 * last used, and build() consults that to move or copy the bytes out of the shared sample map.
 * Disks must therefore be built once each, in ascending order.
 */
#include "export/DiskSet.h"

#include "core/Digest.h"
#include "disk/Fat.h"
#include "disk/Hfe.h"
#include "disk/VerifyHfe.h"

#include <fmt/format.h>

#include <algorithm>
#include <vector>

namespace quorvane::Exporter {

std::string imageName(const std::string& code, std::size_t number, std::size_t count) {
    return fmt::format("{}_Part_{}_of_{}.hfe", code, number, count);
}

DiskSet::DiskSet(const Planned& planned, const Bytes& pgm, std::map<std::string, Bytes>& samples,
                 const Options& options)
    : planned_(planned), pgm_(pgm), samples_(samples), options_(options) {
    // Later places overwrite earlier ones, so a name used on disks 0 and 2 ends up mapped to disk
    // 2.
    for (std::size_t disk = 0; disk < count(); ++disk) {
        const std::vector<int>& group = planned_.groups[disk];
        for (std::size_t place = 0; place < group.size(); ++place) lastUse_[fileName(group[place])] = {disk, place};
    }
}

std::string DiskSet::fileName(int sound) const {
    return planned_.program.sounds.at(static_cast<std::size_t>(sound)).output + "." + options_.sampleExtension();
}

BuiltDisk DiskSet::build(std::size_t disk, const Cancelled& cancelled) {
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
            // Comparing the place as well as the disk keeps the bytes intact when one group names
            // a file twice.
            if (lastUse_.at(name) == std::pair(disk, place)) {
                volume.emplace_back(name, std::move(bytes));
            } else {
                volume.emplace_back(name, bytes);
            }
        }
        for (const auto& [name, bytes] : volume) {
            built.entry.files.push_back(name);
            // Rounds up to whole clusters: with 1,024-byte clusters, 1,500 bytes count as 2,048,
            // and an empty file as 0.
            built.entry.usedBytes += (static_cast<std::int64_t>(bytes.size()) + cluster - 1) / cluster * cluster;
        }
        built.raw = Disk::fat(volume, options_.extended());
    }
    // The image refers to built.raw, which must stay unchanged until hashing ends.
    const Disk::HfeImage image(built.raw, options_.extended());
    Disk::verifyHFE(image, built.raw, cancelled);
    // Hashed a few whole cylinders at a time, while they are in the caches.
    Sha256 hash;
    Bytes piece(std::max(image.tracksStart(), 8 * Disk::HfeImage::cylinderBytes()));
    for (std::size_t at = 0; at < image.size();) {
        checkCancelled(cancelled);
        // The header and track list go first, alone, so later reads start on a cylinder boundary.
        const std::size_t n = at == 0 ? image.tracksStart() : std::min(piece.size(), image.size() - at);
        const std::span<std::uint8_t> part = std::span(piece).first(n);
        image.read(at, part);
        hash.update(part);
        at += n;
    }
    built.entry.sha256 = hash.finish();
    return built;
}

}  // namespace quorvane::Exporter
