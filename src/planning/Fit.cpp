#include "planning/Fit.h"

#include "core/Labels.h"
#include "planning/Allocation.h"
#include "planning/Planner.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <numeric>
#include <set>
#include <utility>

namespace quorvane::Planner {

namespace {

// The sampler loads one program from at most three images.
constexpr std::int64_t maxDisks = 3;
constexpr std::size_t nativeMuteGroups = 4;

bool lostToLimits(const MissingSample& entry) {
    return entry.omittedForRAM || entry.tooLongForDisk || entry.omittedForDiskSet;
}

bool isWhole(const Planned& row) {
    return !row.error && std::none_of(row.program.missing.begin(), row.program.missing.end(), lostToLimits);
}

// The changes this target can still take, in the order of preference of fit().
struct Candidate {
    Change change;
    int rank;
};

bool anyStereo(const Program& program, const Options& options) {
    return std::any_of(program.sounds.begin(), program.sounds.end(),
                       [&](const Sound& sound) { return sound.pad <= options.padCount() && sound.wave.channels > 1; });
}

// Only changes that can make a difference to this program: mono when a sound on the target's pads
// is stereo, more memory when its samples as they are now take more than the memory holds (every
// other change only makes them smaller). `total` is the size of every kept sound's file now.
std::vector<Candidate> candidatesFor(const Program& program, std::int64_t total, const Options& options,
                                     bool allowModPack) {
    std::vector<Candidate> candidates;
    const bool floppies = options.hfe() && !options.extended() && (options.modded || allowModPack);
    if (floppies && options.modded) candidates.push_back({Change::extendedFloppies, 0});
    if (!options.mono && anyStereo(program, options)) candidates.push_back({Change::mono, 1});
    if (!options.usesWavProgram() && !options.octaveCompression) {
        candidates.push_back({Change::octaveCompression, 2});
    }
    if (floppies && !options.modded) candidates.push_back({Change::extendedFloppies, 3});
    if (options.ramMB() < options.memorySizes().back() && total > options.ramBytes()) {
        candidates.push_back({Change::memory, 4});
    }
    return candidates;
}

// The subsets of n candidates (bit i for candidate i): fewer changes first, then by the candidates
// they hold, compared from the most preferred.
std::vector<unsigned> subsetOrder(std::size_t n) {
    std::vector<unsigned> masks(std::size_t{1} << n);
    std::iota(masks.begin(), masks.end(), 0u);
    masks.erase(masks.begin());
    const auto members = [n](unsigned mask) {
        std::vector<std::size_t> list;
        for (std::size_t i = 0; i < n; ++i) {
            if (mask & (1u << i)) list.push_back(i);
        }
        return list;
    };
    std::stable_sort(masks.begin(), masks.end(), [&](unsigned a, unsigned b) {
        const std::vector<std::size_t> listA = members(a), listB = members(b);
        if (listA.size() != listB.size()) return listA.size() < listB.size();
        return listA < listB;
    });
    return masks;
}

const std::vector<unsigned>& subsetsOf(std::size_t n) {
    static const std::array<std::vector<unsigned>, 5> orders = {subsetOrder(0), subsetOrder(1), subsetOrder(2),
                                                                subsetOrder(3), subsetOrder(4)};
    return orders[n];
}

std::string describe(Change change, const Fit& fit) {
    switch (change) {
        case Change::mono:
            return "mono";
        case Change::octaveCompression:
            return "octave compression";
        case Change::extendedFloppies:
            return fit.modPack ? "4.42 MB floppies with the Selvorn mod pack" : "4.42 MB floppies";
        case Change::memory:
            return fmt::format("{} MB RAM", fit.memoryMB);
    }
    return {};
}

// "a", "a and b", "a, b and c".
std::string listOf(const Fit& fit) {
    std::string list;
    for (std::size_t i = 0; i < fit.changes.size(); ++i) {
        if (i > 0) list += i + 1 == fit.changes.size() ? " and " : ", ";
        list += describe(fit.changes[i], fit);
    }
    return list;
}

// The sample file sizes a plan keeps when it keeps every sound on the target's pads, in sound order
// as the planner hands them to the disk allocation. They depend on mono and octave compression
// only, so each of the four pairs is computed once per program.
struct Sizes {
    std::vector<std::int64_t> files;
    std::int64_t total = 0;
};

class SizeTable {
public:
    explicit SizeTable(const Program& program) : program_(program) {}

    const Sizes& of(const Options& options) {
        std::optional<Sizes>& entry = table_[(options.mono ? 1 : 0) + (options.octaveCompression ? 2 : 0)];
        if (!entry) {
            entry.emplace();
            for (const Sound& sound : program_.sounds) {
                if (sound.pad > options.padCount()) continue;
                // Counted as the planner stores it, with the silence a short one-shot is given.
                Sound stored = sound;
                stored.silenceFrames = silenceFrames(sound, options);
                entry->files.push_back(options.sampleSize(stored));
                entry->total += entry->files.back();
            }
        }
        return *entry;
    }

    // The same disk limits the planner applies, on the sizes of every sound kept: a necessary
    // condition for a whole plan. Each size pair and floppy geometry is allocated once.
    bool fitsDisks(const Options& options) {
        if (!options.hfe()) return true;
        std::optional<bool>& entry =
            disks_[(options.mono ? 1 : 0) + (options.octaveCompression ? 2 : 0) + (options.extended() ? 4 : 0)];
        if (!entry) entry = allocates(of(options), options);
        return *entry;
    }

private:
    static bool allocates(const Sizes& sizes, const Options& options) {
        const std::int64_t cluster = options.cluster();
        const std::int64_t per = options.diskBytes() / cluster;
        const std::int64_t pgm = options.programSize(static_cast<std::int64_t>(sizes.files.size()));
        std::int64_t units = (pgm + cluster - 1) / cluster;
        for (const std::int64_t size : sizes.files) {
            const std::int64_t clusters = (size + cluster - 1) / cluster;
            if (clusters > per) return false;
            units += clusters;
        }
        if (units > maxDisks * per) return false;
        return !tryAllocate(sizes.files, pgm, options.diskBytes(), cluster).failure;
    }

    const Program& program_;
    std::array<std::optional<Sizes>, 4> table_;
    std::array<std::optional<bool>, 8> disks_;
};

Options withChanges(Options options, const Fit& fit) {
    for (Change change : fit.changes) {
        switch (change) {
            case Change::mono:
                options.mono = true;
                break;
            case Change::octaveCompression:
                options.octaveCompression = true;
                break;
            case Change::extendedFloppies:
                options.modded = true;
                options.capacity = std::string(extendedCapacity);
                break;
            case Change::memory:
                options.setMemory(fit.memoryMB);
                break;
        }
    }
    return options;
}

}  // namespace

bool losesToLimits(const Planned& row) {
    if (row.program.error) return false;
    if (row.error && isAllocationFailure(*row.error)) return true;
    // A failure once the sounds were settled is about mute groups, which keeping more pads never
    // mends; with every sound dropped the failure says only that nothing remains.
    if (row.error && !row.program.sounds.empty()) return false;
    return std::any_of(row.program.missing.begin(), row.program.missing.end(), lostToLimits);
}

std::optional<Fit> fit(const Program& program, const Planned& row, const Options& options, bool allowModPack) {
    if (program.error || !losesToLimits(row)) return std::nullopt;
    SizeTable table(program);
    const std::vector<Candidate> candidates = candidatesFor(program, table.of(options).total, options, allowModPack);
    const std::int64_t largestMemory = options.memorySizes().back();
    // Native mute on floppies of a modded sampler holds four groups: more fail the plan however it fits.
    std::set<int> used;
    for (const Sound& sound : program.sounds) {
        if (sound.group > 0 && sound.pad <= options.padCount()) used.insert(sound.group);
    }
    const std::size_t groups = used.size();
    for (const unsigned mask : subsetsOf(candidates.size())) {
        Fit found;
        bool memory = false;
        for (std::size_t i = 0; i < candidates.size(); ++i) {
            if (!(mask & (1u << i))) continue;
            found.changes.push_back(candidates[i].change);
            memory = memory || candidates[i].change == Change::memory;
        }
        found.modPack = !options.modded;
        found.memoryMB = memory ? largestMemory : 0;
        // The exact sizes decide first what cannot work; only sets that pass are planned in full.
        const Options trial = withChanges(options, found);
        const Sizes& sizes = table.of(trial);
        if (sizes.files.empty() || sizes.total > trial.ramBytes()) continue;
        if (memory) {
            // More memory than the current one is only part of a smallest set when it is needed;
            // the set without it was tried before. Take the smallest size that holds the samples.
            if (sizes.total <= options.ramBytes()) continue;
            for (const std::int64_t mb : options.memorySizes()) {
                if (mb > options.ramMB() && mb * 1048576 >= sizes.total) {
                    found.memoryMB = mb;
                    break;
                }
            }
        }
        if (trial.nativeMute() && groups > nativeMuteGroups) continue;
        if (!table.fitsDisks(trial)) continue;
        const Planned planned = plan(program, withChanges(options, found));
        if (!isWhole(planned)) continue;
        const Options applied = withChanges(options, found);
        found.floppies = applied.hfe() ? static_cast<int>(planned.groups.size()) : 0;
        found.bytes = planned.bytes;
        found.modPack =
            found.modPack && std::count(found.changes.begin(), found.changes.end(), Change::extendedFloppies) > 0;
        const std::int64_t samples =
            planned.bytes - applied.programSize(static_cast<std::int64_t>(planned.program.sounds.size()));
        const std::string result =
            applied.hfe() ? fmt::format("{} {}", found.floppies, found.floppies == 1 ? "floppy" : "floppies")
                          // The samples' size is in decimal megabytes and the memory in binary ones: beside
                          // "2 MB RAM", 2.04 MB would read as too much for a program that fits, so the share
                          // of the memory says it, as the memory bars do.
                          : fmt::format("{} \u00B7 {} of {} MB RAM", sizeLabel(samples),
                                        shareLabel(samples, applied.ramBytes()), applied.ramMB());
        found.text = fmt::format("Fits whole with {}: {}.", listOf(found), result);
        return found;
    }
    // Nothing keeps it whole: say what was tried, every change at once with the most memory. More
    // memory goes unnamed when the samples made as small as they can be fit the memory there is:
    // then something else stops the program, and naming memory would send the person shopping.
    Fit none;
    for (const Candidate& candidate : candidates) {
        if (candidate.change != Change::memory) none.changes.push_back(candidate.change);
    }
    const bool memoryStops = table.of(withChanges(options, none)).total > options.ramBytes();
    if (memoryStops && std::any_of(candidates.begin(), candidates.end(),
                                   [](const Candidate& c) { return c.change == Change::memory; })) {
        none.changes.push_back(Change::memory);
    }
    none.memoryMB = largestMemory;
    none.modPack = !options.modded;
    none.text = none.changes.empty() ? "Does not fit whole with any choice this sampler can take."
                                     : fmt::format("Does not fit whole even with {}.", listOf(none));
    none.changes.clear();
    none.memoryMB = 0;
    none.modPack = false;
    return none;
}

std::vector<std::optional<Fit>> fitAll(const std::vector<Program>& programs, const std::vector<Planned>& rows,
                                       const Options& options, WorkerPool& pool, bool allowModPack) {
    std::vector<std::optional<Fit>> fits(programs.size());
    // Most rows need nothing: only those that lost pads to a limit are handed to the threads.
    std::vector<std::size_t> losing;
    for (std::size_t i = 0; i < programs.size() && i < rows.size(); ++i) {
        if (!programs[i].error && losesToLimits(rows[i])) losing.push_back(i);
    }
    pool.forEach(losing.size(), [&](std::size_t k) {
        const std::size_t i = losing[k];
        fits[i] = fit(programs[i], rows[i], options, allowModPack);
    });
    return fits;
}

Options applyFit(const Fit& fit, Options options) { return withChanges(std::move(options), fit); }

}  // namespace quorvane::Planner
