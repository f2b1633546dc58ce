#pragma once

#include "core/Bytes.h"
#include "core/Options.h"
#include "core/Records.h"

#include <string>
#include <vector>

// The pad sheet: a PDF the musician prints and keeps beside the sampler. The front ends call it
// the same way, so neither draws anything itself:
//
//     const Bytes pdf = Sheet::padSheet(rows, expansion.title, options);
//     writeNewFile(path, pdf);  // or however the front end saves a file the person named
//
// `rows` are the planned programs the sheet is for (those exported, or those ticked), in the order
// their pages should come; `options` must be the options they were planned with. The call builds
// the whole document in memory and touches no file, so it runs on a worker thread as well as on
// the main one. Rows with an error get a page that says why and shows the pads that were dropped.

namespace quorvane::Sheet {

// One floppy image of a floppy export as the drive's three-digit display numbers it.
struct Slot {
    int number = 0;       // 0 is shown as 000: the image's place among the images sorted by name
    std::string file;     // "BIGD0001_Part_2_of_3.hfe"
    std::string program;  // the program's name
    int part = 0;         // 1-based disk of the program's set
    int parts = 0;        // disks in the program's set

    bool operator==(const Slot&) const = default;
};

// The images a floppy export of `rows` writes (rows with an error write none), in the order a
// floppy emulator that lists a folder by name shows them, numbered from 0. Empty for plain files.
std::vector<Slot> slots(const std::vector<Planned>& rows, const Options& options);

// The pad sheet of `rows` as PDF bytes, A4 portrait: for a floppy export a first page (or more)
// listing the images in drive order with their program and part, then one page per program with
// its name, program file and size against the sampler's memory, and its pads in the sampler's
// grid (pad 1 bottom left), each with the source sample's name, its name on the sampler, its
// floppy part and notes (dropped, mono, tuned, looped, mute). `title` heads every page. The same
// input gives the same bytes: the document carries no creation date. Throws Failure when the
// drawing library fails (out of memory).
Bytes padSheet(const std::vector<Planned>& rows, const std::string& title, const Options& options);

}  // namespace quorvane::Sheet
