// The window's model for the sampler the person owns: what would keep a program whole, applied to
// the whole target in one step, and the pad sheet of the programs ticked or exported.

#include "app/AppModel.h"
#include "app/TestPlatform.h"
#include "convert/PadSheetFile.h"
#include "core/Files.h"
#include "disk/Tools.h"
#include "support/Kit.h"
#include "support/Support.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace quorvane {
namespace {

namespace fs = std::filesystem;
using test::TempDir;
using test::TestPlatform;
namespace kit = test::kit;

// "Two Kits": Small (two mono 1-second pads) and Wide (one stereo 10-second pad, longer than a
// 1.44 MB floppy unless mixed to mono).
struct Scanned {
    TempDir temp;
    fs::path root = temp / "Kit";
    TestPlatform platform;
    AppModel model{platform};

    Scanned() {
        test::writeFile(root / "Expansion.xml", "<expansion><title>Two Kits</title></expansion>");
        kit::writeBytes(root / "Samples/Short.wav", kit::silentWav(44100));
        kit::writeBytes(root / "Samples/Wide10.wav", kit::silentWav(441000, 44100, 2));
        test::writeFile(root / "Small.xpm", kit::program("Small", kit::pad(1, "Short") + kit::pad(2, "Short")));
        test::writeFile(root / "Wide.xpm", kit::program("Wide", kit::pad(1, "Wide10")));
        Options options;
        options.setFormat("HFE");
        model.setOptions(options);
        model.scan(root);
        platform.settle();
    }
    std::string id(const std::string& stem) const { return (root / (stem + ".xpm")).string(); }
    const Planned& row(const std::string& stem) const {
        for (const Planned& r : model.rows()) {
            if (r.id() == id(stem)) return r;
        }
        throw std::runtime_error("no row " + stem);
    }
};

std::string pdfText(const fs::path& pdf) {
    const fs::path txt = pdf.string() + ".txt";
    EXPECT_EQ(std::system(("pdftotext '" + pdf.string() + "' '" + txt.string() + "'").c_str()), 0);
    const Bytes bytes = readFile(txt);
    return std::string(bytes.begin(), bytes.end());
}

TEST(AppModelFit, aRowThatDoesNotFitSaysWhatWouldAndOneStepAppliesIt) {
    Scanned s;
    ASSERT_EQ(s.model.fits().size(), 2u);
    EXPECT_EQ(s.model.fitOf(s.id("Small")), nullptr);
    const Planner::Fit* fit = s.model.fitOf(s.id("Wide"));
    ASSERT_NE(fit, nullptr);
    EXPECT_EQ(fit->text, "Fits whole with mono: 1 floppy.");
    EXPECT_TRUE(s.row("Wide").error);
    EXPECT_EQ(s.model.selected(), std::set<std::string>{s.id("Small")});

    s.model.show(s.row("Wide"));
    ASSERT_TRUE(s.model.details());
    EXPECT_NE(s.model.details()->find("Skipped: No convertible samples remain. See missing samples in Details.\n\n"
                                      "Fits whole with mono: 1 floppy.\n\n"),
              std::string::npos)
        << *s.model.details();

    // Nothing is changed while busy, nor for a row that has nothing to apply.
    s.model.applyFit(s.id("Small"));
    EXPECT_FALSE(s.model.busy());
    EXPECT_FALSE(s.model.options().mono);

    s.model.applyFit(s.id("Wide"));
    EXPECT_TRUE(s.model.options().mono);
    EXPECT_TRUE(s.model.options().hfe());
    EXPECT_TRUE(s.model.busy());
    s.platform.settle();
    EXPECT_FALSE(s.row("Wide").error);
    EXPECT_EQ(s.row("Wide").groups.size(), 1u);
    // It became convertible, so it is ticked; and the choice now on is not offered again.
    EXPECT_EQ(s.model.selected(), (std::set<std::string>{s.id("Small"), s.id("Wide")}));
    EXPECT_EQ(s.model.fitOf(s.id("Wide")), nullptr);
}

TEST(AppModelSheet, printsTheTickedProgramsOrThoseExportedIntoANewFileOnly) {
    Scanned s;
    TempDir out;
    s.model.printPadSheet();
    ASSERT_EQ(s.platform.fileRequests.size(), 1u);
    EXPECT_EQ(s.platform.fileRequests[0], (FileChoice{.title = "Print Pad Sheet",
                                                      .suggestedName = "Two Kits Pad Sheet.pdf",
                                                      .filterName = "PDF documents",
                                                      .extension = "pdf"}));
    EXPECT_TRUE(s.model.busy());
    EXPECT_FALSE(s.model.cancellable());
    // Dismissed: nothing changes.
    s.platform.answer(std::nullopt);
    EXPECT_FALSE(s.model.busy());

    s.model.printPadSheet();
    const fs::path ticked = out / "ticked.pdf";
    s.platform.answer(ticked);
    EXPECT_EQ(s.model.status(), "Writing the pad sheet\u2026");
    s.platform.settle();
    EXPECT_FALSE(s.model.busy());
    EXPECT_FALSE(s.model.failed());
    EXPECT_EQ(s.model.status(), "Saved the pad sheet \u201Cticked.pdf\u201D.");
    const Bytes pdf = readFile(ticked);
    ASSERT_GE(pdf.size(), 5u);
    EXPECT_EQ(std::string(pdf.begin(), pdf.begin() + 5), "%PDF-");

    // A name that is taken is refused and the file left as it was.
    test::writeFile(out / "taken.pdf", "mine");
    s.model.printPadSheet();
    s.platform.answer(out / "taken.pdf");
    s.platform.settle();
    EXPECT_TRUE(s.model.failed());
    EXPECT_EQ(s.model.status(), "\u201Ctaken.pdf\u201D already exists. Choose another name for the pad sheet.");
    const Bytes mine = readFile(out / "taken.pdf");
    EXPECT_EQ(std::string(mine.begin(), mine.end()), "mine");

    // After an export, the sheet is of what was exported, with the options it was planned for,
    // and the export stays shown.
    s.model.create();
    s.platform.answer(out.path());
    s.platform.settle();
    ASSERT_TRUE(s.model.output());
    Options files = s.model.options();
    files.setFormat("FILES");
    s.model.setOptions(files);  // as the window writes it, before the re-plan it starts
    s.model.setSelected({s.id("Small"), s.id("Wide")});
    ASSERT_EQ(s.model.padSheetRows().size(), 1u);
    EXPECT_EQ(s.model.padSheetRows()[0].id(), s.id("Small"));
    const fs::path exported = out / "exported.pdf";
    s.model.printPadSheet();
    s.platform.answer(exported);
    s.platform.settle();
    EXPECT_EQ(s.model.status(), "Saved the pad sheet \u201Cexported.pdf\u201D.");
    EXPECT_TRUE(s.model.output());
    if (!test::findTool("pdftotext")) GTEST_SKIP() << "pdftotext not installed (scripts/setup installs poppler-utils)";
    const std::string text = pdfText(exported);
    EXPECT_NE(text.find("Small"), std::string::npos) << text;
    EXPECT_EQ(text.find("Wide"), std::string::npos) << text;
    // The images of the floppy export, though plain files are chosen now.
    EXPECT_NE(text.find("_Part_1_of_1.hfe"), std::string::npos) << text;
}

TEST(AppModelSheet, theOfferedNameIsOneFileInTheFolderChosen) {
    const struct {
        std::string title, name;
    } cases[] = {
        {"Dusty Crates Vol. 2", "Dusty Crates Vol. 2 Pad Sheet.pdf"},
        {"AC/DC Kit", "AC_DC Kit Pad Sheet.pdf"},
        {".hidden", "_hidden Pad Sheet.pdf"},
        {"Tab\there", "Tab_here Pad Sheet.pdf"},
        {"", "Expansion Pad Sheet.pdf"},
        {"\u30C9\u30E9\u30E0", "\u30C9\u30E9\u30E0 Pad Sheet.pdf"},
    };
    for (const auto& c : cases) EXPECT_EQ(Convert::padSheetName(c.title), c.name) << c.title;
}

}  // namespace
}  // namespace quorvane
