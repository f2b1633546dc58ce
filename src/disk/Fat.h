#pragma once

#include "core/Bytes.h"

#include <cstdint>
#include <map>
#include <span>
#include <string>
#include <utility>

namespace quorvane::Disk {

// One file for a volume: its name ("BASE.PGM" or "BASE.SND") and its bytes.
using VolumeFile = std::pair<std::string, Bytes>;

// Packs the files, in list order, into the raw sector image of a FAT12 floppy volume: 1,474,560
// bytes built from zero, or 4,423,680 bytes from the template resource "empty442.img" when
// `extended`. Each file takes a run of whole clusters (512 or 2048 bytes) after the previous one.
// The image is extracted again and compared with the input before it is returned. Throws Failure
// ("Disk capacity exceeded.", "Missing disk template.", "Invalid disk template.", "Invalid disk
// filename.", "Invalid MPC filename.", "FAT verification failed." or a failure of extract); a
// template that cannot be read throws the system's error unchanged.
Bytes fat(std::span<const VolumeFile> files, bool extended);

// Reads the files of a FAT12 volume image back, keyed by "BASE.EXT"; the layout comes from the
// boot sector. Throws Failure("FAT copies differ.", "Invalid FAT chain." or "Invalid FAT file
// length."); a boot sector whose layout does not fit inside the image is an invalid chain.
std::map<std::string, Bytes> extract(std::span<const std::uint8_t> image);

}  // namespace quorvane::Disk
