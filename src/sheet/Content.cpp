#include "sheet/Content.h"

#include "core/Labels.h"
#include "export/DiskSet.h"
#include "export/Report.h"
#include "sheet/PadSheet.h"

#include <fmt/format.h>

#include <algorithm>
#include <cstdlib>

namespace quorvane::Sheet {

namespace {

// A floppy emulator lists a folder by name without regard to letter case; names equal but for
// case keep their byte order.
std::string folded(std::string name) {
    for (char& c : name) {
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    return name;
}

// Semitones with a sign and one decimal, as the sampler's TUNE reads: "+1.5", "−12.0".
std::string semitones(int tenths) {
    return fmt::format("{}{:.1f}", tenths < 0 ? "\u2212" : "+", std::abs(tenths) / 10.0);
}

// Why a pad is empty on the sampler, in a few words for its cell. A sample that could not be
// found or read is simply missing; the reports give its reason in full.
std::string dropNote(const MissingSample& missing) {
    if (missing.omittedForRAM) return "dropped: memory full";
    if (missing.tooLongForDisk) return "dropped: longer than a floppy";
    if (missing.omittedForDiskSet) return "dropped: three-floppy limit";
    if (missing.omittedForPadLimit) return "dropped: no pad";
    return "missing sample";
}

// What the program's samples take of the sampler's memory, as the window's memory bar counts it.
// The program's size counts its program file and is in decimal megabytes, the memory in binary
// ones: set side by side, "2.07 MB of 2 MB" would read as over full for a program that fits.
std::int64_t sampleBytes(const Planned& row, const Options& options) {
    std::int64_t bytes = 0;
    for (const Sound& sound : row.program.sounds) bytes += options.sampleSize(sound);
    return bytes;
}

std::vector<std::string> soundNotes(const Sound& sound, const Planned& row, const Options& options) {
    std::vector<std::string> notes;
    if (options.remapsPads() && options.outputPadLabel(sound.pad) != label(sound.pad)) {
        notes.push_back("from " + label(sound.pad));
    }
    if (options.mono && sound.wave.channels == 2) notes.push_back("mono");
    if (options.compressSamples()) {
        notes.push_back("octave-compressed");
    } else if (sound.tune != 0) {
        notes.push_back("tuned " + semitones(sound.tune));
    }
    if (sound.loop) notes.push_back("loop");
    if (const auto mute = row.mute.find(sound.group); sound.group > 0 && mute != row.mute.end()) {
        notes.push_back(fmt::format("mute {}", mute->second));
    }
    return notes;
}

}  // namespace

std::vector<Slot> slots(const std::vector<Planned>& rows, const Options& options) {
    std::vector<Slot> all;
    if (!options.hfe()) return all;
    for (const Planned& row : rows) {
        if (row.error) continue;
        const std::size_t parts = row.groups.size();
        for (std::size_t part = 1; part <= parts; ++part) {
            all.push_back({.file = Exporter::imageName(row.program.code, part, parts),
                           .program = row.program.name,
                           .part = static_cast<int>(part),
                           .parts = static_cast<int>(parts)});
        }
    }
    std::stable_sort(all.begin(), all.end(), [](const Slot& a, const Slot& b) {
        const std::string fa = folded(a.file);
        const std::string fb = folded(b.file);
        return fa != fb ? fa < fb : a.file < b.file;
    });
    for (std::size_t i = 0; i < all.size(); ++i) all[i].number = static_cast<int>(i);
    return all;
}

Position position(int index, int padsPerBank) {
    const int columns = padsPerBank / 4;
    return {.column = index % columns, .row = 3 - index / columns};
}

ProgramPage programPage(const Planned& row, const Options& options, const std::map<std::string, int>& slotOf) {
    const Program& program = row.program;
    ProgramPage page{
        .name = program.name,
        .pgm = program.code + ".PGM",
        .size = fmt::format("{} \u00B7 {} of {} MB sample memory", sizeLabel(row.bytes),
                            shareLabel(sampleBytes(row, options), options.ramBytes()), options.ramMB()),
        .error = row.error.value_or(""),
        .padsPerBank = options.padsPerBank(),
    };
    if (options.hfe() && !row.error) {
        for (std::size_t part = 1; part <= row.groups.size(); ++part) {
            const auto slot = slotOf.find(Exporter::imageName(program.code, part, row.groups.size()));
            if (slot != slotOf.end()) page.slots.push_back(slot->second);
        }
    }
    page.banks = options.padCount() / page.padsPerBank;
    page.cells.resize(static_cast<std::size_t>(options.padCount()));
    for (int pad = 1; pad <= options.padCount(); ++pad) {
        page.cells[static_cast<std::size_t>(pad - 1)].label = options.outputPadLabel(pad);
    }
    // The planner leaves in `sounds` exactly the pads the target receives; the others are `missing`.
    for (const Sound& sound : program.sounds) {
        if (sound.pad < 1 || sound.pad > options.padCount()) continue;
        Cell& cell = page.cells[static_cast<std::size_t>(sound.pad - 1)];
        cell.name = sound.name;
        if (row.error) {
            // Nothing of a program with an error reaches the sampler.
            cell.kind = Cell::Kind::dropped;
            cell.notes = {"not written"};
            continue;
        }
        cell.kind = Cell::Kind::sound;
        cell.output = sound.output;
        // A program on one floppy needs no part on every pad: its page names its one image.
        cell.part = options.hfe() && row.groups.size() > 1 ? Exporter::partOf(row, sound.pad) : 0;
        cell.notes = soundNotes(sound, row, options);
    }
    for (const MissingSample& missing : program.missing) {
        if (missing.pad < 1 || missing.pad > options.padCount()) {
            page.leftOut.push_back(label(missing.pad) + " " + missing.name);
            continue;
        }
        Cell& cell = page.cells[static_cast<std::size_t>(missing.pad - 1)];
        if (cell.kind != Cell::Kind::empty) continue;
        cell.kind = Cell::Kind::dropped;
        cell.name = missing.name;
        cell.notes = {dropNote(missing)};
        if (options.remapsPads() && options.outputPadLabel(missing.pad) != label(missing.pad)) {
            cell.notes.push_back("from " + label(missing.pad));
        }
    }
    return page;
}

}  // namespace quorvane::Sheet
