// One conversion run as both front ends drive it: its steps' progress and the sentences it fails with.

#include "convert/Run.h"
#include "convert/Steps.h"
#include "core/Failure.h"
#include "support/Kit.h"
#include "support/Support.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <new>
#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

namespace quorvane {
namespace {

namespace fs = std::filesystem;
using test::TempDir;
namespace fixture = test::kit;

// Running out of memory is worded by the step it stopped, the same in the window and on the
// command line; every other error keeps its own sentence.
TEST(Run, failuresAreWordedByTheirStep) {
    EXPECT_EQ(Convert::outOfMemory(Convert::Step::reading), "Not enough memory to read the expansion.");
    EXPECT_EQ(Convert::outOfMemory(Convert::Step::planning), "Not enough memory to plan the programs.");
    EXPECT_EQ(Convert::exportMessage(std::bad_alloc()), "Not enough memory to export the programs.");
    EXPECT_EQ(Convert::exportMessage(std::length_error("vector")), "Not enough memory to export the programs.");
    EXPECT_EQ(
        Convert::exportMessage(std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again))),
        "Not enough memory to export the programs.");
    EXPECT_EQ(Convert::exportMessage(Failure("Choose an output folder outside the source expansion.")),
              "Choose an output folder outside the source expansion.");
}

TEST(Run, readReportsEachProgramWithItsCountAndFailsWithTheSentence) {
    TempDir temp;
    fixture::writeBytes(temp / "Kit/kick.wav", fixture::silentWav(441));
    for (const char* name : {"A", "B"}) {
        test::writeFile(temp / "Kit" / (std::string(name) + ".xpm"), fixture::program(name, fixture::pad(1, "kick")));
    }
    std::vector<Convert::Progress> seen;
    const Expansion expansion = Convert::read(temp / "Kit", {}, [&](const Convert::Progress& p) { seen.push_back(p); });
    EXPECT_EQ(expansion.programs.size(), 2u);
    EXPECT_EQ(seen,
              (std::vector<Convert::Progress>{{.text = "Reading 1 of 2: A", .fraction = 0.5, .item = 1, .items = 2},
                                              {.text = "Reading 2 of 2: B", .fraction = 1.0, .item = 2, .items = 2}}));

    // A stop seen while the last program is read ends the read as cancelled.
    bool stop = false;
    EXPECT_FAILURE(
        Convert::read(
            temp / "Kit", [&] { return stop; }, [&](const Convert::Progress& p) { stop = p.item == p.items; }),
        "Cancelled.");
    EXPECT_FAILURE(Convert::read(temp / "Gone", {}, {}),
                   "Cannot read \u201C" + (temp / "Gone").string() + "\u201D: No such file or directory.");
}

}  // namespace
}  // namespace quorvane
