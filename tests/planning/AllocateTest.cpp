#include "planning/Planner.h"
#include "support/Support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <numeric>
#include <random>

namespace quorvane {
namespace {

using Disks = std::vector<std::vector<int>>;

const std::string tooLarge = "One sample is larger than an HFE disk. Try mono or a larger HFE.";
const std::string tooMany = "Exceeds the limit of three HFE disks. Try mono or a larger HFE.";
const std::string noArrangement = "Whole samples cannot be placed on three disks.";
const std::string tooComplex = "Disk allocation is too complex; program skipped.";

// Byte sizes that take exactly the given clusters, at the largest size each still fits.
std::vector<std::int64_t> bytesOf(const std::vector<std::int64_t>& units, std::int64_t cluster) {
    std::vector<std::int64_t> sizes;
    sizes.reserve(units.size());
    for (std::int64_t u : units) sizes.push_back(u * cluster);
    return sizes;
}

// Sizes in whole clusters of 512 bytes: the placement order, best fit and every failure before the search.
TEST(Allocate, placesLargestFirstWithBestFitOrFails) {
    struct Case {
        const char* name;
        std::int64_t per;
        std::int64_t programUnits;
        std::vector<std::int64_t> units;
        Disks expected;
        std::string failure;  // "" = placed as expected
    };
    const Case cases[] = {
        {"fills the first disk exactly, then the second", 10, 1, {5, 4, 3, 3}, {{0, 1}, {2, 3}}},
        {"program alone on the first disk", 100, 10, {95}, {{}, {0}}},
        {"a sample of a whole disk moves off the program's disk", 10, 1, {10, 2}, {{1}, {0}}},
        {"everything on one disk, largest first", 100, 5, {3, 20, 7, 20}, {{1, 3, 2, 0}}},
        {"equal sizes in index order", 10, 1, {2, 2, 2, 2}, {{0, 1, 2, 3}}},
        {"best fit prefers the fuller disk", 10, 1, {9, 6, 4, 3}, {{0}, {1, 2}, {3}}},
        {"backtracks when best fit leads nowhere", 10, 2, {6, 5, 3, 3}, {{1, 2}, {0, 3}}},
        {"no samples", 10, 1, {}, {{}}},
        {"three full disks", 10, 1, {9, 10, 10}, {{0}, {1}, {2}}},
        {"one sample over a disk", 10, 1, {11}, {}, tooLarge},
        {"one sample over a disk although the total fits", 10, 1, {11, 1}, {}, tooLarge},
        {"program over a disk", 10, 11, {1}, {}, tooLarge},
        {"one cluster over three disks", 10, 1, {10, 10, 10}, {}, tooMany},
        {"no arrangement although the total fits", 10, 1, {6, 6, 6, 6}, {}, noArrangement},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<std::int64_t> sizes = bytesOf(c.units, 512);
        if (c.failure.empty()) {
            EXPECT_EQ(Planner::allocate(sizes, c.programUnits * 512, c.per * 512, 512), c.expected);
        } else {
            EXPECT_FAILURE(Planner::allocate(sizes, c.programUnits * 512, c.per * 512, 512), c.failure);
        }
    }
}

TEST(Allocate, countsWholeClusters) {
    // 1 byte takes a whole cluster: 9 one-byte samples and a 1-byte program fill 10 clusters.
    const std::vector<std::int64_t> ones(9, 1);
    EXPECT_EQ(Planner::allocate(ones, 1, 10 * 512, 512).size(), 1u);
    const std::vector<std::int64_t> tens(10, 1);
    EXPECT_EQ(Planner::allocate(tens, 1, 10 * 512, 512).size(), 2u);
    // One byte past a cluster boundary needs another cluster; capacity below a cluster counts nothing.
    EXPECT_EQ(Planner::allocate(std::vector<std::int64_t>{9 * 512 + 1}, 512, 10 * 512 + 511, 512), (Disks{{}, {0}}));
    EXPECT_EQ(Planner::allocate(std::vector<std::int64_t>{9 * 512}, 512, 10 * 512 + 511, 512), (Disks{{0}}));
}

// An independent answer: the fewest disks (1–3) over which the samples fit, by trying every
// assignment of samples to disks; 0 when none exists.
int fewestDisks(const std::vector<std::int64_t>& units, std::int64_t per, std::int64_t programUnits) {
    for (int disks = 1; disks <= 3; ++disks) {
        std::vector<std::int64_t> free(static_cast<std::size_t>(disks), per);
        free[0] -= programUnits;
        const auto fits = [&](auto&& self, std::size_t item) -> bool {
            if (item == units.size()) return true;
            for (std::int64_t& f : free) {
                if (f < units[item]) continue;
                f -= units[item];
                const bool placed = self(self, item + 1);
                f += units[item];
                if (placed) return true;
            }
            return false;
        };
        if (free[0] >= 0 && fits(fits, 0)) return disks;
    }
    return 0;
}

TEST(Allocate, usesTheFewestDisksThatExhaustiveSearchFinds) {
    std::mt19937 random(20240611);  // fixed: a failing instance can be replayed
    std::map<std::string, int> outcomes;
    for (int instance = 0; instance < 4000; ++instance) {
        const auto pick = [&](std::int64_t low, std::int64_t high) {
            return std::uniform_int_distribution<std::int64_t>(low, high)(random);
        };
        const std::int64_t cluster = std::array<std::int64_t, 3>{1, 512, 2048}[static_cast<std::size_t>(pick(0, 2))];
        const std::int64_t per = pick(4, 40);
        const std::int64_t programUnits = pick(1, 3);
        const auto count = static_cast<std::size_t>(pick(0, 9));
        const std::int64_t largest = pick(1, per + 1);
        std::vector<std::int64_t> units, sizes;
        for (std::size_t i = 0; i < count; ++i) {
            const std::int64_t u = pick(0, 15) == 0 ? 0 : pick(1, largest);
            units.push_back(u);
            sizes.push_back(u == 0 ? 0 : pick((u - 1) * cluster + 1, u * cluster));  // any byte size of u clusters
        }
        const std::int64_t pgm = pick((programUnits - 1) * cluster + 1, programUnits * cluster);
        const std::int64_t capacity = per * cluster + pick(0, cluster - 1);

        SCOPED_TRACE(::testing::Message() << "instance " << instance << " per " << per << " program " << programUnits
                                          << " units " << ::testing::PrintToString(units));
        const std::int64_t total = std::accumulate(units.begin(), units.end(), programUnits);
        const bool oversized = std::any_of(units.begin(), units.end(), [&](std::int64_t u) { return u > per; });
        const int expected = oversized ? 0 : fewestDisks(units, per, programUnits);
        if (oversized || total > 3 * per || expected == 0) {
            const std::string& message = oversized ? tooLarge : total > 3 * per ? tooMany : noArrangement;
            ++outcomes[message];
            EXPECT_FAILURE(Planner::allocate(sizes, pgm, capacity, cluster), message);
            continue;
        }
        ++outcomes[std::to_string(expected) + " disks"];
        const Disks disks = Planner::allocate(sizes, pgm, capacity, cluster);
        ASSERT_EQ(disks.size(), static_cast<std::size_t>(expected));

        // Placement order: more clusters first, equal clusters by index; each disk lists in that order.
        std::vector<int> order(count);
        std::iota(order.begin(), order.end(), 0);
        std::stable_sort(order.begin(), order.end(), [&](int a, int b) {
            return units[static_cast<std::size_t>(a)] > units[static_cast<std::size_t>(b)];
        });
        std::vector<int> seen(count);
        for (std::size_t d = 0; d < disks.size(); ++d) {
            std::int64_t used = d == 0 ? programUnits : 0;
            for (int index : disks[d]) {
                ASSERT_GE(index, 0);
                ASSERT_LT(static_cast<std::size_t>(index), count);
                ++seen[static_cast<std::size_t>(index)];
                used += units[static_cast<std::size_t>(index)];
            }
            EXPECT_LE(used, per) << "disk " << d;
            if (d > 0) {
                EXPECT_FALSE(disks[d].empty()) << "disk " << d;
            }
            EXPECT_TRUE(std::is_sorted(disks[d].begin(), disks[d].end(),
                                       [&](int a, int b) {
                                           return std::find(order.begin(), order.end(), a) <
                                                  std::find(order.begin(), order.end(), b);
                                       }))
                << "disk " << d;
        }
        EXPECT_EQ(seen, std::vector<int>(count, 1));
    }
    // The generator must reach every outcome, or the comparison proves less than it seems.
    for (const std::string& outcome :
         {std::string("1 disks"), std::string("2 disks"), std::string("3 disks"), tooLarge, tooMany, noArrangement}) {
        EXPECT_GE(outcomes[outcome], 20) << outcome;
    }
}

// Samples of an even number of clusters can never fill a disk of an odd number, so a set that
// needs every cluster but one of three such disks has no arrangement. Forty distinct sizes leave
// too many states to rule that out within the step bound, so the search gives up instead.
TEST(Allocate, givesUpAfterItsStepBound) {
    std::vector<std::int64_t> sizes;
    for (std::int64_t units = 172; units <= 248; units += 2) sizes.push_back(units * 512);
    sizes.push_back(346 * 512);  // 8,536 sample clusters + 4 program clusters = 3 × 2,847 − 1
    EXPECT_FAILURE(Planner::allocate(sizes, 4 * 512, 1457664, 512), tooComplex);
}

// The bound ends the whole allocation, even when an attempt with fewer disks exhausts it and a
// further disk would hold everything: 64 even sizes that need both odd disks to the last cluster,
// and three disks of 60,001 clusters with room to spare.
TEST(Allocate, stepBoundEndsTheAllocationBeforeALargerSetIsTried) {
    std::mt19937 random(7);
    const std::int64_t per = 60001;
    const std::int64_t target = 2 * per - 2;  // beside 2 program clusters: every cluster of two disks
    std::vector<std::int64_t> units(64);
    std::int64_t sum = 0;
    do {
        sum = 0;
        for (std::int64_t& u : units) {
            u = 2 * std::uniform_int_distribution<std::int64_t>(1, target / 64)(random);
            sum += u;
        }
        units.back() += target - sum;
    } while (units.back() < 2 || units.back() > per);
    ASSERT_EQ(std::accumulate(units.begin(), units.end(), std::int64_t{0}), target);
    EXPECT_FAILURE(Planner::allocate(units, 2, per, 1), tooComplex);
    // Without the last sample the two-disk search has slack and succeeds at once.
    units.pop_back();
    EXPECT_EQ(Planner::allocate(units, 2, per, 1).size(), 2u);
}

}  // namespace
}  // namespace quorvane
