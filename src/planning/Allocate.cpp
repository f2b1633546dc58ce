#include "core/Failure.h"
#include "planning/Allocation.h"
#include "planning/Planner.h"

#include <algorithm>
#include <array>
#include <numeric>

namespace quorvane::Planner {

namespace {

// The sampler asks for at most three disks per program.
constexpr int maxDisks = 3;
// Calls of place() allowed per attempt; keeps one program's search short enough to re-plan
// every program on each option change.
constexpr std::int64_t maxSteps = 200000;

constexpr const char* tooLarge = "One sample is larger than an HFE disk. Try mono or a larger HFE.";
constexpr const char* tooMany = "Exceeds the limit of three HFE disks. Try mono or a larger HFE.";
constexpr const char* noArrangement = "Whole samples cannot be placed on three disks.";
constexpr const char* tooComplex = "Disk allocation is too complex; program skipped.";

std::int64_t clustersOf(std::int64_t bytes, std::int64_t cluster) { return (bytes + cluster - 1) / cluster; }

// A search state up to symmetry: the position in the placement order and the multiset of free
// clusters. Which disk has which free space does not matter for what still fits. The free clusters
// of all disks together follow from the position, so the two smallest values fix the third.
struct State {
    std::int64_t position = -1;  // -1 marks an empty slot of StateSet
    std::int64_t lowest = 0;
    std::int64_t middle = 0;

    bool operator==(const State&) const = default;
};

// The states already proved to lead nowhere: an open-addressing hash set, since one attempt can
// record up to 200,000 of them and a node per entry would dominate the search.
class StateSet {
public:
    StateSet() : slots_(64) {}

    bool contains(const State& state) const { return slots_[find(state)] == state; }

    void insert(const State& state) {
        if (2 * (count_ + 1) > slots_.size()) grow();
        State& slot = slots_[find(state)];
        if (slot.position < 0) {
            slot = state;
            ++count_;
        }
    }

private:
    static std::uint64_t hash(const State& state) {
        std::uint64_t h = static_cast<std::uint64_t>(state.position);
        h = (h ^ static_cast<std::uint64_t>(state.lowest)) * 0x9E3779B97F4A7C15ull;
        h = (h ^ static_cast<std::uint64_t>(state.middle)) * 0x9E3779B97F4A7C15ull;
        return h ^ (h >> 29);
    }

    // The slot holding `state`, or the empty slot where it belongs.
    std::size_t find(const State& state) const {
        const std::size_t mask = slots_.size() - 1;
        std::size_t i = static_cast<std::size_t>(hash(state)) & mask;
        while (slots_[i].position >= 0 && !(slots_[i] == state)) i = (i + 1) & mask;
        return i;
    }

    void grow() {
        std::vector<State> old(slots_.size() * 2);
        old.swap(slots_);
        for (const State& state : old) {
            if (state.position >= 0) slots_[find(state)] = state;
        }
    }

    std::vector<State> slots_;  // a power of two of them, at most half used
    std::size_t count_ = 0;
};

// One attempt with a fixed number of disks: a depth-first search over the placement order that
// tries the fullest disk first (best fit), skips disks whose free space equals one already tried,
// and remembers the states that led nowhere.
class Attempt {
public:
    Attempt(const std::vector<std::int64_t>& units, const std::vector<int>& order, std::int64_t per,
            std::int64_t programUnits, int disks)
        : units_(units), order_(order), disks_(disks), lists_(static_cast<std::size_t>(disks)) {
        for (int d = 0; d < disks_; ++d) free_[static_cast<std::size_t>(d)] = per;
        free_[0] -= programUnits;
    }

    // Places the samples from `position` on; true when all of them found a disk. After the step
    // bound it returns false all the way up and gaveUp() holds.
    bool place(std::size_t position) {
        if (++steps_ > maxSteps) return false;
        if (position == order_.size()) return true;
        const State key = stateAt(position);
        if (failed_.contains(key)) return false;
        const int item = order_[position];
        const std::int64_t need = units_[static_cast<std::size_t>(item)];

        std::array<std::int64_t, maxDisks> tried{};
        int triedCount = 0;
        for (std::size_t d : byFree()) {
            if (d >= static_cast<std::size_t>(disks_)) break;
            if (free_[d] < need) continue;
            // Another disk with the same free space leads to the same state.
            if (std::find(tried.begin(), tried.begin() + triedCount, free_[d]) != tried.begin() + triedCount) continue;
            tried[static_cast<std::size_t>(triedCount++)] = free_[d];
            free_[d] -= need;
            lists_[d].push_back(item);
            if (place(position + 1)) return true;
            if (gaveUp()) return false;
            lists_[d].pop_back();
            free_[d] += need;
        }
        failed_.insert(key);
        return false;
    }

    bool gaveUp() const { return steps_ > maxSteps; }

    std::vector<std::vector<int>> lists() && { return std::move(lists_); }

private:
    // The disks by free clusters, fewest first, equal counts in disk order (best fit); unused
    // entries past the attempt's disk count sort last.
    std::array<std::size_t, maxDisks> byFree() const {
        std::array<std::size_t, maxDisks> order{0, 1, 2};
        const auto before = [&](std::size_t a, std::size_t b) {
            const bool usedA = a < static_cast<std::size_t>(disks_), usedB = b < static_cast<std::size_t>(disks_);
            if (usedA != usedB) return usedA;
            return free_[a] != free_[b] ? free_[a] < free_[b] : a < b;
        };
        if (before(order[1], order[0])) std::swap(order[0], order[1]);
        if (before(order[2], order[1])) std::swap(order[1], order[2]);
        if (before(order[1], order[0])) std::swap(order[0], order[1]);
        return order;
    }

    State stateAt(std::size_t position) const {
        // Disks beyond this attempt's count stay at 0, the same in every state of the attempt.
        std::array<std::int64_t, maxDisks> f = free_;
        if (f[1] < f[0]) std::swap(f[0], f[1]);
        if (f[2] < f[1]) std::swap(f[1], f[2]);
        if (f[1] < f[0]) std::swap(f[0], f[1]);
        return State{.position = static_cast<std::int64_t>(position), .lowest = f[0], .middle = f[1]};
    }

    const std::vector<std::int64_t>& units_;
    const std::vector<int>& order_;
    int disks_;
    std::array<std::int64_t, maxDisks> free_{};
    std::vector<std::vector<int>> lists_;
    std::int64_t steps_ = 0;
    StateSet failed_;
};

}  // namespace

Allocation tryAllocate(std::span<const std::int64_t> sizes, std::int64_t pgm, std::int64_t capacity,
                       std::int64_t cluster) {
    // Everything is counted in whole clusters, as the volume will store it: a 1-byte file takes one.
    const std::int64_t per = capacity / cluster;
    std::vector<std::int64_t> units;
    units.reserve(sizes.size());
    for (std::int64_t size : sizes) units.push_back(clustersOf(size, cluster));
    const std::int64_t programUnits = clustersOf(pgm, cluster);
    const std::int64_t total = std::accumulate(units.begin(), units.end(), programUnits);

    if (programUnits > per || std::any_of(units.begin(), units.end(), [&](std::int64_t u) { return u > per; })) {
        return {.failure = tooLarge};
    }
    if (total > maxDisks * per) return {.failure = tooMany};

    // Largest first; equal sizes in sound order.
    std::vector<int> order(units.size());
    std::iota(order.begin(), order.end(), 0);
    std::sort(order.begin(), order.end(), [&](int a, int b) {
        const std::int64_t ua = units[static_cast<std::size_t>(a)], ub = units[static_cast<std::size_t>(b)];
        return ua != ub ? ua > ub : a < b;
    });

    // Fewer disks than the clusters need cannot work; each failed attempt proves that count impossible.
    for (int disks = per > 0 ? static_cast<int>(std::max<std::int64_t>(1, clustersOf(total, per))) : 1;; ++disks) {
        Attempt attempt(units, order, per, programUnits, disks);
        if (attempt.place(0)) return {.disks = std::move(attempt).lists()};
        // The bound ends the whole allocation, whatever more disks might allow.
        if (attempt.gaveUp()) return {.failure = tooComplex};
        if (disks == maxDisks) return {.failure = noArrangement};
    }
}

bool isAllocationFailure(std::string_view message) {
    return message == tooLarge || message == tooMany || message == noArrangement || message == tooComplex;
}

std::vector<std::vector<int>> allocate(std::span<const std::int64_t> sizes, std::int64_t pgm, std::int64_t capacity,
                                       std::int64_t cluster) {
    Allocation allocation = tryAllocate(sizes, pgm, capacity, cluster);
    if (allocation.failure) throw Failure(allocation.failure);
    return std::move(allocation.disks);
}

}  // namespace quorvane::Planner
