// The details panel over the program list: its text, the program's capacity bars and its pads,
// played through a fake audio output or none at all.

#include "app/Capacity.h"
#include "app/qt/Application.h"
#include "app/qt/AudioOutput.h"
#include "app/qt/CapacityBar.h"
#include "app/qt/Screen.h"
#include "app/qt/Segmented.h"
#include "app/qt/Style.h"
#include "audition/Audition.h"
#include "support/Kit.h"
#include "support/Wav.h"

#include <QAccessible>
#include <QApplication>
#include <QCheckBox>
#include <QIODevice>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QScrollArea>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <functional>
#include <memory>
#include <vector>

namespace quorvane {
namespace {

namespace fs = std::filesystem;
using test::clickSegment;
using test::ensureApplication;
using test::Kit;
using test::openDetails;
using test::Screen;
using test::segments;
using test::shown;
using test::TempDir;
using test::text;
namespace fixture = test::kit;
using test::kit::pad;
using test::kit::program;

// What a fake audio output was given: the source it pulls from while started, and the frames pulled.
struct OutputLog {
    static constexpr int rate = 48000;
    QIODevice* source = nullptr;
    int channels = 0;
    std::function<void()> drained;
    std::vector<std::int16_t> frames;

    // Pulls up to `count` frames as the device would; tells the player when the source ran dry.
    std::size_t pull(std::size_t count) {
        if (!source) return 0;
        std::vector<std::int16_t> buffer(count * static_cast<std::size_t>(channels));
        const qint64 bytes =
            source->read(reinterpret_cast<char*>(buffer.data()),
                         static_cast<qint64>(buffer.size()) * static_cast<qint64>(sizeof(std::int16_t)));
        const auto samples = static_cast<std::size_t>(std::max<qint64>(bytes, 0)) / sizeof(std::int16_t);
        frames.insert(frames.end(), buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(samples));
        if (samples == 0 && drained) drained();
        return samples / static_cast<std::size_t>(channels);
    }
};

class FakeOutput : public AudioOutput {
public:
    explicit FakeOutput(std::shared_ptr<OutputLog> log) : log_(std::move(log)) {}
    int rate() const override { return OutputLog::rate; }
    void start(QIODevice* source, int channels, std::function<void()> drained) override {
        log_->source = source;
        log_->channels = channels;
        log_->drained = std::move(drained);
        log_->frames.clear();
    }
    void stop() override { log_->source = nullptr; }

private:
    std::shared_ptr<OutputLog> log_;
};

// Installs an audio output for the windows made while it lives: the fake, or none at all.
struct InstalledOutput {
    explicit InstalledOutput(const std::shared_ptr<OutputLog>& log) {
        setAudioOutputFactory([log]() -> std::unique_ptr<AudioOutput> {
            if (!log) return nullptr;
            return std::make_unique<FakeOutput>(log);
        });
    }
    ~InstalledOutput() { setAudioOutputFactory({}); }
};

// The play buttons of the details panel, in list order.
std::vector<QToolButton*> playButtons(const Screen& s) {
    std::vector<QToolButton*> buttons;
    auto* pads = s.find<QListWidget>("pads");
    buttons.reserve(pads->count());
    for (int i = 0; i < pads->count(); ++i)
        buttons.push_back(pads->itemWidget(pads->item(i))->findChild<QToolButton*>(QStringLiteral("play")));
    return buttons;
}

TEST(Details, opensAndClosesTheDetailsPanel) {
    ensureApplication();
    Kit kit;
    Screen s;
    s.open(kit.root);
    auto* panel = s.find<QWidget>("detailsPanel");
    EXPECT_FALSE(panel->isVisible());

    // A skipped row's Details button still works, and so does the badge of a row with missing samples.
    const QList<QWidget*> rows = s.rows();
    QTest::mouseClick(rows[2]->findChild<QPushButton*>(QStringLiteral("details")), Qt::LeftButton);
    ASSERT_TRUE(s.model.details().has_value());
    EXPECT_TRUE(panel->isVisible());
    EXPECT_EQ(text(s.find<QLabel>("detailsText")->text()), *s.model.details());
    EXPECT_EQ(s.model.details()->substr(0, 7), "Broken\n");
    // The rows it covers are out of the way: no Tab reaches them, nothing of them shows at its edge.
    EXPECT_FALSE(rows[0]->isVisible());

    QTest::mouseClick(s.rows()[0]->findChild<QPushButton*>(QStringLiteral("badge")), Qt::LeftButton);
    EXPECT_EQ(s.model.details()->substr(0, 6), "Alpha\n");
    EXPECT_EQ(text(s.find<QLabel>("detailsText")->text()), *s.model.details());

    // With the keyboard's focus on a row's Details, the focus goes into the panel as it covers the
    // rows, and back to that button when it closes, not to the status line below.
    s.view.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&s.view));
    auto* details = s.rows()[1]->findChild<QPushButton*>(QStringLiteral("details"));
    s.model.setDetails(std::nullopt);
    details->setFocus(Qt::TabFocusReason);
    QTest::keyClick(details, Qt::Key_Space);
    ASSERT_TRUE(panel->isVisible());
    EXPECT_TRUE(panel->isAncestorOf(QApplication::focusWidget()));
    QTest::keyClick(&s.view, Qt::Key_Escape);
    EXPECT_FALSE(panel->isVisible());
    EXPECT_EQ(QApplication::focusWidget(), details);

    QTest::mouseClick(s.rows()[0]->findChild<QPushButton*>(QStringLiteral("badge")), Qt::LeftButton);
    const auto* close = s.find<QToolButton>("closeDetails");
    EXPECT_EQ(text(close->toolTip()), "Close details");
    QTest::mouseClick(s.find<QToolButton>("closeDetails"), Qt::LeftButton);
    EXPECT_FALSE(s.model.details().has_value());
    EXPECT_FALSE(panel->isVisible());
    EXPECT_TRUE(s.rows()[0]->isVisible());
}

TEST(Details, barsShowSampleMemoryAndEachFloppyPart) {
    ensureApplication();
    Kit kit;
    Screen s;
    s.open(kit.root);
    clickSegment(s, "format", "HFE");
    // Big: three mono samples of 300,000 frames, 600,000 bytes of audio each, on two 1.44 MB images.
    QWidget* big = s.rows()[1];
    const auto* memory = big->findChild<CapacityBar*>(QStringLiteral("memoryBar"));
    EXPECT_NEAR(memory->fill(), 3 * 600'000 / (32.0 * 1024 * 1024), 0.002);
    EXPECT_EQ(text(memory->toolTip()), "Sample memory: 5% of 32 MB RAM");
    const QList<CapacityBar*> parts = big->findChildren<CapacityBar*>(QStringLiteral("partBar"));
    ASSERT_EQ(parts.size(), 2);
    const double disk = static_cast<double>(s.model.options().diskBytes());
    EXPECT_NEAR(parts[0]->fill() + parts[1]->fill(), 3 * 600'000 / disk, 0.02);
    for (const CapacityBar* part : parts) EXPECT_LE(part->fill(), 1.0);
    EXPECT_TRUE(text(parts[1]->toolTip()).starts_with("Part 2: "));
    // A screen reader meets each bar as a progress bar named with its value.
    for (const CapacityBar* bar : std::vector<const CapacityBar*>{memory, parts[0], parts[1]}) {
        QAccessibleInterface* node = QAccessible::queryAccessibleInterface(const_cast<CapacityBar*>(bar));
        EXPECT_EQ(node->role(), QAccessible::ProgressBar);
        EXPECT_EQ(node->text(QAccessible::Name), bar->toolTip());
    }

    // The bar is drawn to its share: count the columns of the fill colour along its middle.
    auto* wide = const_cast<CapacityBar*>(parts[0]);
    wide->setFixedWidth(200);
    const QImage image = wide->grab().toImage();
    int filled = 0;
    for (int x = 0; x < image.width(); ++x)
        filled += image.pixelColor(x, image.height() / 2) == style::focus(wide) ? 1 : 0;
    EXPECT_NEAR(filled / 200.0, parts[0]->fill(), 0.03);

    EXPECT_EQ(text(s.find<QLabel>("selectionTotal")->text()), selectionTotal(s.model.ready(), s.model.options()));
    EXPECT_TRUE(text(s.find<QLabel>("selectionTotal")->text()).ends_with(" · 4 floppies"));

    // The details panel shows the same bars with their texts.
    QTest::mouseClick(big->findChild<QPushButton*>(QStringLiteral("details")), Qt::LeftButton);
    const QList<CapacityBar*> shown = s.find<QWidget>("detailsBars")->findChildren<CapacityBar*>();
    ASSERT_EQ(shown.size(), 3);
    EXPECT_EQ(shown[0]->fill(), memory->fill());
    EXPECT_EQ(shown[2]->fill(), parts[1]->fill());
}

TEST(Details, padsInDetailsAreDisabledWithoutAnAudioDevice) {
    ensureApplication();
    InstalledOutput none(nullptr);
    Kit kit;
    Screen s;
    s.open(kit.root);
    openDetails(s, 0);
    const std::vector<QToolButton*> buttons = playButtons(s);
    ASSERT_EQ(buttons.size(), 2u);  // kick and snare; the missing sample has nothing to play
    for (const QToolButton* button : buttons) {
        EXPECT_FALSE(button->isEnabled());
        EXPECT_EQ(text(button->toolTip()), "No audio output device.");
    }
    EXPECT_EQ(segments(s.find<Segmented>("auditionMode")), "Source|[As exported] disabled");
    EXPECT_EQ(text(s.find<Segmented>("auditionMode")->toolTip()), "No audio output device.");
    // Said as text beside the choice, not only in tooltips.
    const auto* reason = s.find<QLabel>("auditionDevice");
    EXPECT_TRUE(reason->isVisible());
    EXPECT_EQ(text(reason->text()), "No audio output device.");
    // Space on the list does nothing, and Escape still closes the panel.
    auto* pads = s.find<QListWidget>("pads");
    pads->setCurrentRow(0);
    QTest::keyClick(pads, Qt::Key_Space);
    QTest::keyClick(&s.view, Qt::Key_Escape);
    EXPECT_FALSE(s.model.details().has_value());
}

TEST(Details, playsAPadAsExportedOrItsSourceUntilStopped) {
    ensureApplication();
    auto log = std::make_shared<OutputLog>();
    InstalledOutput fake(log);
    Kit kit;
    // A stereo sine at 48 kHz: exporting mixes, resamples and dithers it, so the two modes differ.
    std::vector<std::int16_t> sine;
    for (int i = 0; i < 4800; ++i) {
        const auto value = static_cast<std::int16_t>(std::lround(12000 * std::sin(i * 0.05)));
        sine.insert(sine.end(), {value, static_cast<std::int16_t>(-value)});
    }
    fixture::writeBytes(kit.root / "Samples/snare.wav",
                        test::wavBytes({.channels = 2, .sampleRate = 48000, .data = test::pcm16(sine)}));
    Screen s;
    s.open(kit.root);
    QTest::mouseClick(s.find<QCheckBox>("mono"), Qt::LeftButton);
    s.platform.settle();
    openDetails(s, 0);
    const Planned& alpha = s.model.rows()[0];
    const auto snare = std::find_if(alpha.program.sounds.begin(), alpha.program.sounds.end(),
                                    [](const Sound& sound) { return sound.pad == 2; });
    ASSERT_NE(snare, alpha.program.sounds.end());
    // What the output must receive: the core's stream of the pad at the device's rate.
    const auto expected = [&](Audition::Playback playback, std::size_t frames) {
        Audition::Stream stream(std::make_shared<const Audition::Playback>(std::move(playback)), OutputLog::rate);
        std::vector<std::int16_t> samples(frames * static_cast<std::size_t>(stream.channels()));
        samples.resize(stream.read(samples) * static_cast<std::size_t>(stream.channels()));
        return samples;
    };
    const auto play = [&] {
        QTest::mouseClick(playButtons(s)[1], Qt::LeftButton);
        // The playback is computed on a worker thread, then handed to the output.
        QTRY_VERIFY_WITH_TIMEOUT(log->source != nullptr, 10000);
        EXPECT_EQ(text(playButtons(s)[1]->accessibleName()),
                  "Stop " + s.model.options().padMappingLabel(2) + "  snare");
    };

    EXPECT_FALSE(s.find<QLabel>("auditionDevice")->isVisible());
    play();
    EXPECT_EQ(log->channels, 1);
    while (log->pull(1000) > 0) {
    }
    EXPECT_EQ(log->frames, expected(Audition::exported(*snare, s.model.options()), 100000));
    // The one-shot ended: the button offers to play again.
    QTRY_VERIFY(text(playButtons(s)[1]->accessibleName()).rfind("Play ", 0) == 0);

    // A second click stops, and so does Escape, which leaves the panel open.
    play();
    QTest::mouseClick(playButtons(s)[1], Qt::LeftButton);
    EXPECT_EQ(log->source, nullptr);
    play();
    QTest::keyClick(&s.view, Qt::Key_Escape);
    EXPECT_EQ(log->source, nullptr);
    EXPECT_TRUE(s.model.details().has_value());

    // The source, chosen in the two-way control, played with Space on the selected pad.
    clickSegment(s, "auditionMode", "Source");
    auto* pads = s.find<QListWidget>("pads");
    pads->setCurrentRow(1);
    QTest::keyClick(pads, Qt::Key_Space);
    QTRY_VERIFY_WITH_TIMEOUT(log->source != nullptr, 10000);
    EXPECT_EQ(log->channels, 2);
    log->pull(3000);
    EXPECT_EQ(log->frames, expected(Audition::source(*snare), 3000));
    // Return on the list stops it again: the pad's action, not DO IT's.
    pads->setFocus();
    QTest::keyClick(pads, Qt::Key_Return);
    EXPECT_EQ(log->source, nullptr);
    EXPECT_TRUE(s.platform.requests.empty());
    QTest::keyClick(pads, Qt::Key_Return);
    QTRY_VERIFY_WITH_TIMEOUT(log->source != nullptr, 10000);

    // Changing an option silences the pad.
    QTest::mouseClick(s.find<QCheckBox>("octave"), Qt::LeftButton);
    EXPECT_EQ(log->source, nullptr);
    s.platform.settle();

    // A sample gone since the scan says so beside the choice, and nothing plays.
    fs::remove(kit.root / "Samples/kick.wav");
    if (!s.model.details()) openDetails(s, 0);
    ASSERT_EQ(playButtons(s).size(), 2u);
    QTest::mouseClick(playButtons(s)[0], Qt::LeftButton);
    auto* failure = s.find<QLabel>("auditionFailure");
    QTRY_VERIFY_WITH_TIMEOUT(failure->isVisible(), 10000);
    EXPECT_EQ(text(failure->text()), "Source changed. Choose the expansion folder again.");
    EXPECT_EQ(log->source, nullptr);
    EXPECT_EQ(text(playButtons(s)[0]->accessibleName()).rfind("Play ", 0), 0u);
}

// How many of `items` are wholly within `viewport` as drawn.
int whollyShown(const QList<QWidget*>& items, const QWidget* viewport) {
    int count = 0;
    for (const QWidget* item : items) {
        if (!item->isVisible()) continue;
        const QRect at(item->mapTo(viewport, QPoint(0, 0)), item->size());
        count += viewport->rect().contains(at) ? 1 : 0;
    }
    return count;
}

// The list and the details take the height: eight programs and eight pads at the size the window
// opens with on a common screen, four of each on a short one with a panel.
TEST(Details, listAndPadsTakeTheHeightTheWindowHas) {
    ensureApplication();
    TempDir temp;
    const fs::path root = temp / "Kit";
    fixture::writeBytes(root / "Samples/kick.wav", fixture::silentWav(441));
    std::string pads;
    for (int i = 1; i <= 10; ++i) pads += pad(i, "kick");
    for (int i = 1; i <= 12; ++i) test::writeFile(root / ("Kit " + std::to_string(i) + ".xpm"), program("Kit", pads));
    struct Case {
        const char* name;
        QSize page;
        int rows;
    };
    const Case cases[] = {{"opening size", {820, 940}, 8}, {"1280 × 720 with a panel", {820, 624}, 4}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Screen s(c.page);
        s.open(root);
        const QWidget* list = s.find<QScrollArea>("programs")->viewport();
        // The rows are laid out on the event loop's next turns.
        QTRY_VERIFY_WITH_TIMEOUT(whollyShown(s.rows(), list) >= c.rows, 2000);
        openDetails(s, 0);
        QApplication::processEvents();
        QList<QWidget*> lines;
        auto* padList = s.find<QListWidget>("pads");
        for (int i = 0; i < padList->count(); ++i) lines << padList->itemWidget(padList->item(i));
        EXPECT_GE(whollyShown(lines, s.find<QScrollArea>("detailsScroll")->viewport()), c.rows);
        if (qEnvironmentVariableIsSet("LOOK"))
            s.view.grab().save(QStringLiteral("/tmp/look/details-%1.png").arg(c.page.height()));
    }
}

}  // namespace
}  // namespace quorvane
