#include "audition/Audition.h"

#include "core/Files.h"
#include "core/Voice.h"
#include "formats/Fixture.h"
#include "formats/Snd.h"
#include "formats/Wav1000.h"
#include "support/Support.h"
#include "support/Wav.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <numbers>
#include <vector>

namespace quorvane {
namespace {

using Audition::Playback;
using test::soundFrom;
using test::TempDir;

constexpr int outputRate = 44100;

// 16-bit samples of a sine of `hertz` at `rate`.
std::vector<std::int16_t> tone(double hertz, double rate, std::int64_t frames, double amplitude) {
    std::vector<std::int16_t> out;
    for (const double v : test::sine(hertz, rate, frames, amplitude))
        out.push_back(static_cast<std::int16_t>(std::lround(v)));
    return out;
}

// Everything a stream delivers for `frames` output frames, read in pieces of uneven sizes so that
// every piece boundary falls somewhere else.
std::vector<std::int16_t> streamed(const Playback& playback, std::int64_t frames, int rate = outputRate) {
    Audition::Stream stream(std::make_shared<Playback>(playback), rate);
    std::vector<std::int16_t> out;
    const std::size_t sizes[] = {1, 7, 333, 1500, 4096};
    for (std::size_t k = 0; static_cast<std::int64_t>(out.size()) < frames * stream.channels(); ++k) {
        const std::size_t want = std::min<std::size_t>(
            sizes[k % 5], static_cast<std::size_t>(frames) - out.size() / static_cast<std::size_t>(stream.channels()));
        std::vector<std::int16_t> piece(want * static_cast<std::size_t>(stream.channels()));
        const std::size_t got = stream.read(piece);
        if (got == 0) break;
        out.insert(out.end(), piece.begin(),
                   piece.begin() + static_cast<std::ptrdiff_t>(got * static_cast<std::size_t>(stream.channels())));
    }
    return out;
}

// The frequency of a sine from its rising zero crossings, each placed between its two samples.
double frequencyOf(const std::vector<std::int16_t>& x, double rate) {
    std::vector<double> crossings;
    for (std::size_t i = 1; i < x.size(); ++i) {
        if (x[i - 1] < 0 && x[i] >= 0) {
            crossings.push_back(static_cast<double>(i - 1) +
                                static_cast<double>(-x[i - 1]) / static_cast<double>(x[i] - x[i - 1]));
        }
    }
    if (crossings.size() < 2) return 0.0;
    return static_cast<double>(crossings.size() - 1) * rate / (crossings.back() - crossings.front());
}

double rms(const std::vector<std::int16_t>& x, std::size_t from, std::size_t to) {
    double sum = 0.0;
    for (std::size_t i = from; i < to; ++i) sum += static_cast<double>(x[i]) * static_cast<double>(x[i]);
    return std::sqrt(sum / static_cast<double>(to - from));
}

// What the MPC 2000XL voice makes of frames it reads one for one (at the unit step): each scaled by
// the rise of its onset and, for a one-shot of `voice` output frames, by its end fade.
std::vector<std::int16_t> enveloped(std::vector<std::int16_t> frames, std::int64_t voice) {
    for (std::size_t i = 0; i < frames.size(); ++i) {
        const auto k = static_cast<std::int64_t>(i);
        double value = frames[i];
        if (k < Voice::onsetFrames) value *= static_cast<double>(k) / static_cast<double>(Voice::onsetFrames);
        const std::int64_t fade = std::min(Voice::fadeFrames, voice);
        if (voice > 0 && voice - k < fade) value *= static_cast<double>(voice - k) / static_cast<double>(fade);
        frames[i] = static_cast<std::int16_t>(std::nearbyint(value));
    }
    return frames;
}

Options target(const std::string& model, bool octave, bool mono = false) {
    Options options;
    options.model = model;
    options.octaveCompression = octave;
    options.mono = mono;
    return options;
}

// A 1 kHz sine, played as the target plays it, keeps its pitch: octave compression stores it an
// octave up and the program plays it an octave down; a tuned pad is shifted by its tune on every
// target, on the MPC 2000XL by the voice's step in 1/4096. Its length is the range on the WAV
// models and the one-shot voice's on the MPC 2000XL; the level stays (1 kHz is deep inside the
// resampler's pass band, and linear interpolation loses little of it).
TEST(Audition, playsAToneAtTheTunedPitchAndLength) {
    TempDir dir;
    const double hertz = 1000.0, amplitude = 16000.0;
    Sound sound =
        soundFrom(dir / "tone.wav", test::wavBytes({.data = test::pcm16(tone(hertz, 44100.0, 44100, amplitude))}));
    sound.start = 4410;
    sound.end = 39690;
    struct Case {
        const char* name;
        std::string model;
        bool octave;
        int tune;
    };
    const Case cases[] = {
        {"octave compression", "classic", true, 0},    {"octave compression, tuned down", "classic", true, -30},
        {"MPC 2000XL tuned up", "classic", false, 25}, {"MPC 1000 tuned down", "1000", false, -30},
        {"MPC 2000XL untuned", "classic", false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        sound.tune = c.tune;
        const Options options = target(c.model, c.octave);
        const Playback playback = Audition::exported(sound, options);
        const bool voice = c.model == "classic";
        const int step = Voice::pitchStep(options.programTune(sound));
        EXPECT_EQ(playback.pitchStep, voice ? step : 0);
        const double stored = std::exp2(options.storedPitch(sound) / 120.0);
        const double shift = voice ? stored * step / Voice::unitStep : std::exp2(c.tune / 120.0);
        EXPECT_DOUBLE_EQ(playback.rate, voice ? 44100.0 : 44100.0 * shift);

        const std::vector<std::int16_t> out = Audition::render(std::make_shared<Playback>(playback), outputRate);
        if (voice) {
            const StoredAudio range = options.storedAudio(sound);
            EXPECT_EQ(static_cast<std::int64_t>(out.size()), Voice::oneShotFrames(range.end - range.start, step));
        } else {
            EXPECT_NEAR(static_cast<double>(out.size()), static_cast<double>(sound.end - sound.start) / shift, 2.0);
        }
        EXPECT_NEAR(frequencyOf(out, outputRate), hertz * shift, hertz * shift * 1e-5);
        // Away from the edges: the voice's onset and fade, the resampler's repeated first and last frame.
        EXPECT_NEAR(rms(out, 200, out.size() - 200), amplitude / std::numbers::sqrt2, amplitude * 0.006);
        if (c.tune == 0) {
            // Sample for sample the source range again, within a few 16-bit steps; where the voice
            // reads halfway between two stored frames of the raised 2 kHz, within what the line
            // between them misses of the sine.
            const double between = c.octave ? amplitude * (1.0 - std::cos(std::numbers::pi * 2000.0 / 44100.0)) : 0.0;
            double worst = 0.0;
            for (std::size_t i = 200; i + 200 < out.size(); ++i) {
                const double ideal =
                    amplitude * std::sin(2.0 * std::numbers::pi * hertz *
                                         static_cast<double>(sound.start + static_cast<std::int64_t>(i)) / 44100.0);
                worst = std::max(worst, std::abs(out[i] - ideal));
            }
            EXPECT_LT(worst, c.octave ? between + 3.0 : 0.5);
        }
    }
}

// The voice tuned −90 steps 2435 ÷ 4096, a little short of 2^(−90 ÷ 120): 0.3527 cent flat.
TEST(Audition, tunesByTheVoicesStep) {
    TempDir dir;
    Sound sound =
        soundFrom(dir / "tone.wav", test::wavBytes({.data = test::pcm16(tone(1000.0, 44100.0, 44100, 16000.0))}));
    sound.tune = -90;
    const Playback playback = Audition::exported(sound, target("classic", false));
    const std::vector<std::int16_t> out = Audition::render(std::make_shared<Playback>(playback), outputRate);
    const double cents = 1200.0 * std::log2(frequencyOf(out, outputRate) / (1000.0 * std::exp2(-90.0 / 120.0)));
    EXPECT_NEAR(cents, -0.3527, 0.01);
}

// A one-shot lasts its range less 30 ms of output: 45 ms give 15 ms, 661 frames; 20 ms give
// nothing. With the silence the planner gives it, the 20 ms one sounds in full: rise, range,
// then silence and the fade.
TEST(Audition, lastsAsLongAsTheVoice) {
    TempDir dir;
    const std::vector<std::int16_t> noise = test::noise16(1985, 11);
    Sound sound = soundFrom(dir / "hat.wav", test::wavBytes({.data = test::pcm16(noise)}));
    const Options options = target("classic", false);
    const auto heard = [&](const Sound& s) {
        return Audition::render(std::make_shared<Playback>(Audition::exported(s, options)), outputRate);
    };
    EXPECT_EQ(heard(sound).size(), 661u);
    EXPECT_EQ(heard(sound), enveloped(std::vector<std::int16_t>(noise.begin(), noise.begin() + 661), 661));

    sound.end = 882;
    EXPECT_TRUE(heard(sound).empty());
    Audition::Stream silent(std::make_shared<Playback>(Audition::exported(sound, options)), 48000);
    EXPECT_EQ(silent.passFrames(), 0);
    EXPECT_TRUE(silent.finished());

    sound.silenceFrames = Voice::silenceFrames(882, Voice::unitStep);
    const std::vector<std::int16_t> padded = heard(sound);
    const std::int64_t voice = Voice::oneShotFrames(882 + sound.silenceFrames, Voice::unitStep);
    ASSERT_EQ(static_cast<std::int64_t>(padded.size()), voice);
    std::vector<std::int16_t> expected(noise.begin(), noise.begin() + 882);
    expected.resize(padded.size(), 0);
    EXPECT_EQ(padded, enveloped(expected, voice));
}

// Linear interpolation is a triangle filter: a 10 kHz tone played an octave down (5 kHz out)
// keeps sinc²(10,000 ÷ 44,100) of its level, about −1.4 dB.
TEST(Audition, losesTheTrebleLinearInterpolationLoses) {
    TempDir dir;
    const double amplitude = 16000.0;
    Sound sound =
        soundFrom(dir / "tone.wav", test::wavBytes({.data = test::pcm16(tone(10000.0, 44100.0, 44100, amplitude))}));
    sound.tune = -120;
    const std::vector<std::int16_t> out =
        Audition::render(std::make_shared<Playback>(Audition::exported(sound, target("classic", false))), outputRate);
    ASSERT_GT(out.size(), 50000u);
    // The 5 kHz part of one second from the middle, 5,000 whole periods.
    double re = 0.0, im = 0.0;
    for (std::size_t i = 0; i < 44100; ++i) {
        const double phase = 2.0 * std::numbers::pi * 5000.0 * static_cast<double>(i) / 44100.0;
        re += out[2000 + i] * std::cos(phase);
        im += out[2000 + i] * std::sin(phase);
    }
    const double level = 2.0 * std::hypot(re, im) / 44100.0;
    const double x = std::numbers::pi * 10000.0 / 44100.0;
    const double expected = amplitude * std::pow(std::sin(x) / x, 2.0);
    EXPECT_NEAR(20.0 * std::log10(level / expected), 0.0, 0.5);
    EXPECT_LT(level, amplitude * 0.9);
}

TEST(Audition, playsTheMonoMixOfAStereoSource) {
    TempDir dir;
    const std::vector<std::int16_t> left = tone(440.0, 44100.0, 4000, 12000.0), right = test::noise16(4000, 7);
    std::vector<std::int16_t> interleaved;
    for (std::size_t i = 0; i < left.size(); ++i) interleaved.insert(interleaved.end(), {left[i], right[i]});
    const Sound sound =
        soundFrom(dir / "stereo.wav", test::wavBytes({.channels = 2, .data = test::pcm16(interleaved)}));
    for (const char* model : {"classic", "1000"}) {
        SCOPED_TRACE(model);
        // The MPC 2000XL voice rises over its onset and fades out 30 ms early: compare what lies between.
        const bool voice = std::string(model) == "classic";
        const std::size_t frames = voice ? static_cast<std::size_t>(Voice::oneShotFrames(4000, Voice::unitStep)) : 4000;
        const std::size_t first = voice ? Voice::onsetFrames : 0, last = voice ? frames - Voice::fadeFrames : frames;
        const Playback stereo = Audition::exported(sound, target(model, false));
        ASSERT_EQ(stereo.channels, 2);
        const std::vector<std::int16_t> both = streamed(stereo, 4000);
        ASSERT_EQ(both.size(), 2 * frames);
        EXPECT_TRUE(std::equal(both.begin() + 2 * first, both.begin() + 2 * last, interleaved.begin() + 2 * first));

        const Playback mono = Audition::exported(sound, target(model, false, true));
        ASSERT_EQ(mono.channels, 1);
        const std::vector<std::int16_t> out = streamed(mono, 4000);
        ASSERT_EQ(out.size(), frames);
        for (std::size_t i = first; i < last; ++i) {
            // (L + R) ÷ 2 with ±1 step of dither.
            ASSERT_LE(std::abs(out[i] - (left[i] + right[i]) / 2.0), 1.5) << "frame " << i;
        }
    }
}

// Only start … end − 1 is heard; the SND file keeps the whole audio with the range in its header,
// the WAV file holds the range alone, and both give the source's frames unchanged. The MPC 2000XL
// voice plays the range less 30 ms (34 ms of it: 4 ms, 176 frames), rising at its start and
// fading at its end.
TEST(Audition, playsTheRangeFromStartToEnd) {
    TempDir dir;
    const std::vector<std::int16_t> noise = test::noise16(3000, 3);
    Sound sound = soundFrom(dir / "noise.wav", test::wavBytes({.data = test::pcm16(noise)}));
    sound.start = 1000;
    sound.end = 2500;
    const std::vector<std::int16_t> range(noise.begin() + 1000, noise.begin() + 2500);
    struct Case {
        const char* model;
        std::int64_t frames, start, end, played;
    };
    for (const Case& c : {Case{"classic", 3000, 1000, 2500, 176}, Case{"1000", 1500, 0, 1500, 1500}}) {
        SCOPED_TRACE(c.model);
        const Playback playback = Audition::exported(sound, target(c.model, false));
        EXPECT_EQ(playback.frames(), c.frames);
        EXPECT_EQ(playback.start, c.start);
        EXPECT_EQ(playback.end, c.end);
        Audition::Stream stream(std::make_shared<Playback>(playback), outputRate);
        EXPECT_EQ(stream.passFrames(), c.played);
        std::vector<std::int16_t> heard(range.begin(), range.begin() + c.played);
        if (playback.pitchStep != 0) heard = enveloped(heard, c.played);
        // A one-shot ends after its range, however much is asked for.
        EXPECT_EQ(streamed(playback, 5000), heard);
        EXPECT_EQ(Audition::render(std::make_shared<Playback>(playback), outputRate), heard);
    }
}

// A looping pad plays start … end − 1, then loopStart … end − 1 over and over (on the MPC 2000XL
// after the rise of the voice's onset).
TEST(Audition, repeatsTheLoopUntilStopped) {
    TempDir dir;
    const std::vector<std::int16_t> noise = test::noise16(1200, 5);
    Sound sound = soundFrom(dir / "loop.wav", test::wavBytes({.data = test::pcm16(noise)}));
    sound.start = 100;
    sound.loopStart = 500;
    sound.end = 1000;
    sound.loop = true;
    std::vector<std::int16_t> expected(noise.begin() + 100, noise.begin() + 1000);
    for (int round = 0; round < 5; ++round) expected.insert(expected.end(), noise.begin() + 500, noise.begin() + 1000);
    for (const char* model : {"classic", "1000"}) {
        SCOPED_TRACE(model);
        const Playback playback = Audition::exported(sound, target(model, false));
        EXPECT_TRUE(playback.loop);
        const std::vector<std::int16_t> heard = playback.pitchStep != 0 ? enveloped(expected, 0) : expected;
        EXPECT_EQ(streamed(playback, static_cast<std::int64_t>(heard.size())), heard);
        // A finite rendering: the loop until ten seconds have passed.
        const std::vector<std::int16_t> tenSeconds = Audition::render(std::make_shared<Playback>(playback), outputRate);
        ASSERT_EQ(tenSeconds.size(), 441000u);
        EXPECT_TRUE(std::equal(heard.begin(), heard.end(), tenSeconds.begin()));
        EXPECT_EQ(tenSeconds.back(), noise[500 + (441000 - 900 - 1) % 500]);
    }
}

// Resampled in pieces, a looping stream gives exactly what the export's resampler makes of the
// played sequence written out in full.
TEST(Audition, resamplesALoopPieceByPieceAsInOneGo) {
    TempDir dir;
    Sound sound = soundFrom(dir / "loop.wav", test::wavBytes({.data = test::pcm16(test::noise16(3000, 9))}));
    sound.start = 300;
    sound.loopStart = 1700;
    sound.end = 2900;
    sound.loop = true;
    sound.tune = -7;
    const Playback playback = Audition::exported(sound, target("1000", false));
    std::vector<double> sequence;
    for (std::int64_t k = playback.start; k < playback.end; ++k)
        sequence.push_back(playback.samples[static_cast<std::size_t>(k)]);
    while (sequence.size() < 70000) {
        for (std::int64_t k = playback.loopStart; k < playback.end; ++k)
            sequence.push_back(playback.samples[static_cast<std::size_t>(k)]);
    }
    const Resampler resampler(playback.rate, {});
    const std::int64_t frames = 60000;  // the taps of the last frame stay inside the sequence written out
    std::vector<std::int16_t> expected;
    resampler.convert(
        frames, static_cast<std::int64_t>(sequence.size()),
        [&](std::int64_t k) { return sequence[static_cast<std::size_t>(k)]; },
        [&](double v) {
            expected.push_back(static_cast<std::int16_t>(std::nearbyint(std::clamp(v, -32768.0, 32767.0))));
        },
        {});
    EXPECT_EQ(streamed(playback, frames), expected);
}

// The source plays at its own rate and resolution: a 24-bit 48 kHz stereo file gives its selected
// frames divided by 256, with the loop moved onto its own timeline. A chunk before the audio and
// one after it are skipped.
TEST(Audition, playsTheSourceRangeAtItsOwnRate) {
    TempDir dir;
    std::vector<std::int32_t> values;
    values.reserve(2 * 4800);
    for (int i = 0; i < 2 * 4800; ++i) values.push_back((i * 7919) % 16777216 - 8388608);
    Bytes file = test::wavBytes({.channels = 2,
                                 .sampleRate = 48000,
                                 .bits = 24,
                                 .data = test::pcmBytes(values, 3),
                                 .chunksBefore = {test::chunk("LIST", Bytes(37, 'x'))}});
    const Bytes after = test::chunk("JUNK", Bytes(4000, 0x7F));
    file.insert(file.end(), after.begin(), after.end());
    put(file, static_cast<std::int64_t>(file.size() - 8), 4, 4);
    Sound sound = soundFrom(dir / "source.wav", file);
    sound.start = 441;      // 480 at 48 kHz
    sound.end = 2205;       // 2400
    sound.loopStart = 882;  // 960
    sound.loop = true;
    const Playback playback = Audition::source(sound);
    EXPECT_EQ(playback.rate, 48000.0);
    EXPECT_EQ(playback.channels, 2);
    EXPECT_EQ(playback.start, 0);
    EXPECT_EQ(playback.end, 1920);
    EXPECT_EQ(playback.loopStart, 480);
    ASSERT_EQ(playback.frames(), 1920);
    for (std::size_t i = 0; i < playback.samples.size(); ++i) {
        ASSERT_EQ(playback.samples[i], static_cast<float>(values[2 * 480 + i] / 256.0)) << "sample " << i;
    }

    test::writeFile(dir / "source.wav", "changed");
    EXPECT_FAILURE(Audition::source(sound), "Source changed. Choose the expansion folder again.");
}

TEST(Audition, refusesBytesThatAreNoSampleFile) {
    TempDir dir;
    const Sound sound = soundFrom(dir / "s.wav", test::wavBytes({.data = test::pcm16(test::noise16(100, 1))}));
    const Bytes snd = Formats::snd(sound, false);
    const Bytes wav24 = test::wavBytes({.bits = 24, .data = Bytes(300, 0)});
    struct Case {
        const char* name;
        Bytes bytes;
    };
    const Case cases[] = {
        {"nothing", {}},
        {"a cut SND file", Bytes(snd.begin(), snd.end() - 2)},
        {"24-bit WAV", wav24},
        {"text", Bytes{'h', 'e', 'l', 'l', 'o'}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_FAILURE(Audition::decode(c.bytes, 0), "Unreadable sample file.");
    }
    EXPECT_EQ(Audition::decode(snd, 0).frames(), 100);
    EXPECT_EQ(Audition::decode(Formats::wav1000(sound, false), 0).frames(), 100);
}

}  // namespace
}  // namespace quorvane
