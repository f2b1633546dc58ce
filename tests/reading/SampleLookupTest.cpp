/*
 * Resolves a table of stored sample paths and names against one WavCatalogue and compares each
 * answer with a path or an exact failure message. The folder tree is written first, a scan
 * supplies the canonical root, and the catalogue must index that root before the lookups start.
 * The cases share the catalogue, so none of them begins with a fresh one.
 */
#include "reading/ExpansionReader.h"
#include "reading/WavCatalogue.h"
#include "support/Kit.h"
#include "support/Support.h"

#include <gtest/gtest.h>

namespace quorvane {
namespace {

namespace fs = std::filesystem;
using namespace test::kit;
using test::TempDir;
using test::writeFile;

TEST(SampleLookup, resolvesStoredPathsThenNames) {
    TempDir dir;
    const fs::path root = dir / "Pack";
    writeBytes(dir / "outside/Kick.wav", silentWav(1));
    writeBytes(dir / "outside/Clap.wav", silentWav(2));
    writeFile(root / "P.xpm", xpm(""));
    writeBytes(root / "Samples/Kick.wav", silentWav(100));
    writeBytes(root / "Other/Kick.wav", silentWav(200));
    // The two names differ in case and in folder, so a lookup that ignores case has two
    // candidates, and neither lies directly in the root.
    writeBytes(root / "Dup1/snare.wav", silentWav(300));
    writeBytes(root / "Dup2/Snare.wav", silentWav(400));
    writeBytes(root / "hat.wav", silentWav(500));
    writeBytes(root / "X/Hat.wav", silentWav(600));
    writeBytes(root / "One/Clap.WAV", silentWav(700));
    writeBytes(root / "Kit_[TrackData]/tom.wav", silentWav(800));
    writeBytes(root / "Y/tom.wav", silentWav(900));
    writeFile(root / "Notes/fake.wav", "hello");
    writeBytes(root / "Latin/Cafe\u0301.wav", silentWav(1000));  // decomposed é on disk
    // The target is relative to the folder of the link, so it names outside/Kick.wav beside the
    // pack.
    fs::create_symlink("../outside/Kick.wav", root / "Link.wav");

    // The catalogue as the scan leaves it before reading programs.
    const fs::path real = ExpansionReader({}).scan(root, {}).root;
    WavCatalogue catalogue({});
    catalogue.index(real);
    struct Case {
        const char* name;
        std::string sampleName;
        std::string file;
        std::string near;   // below the root; empty for the root
        std::string found;  // below the root; empty when the lookup fails
        std::string failure;
    };
    // A path that climbs out gives no file name to search by: Kick.wav would have two candidates
    // and fail, but the expected answer is the one for Clap. A path that is merely gone does give
    // its file name first, so Lost/snare.wav ends as ambiguous although Clap alone is unique.
    // Being in near means directly in that folder: hat.wav wins over X/Hat.wav when near is the
    // root.
    const Case cases[] = {
        {"stored path with backslashes", "Kick", "Samples\\Kick.wav", "", "Samples/Kick.wav", ""},
        {"stored path with forward slashes", "Kick", "Other/Kick.wav", "", "Other/Kick.wav", ""},
        {"stored path with dots staying inside", "Kick", "Samples\\..\\Other\\Kick.wav", "", "Other/Kick.wav", ""},
        {"stored path leading out: the name decides", "Clap", "..\\outside\\Kick.wav", "", "One/Clap.WAV", ""},
        {"stored link leading out: the name decides", "Clap", "Link.wav", "", "One/Clap.WAV", ""},
        {"absolute stored path stays below near", "X", (dir / "outside/Clap.wav").string(), "", "One/Clap.WAV", ""},
        {"stored path gone: its file name, any case", "X", "Gone/CLAP.wav", "", "One/Clap.WAV", ""},
        {"two candidates, one in near", "Hat", "", "", "hat.wav", ""},
        {"two candidates, one in the track folder", "tom", "", "Kit_[TrackData]", "Kit_[TrackData]/tom.wav", ""},
        {"two candidates, none in near", "Snare", "", "", "", "Ambiguous sample: Snare"},
        {"key 1 ambiguous while key 2 is unique", "Clap", "Lost/snare.wav", "", "", "Ambiguous sample: Clap"},
        {"name ending in .WAV gets no second extension", "Clap.WAV", "", "", "One/Clap.WAV", ""},
        {"name without extension", "clap", "", "", "One/Clap.WAV", ""},
        {"composed name finds a decomposed file name", "CAF\u00C9", "", "", "Latin/Cafe\u0301.wav", ""},
        {"nothing found", "Nope", "Nope\\Nope.wav", "", "", "Missing WAV: Nope"},
        {"a text file named .wav", "fake", "", "", "", "Not a WAV: fake.wav"},
        {"a stored path to a bad file is not searched further", "Clap", "Notes\\fake.wav", "", "",
         "Not a WAV: fake.wav"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Joining an empty path would add a trailing separator, so the root is passed as it
        // stands.
        const fs::path near = c.near.empty() ? real : real / c.near;
        if (c.failure.empty()) {
            EXPECT_EQ(catalogue.sample(c.sampleName, c.file, near, real).url, real / c.found);
        } else {
            EXPECT_FAILURE(catalogue.sample(c.sampleName, c.file, near, real), c.failure);
        }
    }
}

}  // namespace
}  // namespace quorvane
