#pragma once

#include "core/Bytes.h"
#include "core/Cancellation.h"
#include "core/Options.h"
#include "core/Records.h"
#include "export/Report.h"

#include <cstddef>
#include <map>
#include <string>
#include <utility>

namespace quorvane::Exporter {

// The name of disk `number` (from 1) of `count` of a program: "{code}_Part_{number}_of_{count}.hfe".
std::string imageName(const std::string& code, std::size_t number, std::size_t count);

// One floppy image of a program's set, kept as its FAT12 volume: the image is encoded from it
// piece by piece whenever its bytes are needed, so its 12 MB are never held at once.
struct BuiltDisk {
    Bytes raw;        // the FAT12 volume
    DiskEntry entry;  // its file name, the files on it, the space they use and the image's digest
};

// The floppy images of one program: one FAT12 volume per planned group, the PGM first on disk 1,
// then the group's samples, encoded as HFE. Builds; saving, progress and the report are the
// caller's. `samples` (keyed by file name) must outlive the set: each file is handed over to the
// last volume that holds it rather than copied, so a program's samples exist once while its
// images are built.
class DiskSet {
public:
    DiskSet(const Planned& planned, const Bytes& pgm, std::map<std::string, Bytes>& samples, const Options& options);

    std::size_t count() const { return planned_.groups.size(); }
    // Builds image `disk` (from 0): its volume, proved by decoding the encoded image again, and
    // the image's digest. Throws the failures of the disk code, "Cancelled." among them.
    BuiltDisk build(std::size_t disk, const Cancelled& cancelled);

private:
    std::string fileName(int sound) const;

    const Planned& planned_;
    const Bytes& pgm_;
    std::map<std::string, Bytes>& samples_;
    const Options& options_;
    std::map<std::string, std::pair<std::size_t, std::size_t>> lastUse_;  // file → (disk, place)
};

}  // namespace quorvane::Exporter
