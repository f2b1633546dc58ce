#include "planning/Planner.h"

#include "core/Failure.h"

#include <algorithm>
#include <array>
#include <numeric>
#include <unordered_set>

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

// A search state up to symmetry: the position in the placement order and the free clusters of the
// disks in ascending order. Which disk has which free space does not matter for what still fits.
struct State {
    std::int64_t position = 0;
    std::array<std::int64_t, maxDisks> free{};

    bool operator==(const State&) const = default;
};

struct StateHash {
    std::size_t operator()(const State& state) const {
        std::uint64_t h = static_cast<std::uint64_t>(state.position) * 0x9E3779B97F4A7C15ull;
        for (std::int64_t value : state.free) {
            h ^= static_cast<std::uint64_t>(value) + 0x9E3779B97F4A7C15ull + (h << 6) + (h >> 2);
        }
        return static_cast<std::size_t>(h);
    }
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

    // Places the samples from `position` on; true when all of them found a disk.
    bool place(std::size_t position) {
        ++steps_;
        require(steps_ <= maxSteps, tooComplex);
        if (position == order_.size()) return true;
        const State key = stateAt(position);
        if (failed_.contains(key)) return false;
        const int item = order_[position];
        const std::int64_t need = units_[static_cast<std::size_t>(item)];

        // Fewest free clusters first; equal counts in disk order.
        std::array<std::size_t, maxDisks> byFree{0, 1, 2};
        std::stable_sort(byFree.begin(), byFree.begin() + disks_,
                         [&](std::size_t a, std::size_t b) { return free_[a] < free_[b]; });
        std::array<std::int64_t, maxDisks> tried{};
        int triedCount = 0;
        for (int i = 0; i < disks_; ++i) {
            const std::size_t d = byFree[static_cast<std::size_t>(i)];
            if (free_[d] < need) continue;
            // Another disk with the same free space leads to the same state.
            if (std::find(tried.begin(), tried.begin() + triedCount, free_[d]) != tried.begin() + triedCount) continue;
            tried[static_cast<std::size_t>(triedCount++)] = free_[d];
            free_[d] -= need;
            lists_[d].push_back(item);
            if (place(position + 1)) return true;
            lists_[d].pop_back();
            free_[d] += need;
        }
        failed_.insert(key);
        return false;
    }

    std::vector<std::vector<int>> lists() && { return std::move(lists_); }

private:
    State stateAt(std::size_t position) const {
        State state;
        state.position = static_cast<std::int64_t>(position);
        // Insertion sort of at most three values.
        for (int i = 0; i < disks_; ++i) {
            const std::int64_t value = free_[static_cast<std::size_t>(i)];
            int j = i;
            for (; j > 0 && state.free[static_cast<std::size_t>(j - 1)] > value; --j) {
                state.free[static_cast<std::size_t>(j)] = state.free[static_cast<std::size_t>(j - 1)];
            }
            state.free[static_cast<std::size_t>(j)] = value;
        }
        return state;
    }

    const std::vector<std::int64_t>& units_;
    const std::vector<int>& order_;
    int disks_;
    std::array<std::int64_t, maxDisks> free_{};
    std::vector<std::vector<int>> lists_;
    std::int64_t steps_ = 0;
    std::unordered_set<State, StateHash> failed_;
};

}  // namespace

std::vector<std::vector<int>> allocate(std::span<const std::int64_t> sizes, std::int64_t pgm, std::int64_t capacity,
                                       std::int64_t cluster) {
    // Everything is counted in whole clusters, as the volume will store it: a 1-byte file takes one.
    const std::int64_t per = capacity / cluster;
    std::vector<std::int64_t> units;
    units.reserve(sizes.size());
    for (std::int64_t size : sizes) units.push_back(clustersOf(size, cluster));
    const std::int64_t programUnits = clustersOf(pgm, cluster);
    const std::int64_t total = std::accumulate(units.begin(), units.end(), programUnits);

    require(programUnits <= per && std::all_of(units.begin(), units.end(), [&](std::int64_t u) { return u <= per; }),
            tooLarge);
    require(total <= maxDisks * per, tooMany);

    // Largest first; equal sizes in sound order.
    std::vector<int> order(units.size());
    std::iota(order.begin(), order.end(), 0);
    std::stable_sort(order.begin(), order.end(), [&](int a, int b) {
        return units[static_cast<std::size_t>(a)] > units[static_cast<std::size_t>(b)];
    });

    // Fewer disks than the clusters need cannot work; each failed attempt proves that count impossible.
    int disks = per > 0 ? static_cast<int>(std::max<std::int64_t>(1, clustersOf(total, per))) : 1;
    for (;; ++disks) {
        Attempt attempt(units, order, per, programUnits, disks);
        if (attempt.place(0)) return std::move(attempt).lists();
        require(disks < maxDisks, noArrangement);
    }
}

}  // namespace quorvane::Planner
