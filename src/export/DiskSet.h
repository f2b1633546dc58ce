#pragma once

#include "core/Bytes.h"
#include "core/Cancellation.h"
#include "core/Options.h"
#include "core/Records.h"
#include "export/Exporter.h"
#include "export/Report.h"
#include "export/Staging.h"

#include <cstddef>
#include <map>
#include <string>

namespace quorvane::Exporter {

// The name of disk `number` (from 1) of `count` of a program: "{code}_Part_{number}_of_{count}.hfe".
std::string imageName(const std::string& code, std::size_t number, std::size_t count);

// Builds, verifies and saves the floppy images of the program at `position` of `count`: one
// FAT12 volume per planned group (the PGM first on disk 1, then the group's samples from
// `samples`, keyed by file name, which hands each file over to its last volume), encoded as HFE,
// decoded again and compared, and saved into the staging folder; each disk is added to the report. Reports "{name} ·
// HFE Part {d} of {D}" at the fraction of the program's end before each disk. Throws the failures of the disk code and
// of StagingFolder::save().
void saveDisks(StagingFolder& staging, const Planned& planned, const Bytes& pgm, std::map<std::string, Bytes>& samples,
               const Options& options, std::size_t position, std::size_t count, const Cancelled& cancelled,
               const Progress& progress, Report& report);

}  // namespace quorvane::Exporter
