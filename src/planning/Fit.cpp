#include "planning/Fit.h"

#include "core/Labels.h"
#include "planning/Allocation.h"
#include "planning/Planner.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <numeric>
#include <utility>

namespace quorvane::Planner {

namespace {

// The sampler loads one program from at most three images.
constexpr std::int64_t maxDisks = 3;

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

std::vector<Candidate> candidatesFor(const Options& options, bool allowModPack) {
    std::vector<Candidate> candidates;
    const bool floppies = options.hfe() && !options.extended() && (options.modded || allowModPack);
    if (floppies && options.modded) candidates.push_back({Change::extendedFloppies, 0});
    if (!options.mono) candidates.push_back({Change::mono, 1});
    if (!options.usesWavProgram() && !options.octaveCompression) {
        candidates.push_back({Change::octaveCompression, 2});
    }
    if (floppies && !options.modded) candidates.push_back({Change::extendedFloppies, 3});
    if (options.ramMB() < options.memorySizes().back()) candidates.push_back({Change::memory, 4});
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

// The sizes a plan with `options` would weigh if it kept every sound: those on the target's pads.
struct Weights {
    std::int64_t samples = 0;  // bytes of all sample files
    bool fitsDisks = true;     // for floppy output: every sample fits one image and all fit three
};

Weights weigh(const Program& program, const Options& options) {
    Weights weights;
    const bool hfe = options.hfe();
    const std::int64_t cluster = options.cluster();
    const std::int64_t per = options.diskBytes() / cluster;
    std::int64_t units = 0, sounds = 0;
    for (const Sound& sound : program.sounds) {
        if (sound.pad > options.padCount()) continue;
        const std::int64_t size = options.sampleSize(sound);
        weights.samples += size;
        ++sounds;
        if (!hfe) continue;
        const std::int64_t clusters = (size + cluster - 1) / cluster;
        if (clusters > per) weights.fitsDisks = false;
        units += clusters;
    }
    if (hfe) {
        units += (options.programSize(sounds) + cluster - 1) / cluster;
        if (units > maxDisks * per) weights.fitsDisks = false;
    }
    return weights;
}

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
    if (std::any_of(row.program.missing.begin(), row.program.missing.end(), lostToLimits)) return true;
    return row.error && !row.program.error && isAllocationFailure(*row.error);
}

std::optional<Fit> fit(const Program& program, const Planned& row, const Options& options, bool allowModPack) {
    if (program.error || !losesToLimits(row)) return std::nullopt;
    const std::vector<Candidate> candidates = candidatesFor(options, allowModPack);
    const std::int64_t largestMemory = options.memorySizes().back();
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
        // The exact sizes decide first what cannot work: a plan that keeps every sound weighs these
        // against the same limits, so only sets that pass them are planned in full.
        const Options trial = withChanges(options, found);
        const Weights weights = weigh(program, trial);
        if (!weights.fitsDisks || weights.samples > trial.ramBytes()) continue;
        if (memory) {
            // More memory than the current one is only part of a smallest set when it is needed;
            // the set without it was tried before. Take the smallest size that holds the samples.
            if (weights.samples <= options.ramBytes()) continue;
            for (const std::int64_t mb : options.memorySizes()) {
                if (mb > options.ramMB() && mb * 1048576 >= weights.samples) {
                    found.memoryMB = mb;
                    break;
                }
            }
        }
        const Planned planned = plan(program, withChanges(options, found));
        if (!isWhole(planned)) continue;
        const Options applied = withChanges(options, found);
        found.floppies = applied.hfe() ? static_cast<int>(planned.groups.size()) : 0;
        found.bytes = planned.bytes;
        found.modPack =
            found.modPack && std::count(found.changes.begin(), found.changes.end(), Change::extendedFloppies) > 0;
        const std::string result =
            applied.hfe()
                ? fmt::format("{} {}", found.floppies, found.floppies == 1 ? "floppy" : "floppies")
                : fmt::format("{} of {} MB RAM",
                              sizeLabel(planned.bytes -
                                        applied.programSize(static_cast<std::int64_t>(planned.program.sounds.size()))),
                              applied.ramMB());
        found.text = fmt::format("Fits whole with {}: {}.", listOf(found), result);
        return found;
    }
    // Nothing keeps it whole: say what was tried, every change at once with the most memory.
    Fit none;
    for (const Candidate& candidate : candidates) none.changes.push_back(candidate.change);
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
