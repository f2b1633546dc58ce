// A pad auditioned from Details through a real sound server: what reaches the speakers is what
// quorvane-convert --audition writes for that pad, and Escape silences a looping pad at once.

#include "app/live/Services.h"
#include "app/qt/Application.h"
#include "app/qt/Screen.h"
#include "support/Kit.h"
#include "support/Wav.h"

#include <QApplication>
#include <QListWidget>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

namespace quorvane {
namespace {

namespace fs = std::filesystem;
namespace fixture = test::kit;
using test::Screen;
using test::text;

using Samples = std::vector<std::int16_t>;

// The first and one past the last sample louder than −40 dBFS; {0, 0} for silence.
std::pair<std::size_t, std::size_t> sounding(const Samples& samples) {
    const auto loud = [](std::int16_t s) { return std::abs(static_cast<int>(s)) > 328; };
    const auto first = std::find_if(samples.begin(), samples.end(), loud);
    if (first == samples.end()) return {0, 0};
    const auto last = std::find_if(samples.rbegin(), samples.rend(), loud);
    return {static_cast<std::size_t>(first - samples.begin()), static_cast<std::size_t>(samples.rend() - last)};
}

double rmsDb(const Samples& samples, std::size_t from, std::size_t to) {
    double sum = 0;
    for (std::size_t i = from; i < to; ++i) sum += static_cast<double>(samples[i]) * samples[i];
    return 10 * std::log10(std::max(sum / static_cast<double>(to - from), 1e-9) / (32768.0 * 32768.0));
}

// Frequency from the rising zero crossings between `from` and `to`, at 44.1 kHz.
double frequency(const Samples& samples, std::size_t from, std::size_t to) {
    std::vector<double> crossings;
    for (std::size_t i = from + 1; i < to; ++i) {
        if (samples[i - 1] < 0 && samples[i] >= 0)
            crossings.push_back(static_cast<double>(i - 1) +
                                samples[i - 1] / static_cast<double>(samples[i - 1] - samples[i]));
    }
    if (crossings.size() < 2) return 0;
    return 44100.0 * static_cast<double>(crossings.size() - 1) / (crossings.back() - crossings.front());
}

// The 16-bit mono samples of a WAV file that quorvane-convert wrote.
Samples wavSamples(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const auto data = bytes.find("data");
    if (data == std::string::npos) return {};
    Samples samples((bytes.size() - data - 8) / 2);
    std::copy_n(bytes.data() + data + 8, samples.size() * 2, reinterpret_cast<char*>(samples.data()));
    return samples;
}

// A sine of `hz` at half of full scale.
Samples sine(double hz, std::size_t frames) {
    Samples samples(frames);
    for (std::size_t i = 0; i < frames; ++i)
        samples[i] =
            static_cast<std::int16_t>(std::lround(16384 * std::sin(2 * M_PI * hz * static_cast<double>(i) / 44100)));
    return samples;
}

// The play button of the pad on row `index` of the details panel.
QToolButton* playButton(const Screen& s, int index) {
    auto* pads = s.find<QListWidget>("pads");
    return pads->itemWidget(pads->item(index))->findChild<QToolButton*>(QStringLiteral("play"));
}

// Waits `ms` milliseconds while the window goes on working.
void wait(int ms) { QTest::qWait(ms); }

TEST(AuditionSound, aPadPlaysThroughTheSoundServerAsTheCommandLineWritesItAndEscapeStopsALoop) {
    const test::SoundServer& sound = test::privateSoundServer();
    if (!sound.unavailable.empty()) GTEST_SKIP() << "no sound server: " << sound.unavailable;
    test::ensureApplication();

    test::TempDir temp;
    const fs::path root = temp / "Sound Kit";
    test::writeFile(root / "Expansion.xml", "<expansion><title>Sound Kit</title></expansion>");
    // A one-shot of 0.8 s at 441 Hz, and a 1-second loop at 630 Hz played until it is stopped.
    fixture::writeBytes(root / "Samples/tone.wav", test::wavBytes({.data = test::pcm16(sine(441, 35280))}));
    fixture::writeBytes(root / "Samples/drone.wav", test::wavBytes({.data = test::pcm16(sine(630, 44100))}));
    test::writeFile(
        root / "Tones.xpm",
        fixture::program(
            "Tones", fixture::pad(1, "tone") +
                         fixture::pad(2, "drone", fixture::el("SliceLoop", "1") + fixture::el("SliceLoopStart", "0"))));

    // What the command line says the sampler plays for pad A01.
    const fs::path written = temp / "A01.wav";
    std::string said;
    ASSERT_EQ(test::run("'" QUORVANE_CONVERT "' '" + root.string() + "' --audition Tones A01 --quiet --out '" +
                            written.string() + "' 2>&1",
                        &said),
              0)
        << said;
    const Samples expected = wavSamples(written);
    ASSERT_GT(expected.size(), 30000u);

    Screen s;
    s.open(root);
    ASSERT_EQ(s.model.rows().size(), 1u);
    test::openDetails(s, 0);
    ASSERT_TRUE(playButton(s, 0)->isEnabled()) << "the window found no audio output on the server";

    // The one-shot, recorded from the sink with a margin on either side.
    Samples recorded;
    {
        test::Recording recording;
        ASSERT_TRUE(QTest::qWaitFor([&] { return recording.started(); }, 5000)) << "parec records nothing";
        wait(200);
        QTest::mouseClick(playButton(s, 0), Qt::LeftButton);
        // However long the device took to start: until the pad has sounded and 0.3 s of silence
        // followed it.
        EXPECT_TRUE(QTest::qWaitFor(
            [&] {
                const Samples sofar = recording.sofar();
                const std::size_t end = sounding(sofar).second;
                return end > 0 && sofar.size() > end + 13230;
            },
            10000));
        recorded = recording.stop();
    }
    const auto [wantFrom, wantTo] = sounding(expected);
    const auto [gotFrom, gotTo] = sounding(recorded);
    ASSERT_LT(gotFrom, gotTo) << "nothing was heard";
    // The same length, whenever it started.
    EXPECT_NEAR(static_cast<double>(gotTo - gotFrom), static_cast<double>(wantTo - wantFrom), 441.0);
    // The same pitch and level in the middle, away from the rise and the fade.
    const std::size_t margin = 4410, span = wantTo - wantFrom - 2 * margin;
    const double wantHz = frequency(expected, wantFrom + margin, wantFrom + margin + span);
    EXPECT_NEAR(frequency(recorded, gotFrom + margin, gotFrom + margin + span), wantHz, wantHz * 0.002);
    EXPECT_NEAR(wantHz, 441.0, 1.0);
    EXPECT_NEAR(rmsDb(recorded, gotFrom + margin, gotFrom + margin + span),
                rmsDb(expected, wantFrom + margin, wantFrom + margin + span), 0.5);

    // The loop sounds on until Escape, then the sink goes silent at once.
    {
        test::Recording recording;
        ASSERT_TRUE(QTest::qWaitFor([&] { return recording.started(); }, 5000));
        QTest::mouseClick(playButton(s, 1), Qt::LeftButton);
        ASSERT_TRUE(QTest::qWaitFor([&] { return sounding(recording.sofar()).second > 0; }, 5000))
            << "the loop was not heard";
        wait(1500);  // past the end of its first pass: it loops
        const Samples before = recording.sofar();
        EXPECT_GT(rmsDb(before, before.size() - 4410, before.size()), -20.0);
        QTest::keyClick(&s.view, Qt::Key_Escape);
        EXPECT_TRUE(s.model.details().has_value());  // Escape stopped the pad, the panel stays
        const std::size_t stopped = recording.sofar().size();
        wait(1500);
        const Samples after = recording.stop();
        ASSERT_GT(after.size(), stopped + 22050);
        // Allowing for the device's buffer and the recorder's, everything from 0.5 s after the key
        // is silent, where the loop would have gone on.
        EXPECT_EQ(sounding(Samples(after.begin() + static_cast<std::ptrdiff_t>(stopped + 22050), after.end())).second,
                  0u);
    }
}

}  // namespace
}  // namespace quorvane
