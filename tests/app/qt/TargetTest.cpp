// The window for the sampler the person owns: the Memory choice beside the model, what would keep
// a program whole in the row's tooltip and in Details with one click to apply it, and the pad
// sheet from the File menu and beside "Created".

#include "app/qt/Application.h"
#include "app/qt/CapacityBar.h"
#include "app/qt/DetailsPanel.h"
#include "app/qt/QtText.h"
#include "app/qt/Screen.h"
#include "core/Files.h"
#include "support/Kit.h"

#include <QAccessible>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

namespace quorvane {
namespace {

namespace fs = std::filesystem;
using test::chooseTarget;
using test::ensureApplication;
using test::Kit;
using test::Screen;
using test::text;
namespace fixture = test::kit;

std::string items(const QComboBox* box) {
    std::string list;
    for (int i = 0; i < box->count(); ++i) {
        const std::string item = text(box->itemText(i));
        list += (list.empty() ? "" : "|") + (i == box->currentIndex() ? "[" + item + "]" : item);
    }
    return list;
}

TEST(WindowTarget, memoryListsWhatTheModelHoldsAndTheBarsCompareWithIt) {
    ensureApplication();
    Kit kit;
    Screen s;
    s.open(kit.root);
    auto* memory = s.find<QComboBox>("memory");
    EXPECT_EQ(text(memory->accessibleName()), "Memory");
    // A screen reader on Linux names a choice list by the label it is labelled by: the heading
    // over each list is that label.
    for (const char* name : {"target", "memory"}) {
        SCOPED_TRACE(name);
        QAccessibleInterface* node = QAccessible::queryAccessibleInterface(s.find<QComboBox>(name));
        ASSERT_NE(node, nullptr);
        std::string labels;
        for (const auto& [label, relation] : node->relations(QAccessible::Label))
            labels += text(label->text(QAccessible::Name));
        EXPECT_EQ(labels, std::string(name) == "target" ? "YOUR MPC" : "MEMORY");
    }
    EXPECT_EQ(items(memory), "2 MB|4 MB|8 MB|16 MB|[32 MB]");
    const auto bigBar = [&] {
        return text(s.rows()[1]->findChild<CapacityBar*>(QStringLiteral("memoryBar"))->toolTip());
    };
    EXPECT_EQ(bigBar(), "Sample memory: 5% of 32 MB RAM");

    memory->setCurrentIndex(0);
    s.platform.settle();
    EXPECT_EQ(s.model.options().ramMB(), 2);
    EXPECT_EQ(items(memory), "[2 MB]|4 MB|8 MB|16 MB|32 MB");
    EXPECT_EQ(bigBar(), "Sample memory: 85% of 2 MB RAM");
    EXPECT_EQ(text(s.find<QLabel>("selectionTotal")->toolTip()), "Sample memory, all loaded at once: 87% of 2 MB RAM");
    EXPECT_EQ(text(s.find<QLabel>("formatCaption")->text()),
              "All PGM + SND files together in one folder · 2 MB RAM target.");

    // The MPC 1000 has no 2 MB: its default, the largest; back on the MPC 2000XL, its own.
    chooseTarget(s, 1);
    EXPECT_EQ(items(memory), "16 MB|32 MB|64 MB|[128 MB]");
    EXPECT_EQ(text(s.find<QWidget>("wavColumn")->findChildren<QLabel*>().front()->text()), "128 MB RAM");
    memory->setCurrentIndex(0);
    s.platform.settle();
    EXPECT_EQ(text(s.find<QWidget>("wavColumn")->findChildren<QLabel*>().front()->text()), "16 MB RAM");
    // A size both hold stays with the model.
    chooseTarget(s, 0);
    EXPECT_EQ(items(memory), "2 MB|4 MB|8 MB|[16 MB]|32 MB");
}

// "Wide": one stereo 10-second pad, longer than a 1.44 MB floppy unless mixed to mono.
struct WideKit {
    test::TempDir temp;
    fs::path root = temp / "Wide Kit";
    WideKit() {
        test::writeFile(root / "Expansion.xml", "<expansion><title>Wide Kit</title></expansion>");
        fixture::writeBytes(root / "Samples/Short.wav", fixture::silentWav(44100));
        fixture::writeBytes(root / "Samples/Wide10.wav", fixture::silentWav(441000, 44100, 2));
        test::writeFile(root / "Small.xpm", fixture::program("Small", fixture::pad(1, "Short")));
        test::writeFile(root / "Wide.xpm", fixture::program("Wide", fixture::pad(1, "Wide10")));
    }
};

TEST(WindowTarget, aRowThatDoesNotFitSaysWhatWouldAndOneClickAppliesIt) {
    ensureApplication();
    WideKit kit;
    Screen s;
    Options hfe;
    hfe.setFormat("HFE");
    s.model.setOptions(hfe);
    s.open(kit.root);
    ASSERT_EQ(s.rows().size(), 2);
    QWidget* wide = s.rows()[1];
    EXPECT_EQ(text(wide->findChild<QLabel*>(QStringLiteral("output"))->text()), "Skipped");
    EXPECT_EQ(text(wide->toolTip()), "<p>Fits whole with mono: 1 floppy.</p>");
    // A screen reader reads the sentence, not the tool tip's markup.
    EXPECT_EQ(text(QAccessible::queryAccessibleInterface(wide)->text(QAccessible::Description)),
              "Fits whole with mono: 1 floppy.");
    EXPECT_EQ(text(s.rows()[0]->toolTip()), "");

    test::openDetails(s, 1);
    auto* fitText = s.find<QLabel>("fitText");
    auto* apply = s.find<QPushButton>("applyFit");
    EXPECT_TRUE(fitText->isVisible());
    EXPECT_EQ(text(fitText->text()), "Fits whole with mono: 1 floppy.");
    EXPECT_TRUE(apply->isVisible());
    EXPECT_NE(text(s.find<QLabel>("detailsText")->text()).find("Fits whole with mono: 1 floppy."), std::string::npos);

    QTest::mouseClick(apply, Qt::LeftButton);
    s.platform.settle();
    EXPECT_TRUE(s.model.options().mono);
    EXPECT_TRUE(s.find<QCheckBox>("mono")->isChecked());
    wide = s.rows()[1];
    EXPECT_EQ(text(wide->findChild<QLabel*>(QStringLiteral("output"))->text()), "Part 1");
    EXPECT_TRUE(wide->findChild<QCheckBox*>(QStringLiteral("convert"))->isChecked());
    EXPECT_EQ(text(wide->toolTip()), "");
}

TEST(WindowTarget, printsThePadSheetBesideCreated) {
    ensureApplication();
    WideKit kit;
    test::TempDir out;
    Screen s;
    s.open(kit.root);
    auto* print = s.find<QPushButton>("printPadSheet");
    EXPECT_FALSE(print->isVisible());
    s.model.create();
    s.platform.answer(out.path());
    s.platform.settle();
    ASSERT_TRUE(s.model.output());
    EXPECT_TRUE(print->isVisible());
    EXPECT_TRUE(print->isEnabled());
    QTest::mouseClick(print, Qt::LeftButton);
    ASSERT_EQ(s.platform.fileRequests.size(), 1u);
    EXPECT_EQ(s.platform.fileRequests[0].suggestedName, "Wide Kit Pad Sheet.pdf");
    EXPECT_FALSE(print->isEnabled());
    s.platform.answer(out / "sheet.pdf");
    s.platform.settle();
    EXPECT_EQ(s.model.status(), "Saved the pad sheet \u201Csheet.pdf\u201D.");
    EXPECT_TRUE(print->isVisible());
    const Bytes pdf = readFile(out / "sheet.pdf");
    EXPECT_EQ(std::string(pdf.begin(), pdf.begin() + 5), "%PDF-");
}

}  // namespace
}  // namespace quorvane
