#include "formats/Snd.h"

#include "Fixture.h"
#include "core/Records.h"
#include "formats/Resampler.h"
#include "support/Support.h"
#include "support/Wav.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <random>

namespace quorvane {
namespace {

using test::noise16;
using test::pcm16;
using test::soundFrom;
using test::TempDir;
using test::WavLayout;

std::int16_t sampleAt(const Bytes& bytes, std::size_t at) { return static_cast<std::int16_t>(u16(bytes, at)); }

// The renderer written out plainly from its description: the fast one must give the same bytes.
Bytes referenceSnd(const Sound& sound, bool mono, int pitchTenths) {
    const StoredAudio stored(sound, pitchTenths);
    const Wave& wave = sound.wave;
    const Bytes file = readFile(wave.url);
    const int c = mono ? 1 : wave.channels;
    Bytes out = {0x01, 0x04};
    for (std::size_t i = 0; i < 16; ++i)
        out.push_back(i < sound.output.size() ? static_cast<std::uint8_t>(sound.output[i]) : 0x20);
    out.push_back(0);
    out.push_back(100);
    out.push_back(0);
    out.push_back(static_cast<std::uint8_t>(c - 1));
    add(out, stored.start, 4);
    add(out, stored.end + sound.silenceFrames, 4);
    add(out, stored.frames + sound.silenceFrames, 4);
    add(out, sound.loop ? stored.end - stored.loopStart : 0, 4);
    out.push_back(sound.loop ? 1 : 0);
    out.push_back(1);
    add(out, 44100);

    std::uint64_t state = 1469598103934665603ull;
    for (const char b : sound.output) state = (state ^ static_cast<std::uint8_t>(b)) * 0x100000001B3ull;
    const auto sample = [&](std::int64_t frame, int channel) {
        const int bytes = wave.bits / 8;
        const auto position = static_cast<std::size_t>(wave.offset + bytes * (frame * wave.channels + channel));
        std::uint32_t pattern = 0;
        for (int i = 0; i < bytes; ++i)
            pattern |= static_cast<std::uint32_t>(file[position + static_cast<std::size_t>(i)]) << (8 * i);
        if (wave.encoding == 3) return static_cast<double>(std::bit_cast<float>(pattern)) * 32768.0;
        if (bytes == 4) return static_cast<double>(static_cast<std::int32_t>(pattern)) / 65536.0;
        std::int64_t value = pattern;
        if (pattern & (1u << (wave.bits - 1))) value -= std::int64_t{1} << wave.bits;
        return static_cast<double>(value) / std::exp2(wave.bits - 16);
    };
    const bool resample = stored.effectiveRate != 44100.0;
    const bool dither = wave.bits > 16 || (mono && wave.channels == 2) || resample;
    const auto write = [&](double value) {
        if (dither) {
            const std::uint64_t s1 = state * 6364136223846793005ull + 1;
            const std::uint64_t s2 = s1 * 6364136223846793005ull + 1;
            state = s2;
            value = value +
                    (static_cast<double>(s1 >> 11) * std::exp2(-53) - static_cast<double>(s2 >> 11) * std::exp2(-53));
        }
        const double rounded = std::clamp(std::nearbyint(value), -32768.0, 32767.0);
        add(out, static_cast<std::int64_t>(rounded));
    };
    for (int ch = 0; ch < c; ++ch) {
        const auto read = [&](std::int64_t frame) {
            if (mono && wave.channels == 2) return (sample(frame, 0) + sample(frame, 1)) * 0.5;
            return sample(frame, ch);
        };
        // The silence goes in after the range's last frame, wherever that frame is written.
        std::int64_t l = 0;
        const auto next = [&](double value) {
            if (l++ == stored.end)
                for (std::int64_t k = 0; k < sound.silenceFrames; ++k) add(out, 0);
            write(value);
        };
        if (resample) {
            std::vector<double> source;
            for (std::int64_t k = 0; k < wave.sourceFrames; ++k) source.push_back(read(k));
            for (const double v : test::ReferenceResampler(stored.effectiveRate).convert(stored.frames, source))
                next(v);
        } else {
            for (std::int64_t k = 0; k < stored.frames; ++k) next(read(k));
        }
        if (stored.end == stored.frames)
            for (std::int64_t k = 0; k < sound.silenceFrames; ++k) add(out, 0);
    }
    return out;
}

TEST(Snd, rendersExactlyAsDescribed) {
    struct Case {
        const char* name;
        std::uint16_t tag, bits, channels;
        std::uint32_t rate;
        std::int64_t frames;
        bool mono;
        int pitch;
    };
    const Case cases[] = {
        {"16-bit stereo copy", 1, 16, 2, 44100, 5000, false, 0},
        {"16-bit stereo mixed", 1, 16, 2, 44100, 5000, true, 0},
        {"16-bit mono kept mono", 1, 16, 1, 44100, 300, true, 0},
        {"24-bit stereo at 48 kHz", 1, 24, 2, 48000, 4459, false, 0},
        {"24-bit stereo at 48 kHz mixed", 1, 24, 2, 48000, 8916, true, 0},
        {"32-bit mono at 22.05 kHz raised an octave", 1, 32, 1, 22050, 5000, false, 120},
        {"float stereo at 96 kHz past full scale", 3, 32, 2, 96000, 9000, false, 0},
        {"16-bit stereo raised an octave", 1, 16, 2, 44100, 8193, false, 120},
        {"16-bit mono at 8 kHz raised", 1, 16, 1, 8000, 800, false, 37},
        {"float mono at 192 kHz raised two octaves", 3, 32, 1, 192000, 9000, false, 240},
        {"one frame at 32 kHz", 1, 16, 2, 32000, 1, false, 0},
    };
    TempDir dir;
    std::mt19937 random(3);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto count = static_cast<std::size_t>(c.frames * c.channels);
        WavLayout layout{.formatTag = c.tag, .channels = c.channels, .sampleRate = c.rate, .bits = c.bits};
        if (c.tag == 3) {
            std::uniform_real_distribution<float> value(-1.6f, 1.6f);
            std::vector<float> samples(count);
            for (float& s : samples) s = value(random);
            layout.data = test::float32(samples);
        } else if (c.bits == 16) {
            layout.data = pcm16(noise16(count, random()));
        } else {
            std::vector<std::int32_t> samples(count);
            const std::int64_t limit = (std::int64_t{1} << (c.bits - 1)) - 1;
            std::uniform_int_distribution<std::int64_t> value(-limit - 1, limit);
            for (auto& s : samples) s = static_cast<std::int32_t>(value(random));
            layout.data = test::pcmBytes(samples, c.bits / 8);
        }
        const Sound sound = soundFrom(dir / (std::string(c.name) + ".wav"), test::wavBytes(layout), "KICK");
        const Bytes expected = referenceSnd(sound, c.mono, c.pitch);
        const Bytes actual = Formats::snd(sound, c.mono, c.pitch, [] { return false; });
        ASSERT_EQ(actual.size(), expected.size());
        EXPECT_TRUE(actual == expected);
        // Rendering is deterministic.
        EXPECT_TRUE(Formats::snd(sound, c.mono, c.pitch) == actual);
    }
}

TEST(Snd, copiesSixteenBitAudioWithoutDither) {
    TempDir dir;
    // Past one 16,384-frame stretch between polls, and not a whole number of 8-frame steps.
    constexpr std::size_t frames = 16384 + 11;
    const std::vector<std::int16_t> stereo = noise16(2 * frames, 1);
    const Sound sound = soundFrom(dir / "stereo.wav", test::wavBytes({.channels = 2, .data = pcm16(stereo)}));
    const Bytes out = Formats::snd(sound, false);
    ASSERT_EQ(out.size(), 42u + 2 * 2 * frames);
    EXPECT_EQ(out[21], 1);  // stereo
    // Channel-planar: every left sample, then every right sample, unchanged.
    for (std::size_t l = 0; l < frames; ++l) {
        ASSERT_EQ(sampleAt(out, 42 + 2 * l), stereo[2 * l]) << l;
        ASSERT_EQ(sampleAt(out, 42 + 2 * (frames + l)), stereo[2 * l + 1]) << l;
    }

    // A 22.05 kHz source raised one octave lands on 44.1 kHz: copied, positions halved.
    const std::vector<std::int16_t> mono = noise16(1001, 2);
    Sound low = soundFrom(dir / "low.wav", test::wavBytes({.sampleRate = 22050, .data = pcm16(mono)}));
    // Positions count frames at 44.1 kHz before the pitch shift, so an octave takes 200 to 100 and
    // 1800 to 900. The 1001 source frames all stay, as 22.05 kHz doubled is the output rate.
    low.start = 200;
    low.end = 1800;
    low.loopStart = 1001;
    low.loop = true;
    const Bytes raised = Formats::snd(low, true, 120);
    ASSERT_EQ(raised.size(), 42u + 2 * 1001);
    EXPECT_EQ(u32(raised, 22), 100u);         // start
    EXPECT_EQ(u32(raised, 26), 900u);         // end
    EXPECT_EQ(u32(raised, 30), 1001u);        // frames
    EXPECT_EQ(u32(raised, 34), 900u - 501u);  // loop length from the halved loop start (500.5 rounds up)
    for (std::size_t l = 0; l < 1001; ++l) ASSERT_EQ(sampleAt(raised, 42 + 2 * l), mono[l]) << l;
}

// A plain copy moves each frame into its channel as the file is read, piece by piece: a source
// several read pieces long between other chunks comes out whole and in order, and a change to any
// byte of the file, inside the audio or not, still fails it. A source of several megabytes is hashed
// on a second thread meanwhile; it must give the same bytes and fail the same way.
TEST(Snd, copiesASourceReadInManyPieces) {
    TempDir dir;
    // Frames not a whole number of pieces: 400 kB of stereo audio, hashed on the copying thread, and
    // 4.4 MB, hashed beside it.
    for (const std::size_t frames : {std::size_t{100003}, std::size_t{1100003}}) {
        SCOPED_TRACE(frames);
        const std::vector<std::int16_t> stereo = noise16(2 * frames, 8);
        // Chunks before and after the audio, both hashed with it.
        Bytes file = test::wavBytes(
            {.channels = 2, .data = pcm16(stereo), .chunksBefore = {test::chunk("LIST", {'a', 'b', 'c'})}});
        const Bytes after = test::chunk("LIST", Bytes(70001, 'x'));
        file.insert(file.end(), after.begin(), after.end());
        put(file, static_cast<std::int64_t>(file.size() - 8), 4, 4);
        const Sound sound = soundFrom(dir / ("long" + std::to_string(frames) + ".wav"), file);
        ASSERT_EQ(sound.wave.sourceFrames, static_cast<std::int64_t>(frames));

        const Bytes out = Formats::snd(sound, false);
        EXPECT_TRUE(out == referenceSnd(sound, false, 0));
        ASSERT_EQ(out.size(), 42u + 2 * 2 * frames);
        for (std::size_t l = 0; l < frames; ++l) {
            ASSERT_EQ(sampleAt(out, 42 + 2 * l), stereo[2 * l]) << l;
            ASSERT_EQ(sampleAt(out, 42 + 2 * (frames + l)), stereo[2 * l + 1]) << l;
        }
        // With silence after it, too.
        Sound padded = sound;
        padded.silenceFrames = 1000;
        EXPECT_TRUE(Formats::snd(padded, false) == referenceSnd(padded, false, 0));

        const auto audio = static_cast<std::size_t>(sound.wave.offset);
        for (const std::size_t at : {std::size_t{30}, audio + 300000, audio + 4 * frames - 1, file.size() - 1}) {
            SCOPED_TRACE(at);
            Bytes edited = file;
            edited[at] ^= 1;
            std::filesystem::remove(sound.wave.url);
            test::writeFile(sound.wave.url, std::string(edited.begin(), edited.end()));
            EXPECT_FAILURE(Formats::snd(sound, false), "Source changed. Choose the expansion folder again.");
        }
        // Cut short: the frames the file no longer holds are not made up.
        std::filesystem::resize_file(sound.wave.url, static_cast<std::uintmax_t>(sound.wave.offset) + 4 * 70000);
        EXPECT_FAILURE(Formats::snd(sound, false), "Source changed. Choose the expansion folder again.");
    }
}

TEST(Snd, mixesScalesAndClipsWithDither) {
    TempDir dir;
    // Stereo mixed to mono: (L + R) ÷ 2 within the dither (±1) and the rounding, and the dither is there.
    const std::vector<std::int16_t> stereo = noise16(2 * 4000, 5);
    const Sound pair = soundFrom(dir / "pair.wav", test::wavBytes({.channels = 2, .data = pcm16(stereo)}));
    const Bytes mixed = Formats::snd(pair, true);
    ASSERT_EQ(mixed.size(), 42u + 2 * 4000);
    EXPECT_EQ(mixed[21], 0);
    int changed = 0;
    for (std::size_t l = 0; l < 4000; ++l) {
        const double mean = (stereo[2 * l] + stereo[2 * l + 1]) * 0.5;
        const int out = sampleAt(mixed, 42 + 2 * l);
        ASSERT_LE(std::abs(out - mean), 1.5) << l;
        changed += out != static_cast<int>(std::nearbyint(mean));
    }
    EXPECT_GT(changed, 400);

    // Wider formats in 16-bit units (full scale ±32768 whatever the source), dithered and rounded.
    struct Case {
        const char* name;
        Bytes data;
        std::uint16_t tag, bits;
        double expected;
    };
    // 0x123456 / 256 is 4660.34, so with dither and rounding the output may be anything from 4659
    // to 4661. For the clipped rows expected is the clamped value, as dither cannot bring 49152
    // back into range.
    const Case cases[] = {
        {"24-bit divided by 256", test::pcmBytes({0x123456}, 3), 1, 24, 0x123456 / 256.0},
        {"24-bit negative", test::pcmBytes({-0x800000}, 3), 1, 24, -32768.0},
        {"32-bit divided by 65536", test::pcmBytes({-0x12345678}, 4), 1, 32, -0x12345678 / 65536.0},
        {"float half scale", test::float32({0.5f}), 3, 32, 16384.0},
        {"float 1.5 clipped", test::float32({1.5f}), 3, 32, 32767.0},
        {"float -1.5 clipped", test::float32({-1.5f}), 3, 32, -32768.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Eight copies of the sample, so several draws of the dither are seen.
        Bytes data;
        for (int i = 0; i < 8; ++i) data.insert(data.end(), c.data.begin(), c.data.end());
        const Sound sound = soundFrom(dir / (std::string(c.name) + ".wav"),
                                      test::wavBytes({.formatTag = c.tag, .bits = c.bits, .data = data}));
        const Bytes out = Formats::snd(sound, false);
        ASSERT_EQ(out.size(), 42u + 16);
        for (std::size_t l = 0; l < 8; ++l) EXPECT_LE(std::abs(sampleAt(out, 42 + 2 * l) - c.expected), 1.5) << l;
    }
}

// Silence after the range moves its end and the frame count on and puts zeros between the range
// and whatever audio follows it; the rendered samples themselves stay as they are, dither included.
TEST(Snd, insertsSilenceAfterThePlaybackRange) {
    struct Case {
        const char* name;
        WavLayout layout;
        std::int64_t end;
        bool mono;
        int pitch;
    };
    const Case cases[] = {
        {"16-bit stereo copy, trimmed", {.channels = 2, .data = pcm16(noise16(2 * 3000, 4))}, 2000, false, 0},
        {"24-bit stereo at 48 kHz mixed",
         {.channels = 2,
          .sampleRate = 48000,
          .bits = 24,
          .data = test::pcmBytes(std::vector<std::int32_t>(2 * 960, -77777), 3)},
         882,
         true,
         0},
        {"16-bit mono raised an octave", {.data = pcm16(noise16(882, 5))}, 882, false, 120},
    };
    TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Sound sound = soundFrom(dir / (std::string(c.name) + ".wav"), test::wavBytes(c.layout), "HAT");
        sound.end = c.end;
        const Bytes plain = Formats::snd(sound, c.mono, c.pitch);
        sound.silenceFrames = 1456;
        const Bytes padded = Formats::snd(sound, c.mono, c.pitch);
        EXPECT_TRUE(padded == referenceSnd(sound, c.mono, c.pitch));
        const StoredAudio stored(sound, c.pitch);
        const std::size_t channels = padded[21] + 1u;
        ASSERT_EQ(padded.size(), plain.size() + 2 * 1456 * channels);
        EXPECT_EQ(u32(padded, 26), u32(plain, 26) + 1456);
        EXPECT_EQ(u32(padded, 30), u32(plain, 30) + 1456);
        EXPECT_TRUE(std::equal(plain.begin(), plain.begin() + 26, padded.begin()));
        EXPECT_TRUE(std::equal(plain.begin() + 34, plain.begin() + 42, padded.begin() + 34));
        const auto n = static_cast<std::size_t>(stored.frames), end = static_cast<std::size_t>(stored.end);
        for (std::size_t ch = 0; ch < channels; ++ch) {
            for (std::size_t i = 0; i < n + 1456; ++i) {
                const std::int16_t expected = i < end          ? sampleAt(plain, 42 + 2 * (ch * n + i))
                                              : i < end + 1456 ? std::int16_t{0}
                                                               : sampleAt(plain, 42 + 2 * (ch * n + i - 1456));
                ASSERT_EQ(sampleAt(padded, 42 + 2 * (ch * (n + 1456) + i)), expected) << "frame " << i;
            }
        }
    }
}

TEST(Snd, writesTheHeaderOfTheStoredAudio) {
    TempDir dir;
    const std::vector<std::int16_t> mono = noise16(48000, 9);
    Sound sound = soundFrom(dir / "tone.wav", test::wavBytes({.sampleRate = 48000, .data = pcm16(mono)}), "KICK");
    // 48000 frames at 48 kHz last as long as 44100 at the output rate: positions in a Sound are
    // counted at 44.1 kHz, not in source frames. The values set below rely on that.
    ASSERT_EQ(sound.end, 44100);
    sound.start = 1000;
    sound.end = 40000;
    sound.loopStart = 30000;

    struct Case {
        const char* name;
        bool loop;
        int pitch;
    };
    for (const Case c : {Case{"one-shot", false, 0}, Case{"looping", true, 0}, Case{"looping, raised", true, 120}}) {
        SCOPED_TRACE(c.name);
        sound.loop = c.loop;
        const StoredAudio stored(sound, c.pitch);
        const Bytes out = Formats::snd(sound, false, c.pitch);
        ASSERT_EQ(out.size(), 42u + 2 * static_cast<std::size_t>(stored.frames));
        EXPECT_EQ(out[0], 0x01);
        EXPECT_EQ(out[1], 0x04);
        EXPECT_EQ(std::string(out.begin() + 2, out.begin() + 19), std::string("KICK            ") + '\0');
        EXPECT_EQ(out[19], 100);  // level
        EXPECT_EQ(out[20], 0);    // tune
        EXPECT_EQ(out[21], 0);    // mono
        EXPECT_EQ(u32(out, 22), static_cast<std::uint32_t>(stored.start));
        EXPECT_EQ(u32(out, 26), static_cast<std::uint32_t>(stored.end));
        EXPECT_EQ(u32(out, 30), static_cast<std::uint32_t>(stored.frames));
        EXPECT_EQ(u32(out, 34), c.loop ? static_cast<std::uint32_t>(stored.end - stored.loopStart) : 0u);
        EXPECT_EQ(out[38], c.loop ? 1 : 0);
        EXPECT_EQ(out[39], 1);
        EXPECT_EQ(u16(out, 40), 44100u);
    }
    const StoredAudio raised(sound, 120);
    EXPECT_EQ(raised.frames, 22050);  // about half: 48,000 frames at an effective 96 kHz

    // The dither follows the output name: renaming changes the noise and nothing else.
    sound.loop = false;
    // The 48 kHz source is resampled and so dithered; a plain 16-bit copy at 44.1 kHz would give
    // the same samples under both names.
    Sound renamed = sound;
    renamed.output = "SNARE";
    const Bytes kick = Formats::snd(sound, false);
    const Bytes snare = Formats::snd(renamed, false);
    ASSERT_EQ(kick.size(), snare.size());
    EXPECT_TRUE(std::equal(kick.begin() + 19, kick.begin() + 42, snare.begin() + 19));
    int differ = 0;
    for (std::size_t at = 42; at < kick.size(); at += 2) {
        const int d = sampleAt(kick, at) - sampleAt(snare, at);
        // Both start from the same value and each noise is below 1, so the sums differ by less
        // than 2 and the rounded samples by at most 2.
        ASSERT_LE(std::abs(d), 2);
        differ += d != 0;
    }
    EXPECT_GT(differ, 1000);
}

// readSnd gives back what snd() stored, header fields and channel-planar audio alike, and refuses
// bytes whose header does not describe them.
TEST(Snd, readsBackWhatItWrites) {
    TempDir dir;
    const std::vector<std::int16_t> stereo = noise16(2 * 3000, 4);
    Sound sound = soundFrom(dir / "s.wav", test::wavBytes({.channels = 2, .data = pcm16(stereo)}));
    sound.start = 100;
    sound.end = 2500;
    sound.loop = true;
    sound.loopStart = 900;
    const Bytes file = Formats::snd(sound, false);
    const Formats::SndFile read = Formats::readSnd(file);
    EXPECT_EQ(read.channels, 2);
    EXPECT_EQ(read.frames, 3000);
    EXPECT_EQ(read.start, 100);
    EXPECT_EQ(read.end, 2500);
    EXPECT_TRUE(read.loop);
    EXPECT_EQ(read.loopStart, 900);
    ASSERT_EQ(read.samples.size(), 2u * 3000u);
    for (std::size_t i = 0; i < 3000; ++i) {
        ASSERT_EQ(read.at(0, static_cast<std::int64_t>(i)), stereo[2 * i]) << i;
        ASSERT_EQ(read.at(1, static_cast<std::int64_t>(i)), stereo[2 * i + 1]) << i;
    }

    // A one-shot with silence after its range: the audio after the range moves on by as much.
    sound.loop = false;
    sound.silenceFrames = 40;
    const Formats::SndFile padded = Formats::readSnd(Formats::snd(sound, false));
    EXPECT_EQ(padded.frames, 3040);
    EXPECT_EQ(padded.end, 2540);
    EXPECT_FALSE(padded.loop);
    EXPECT_EQ(padded.loopStart, 100);
    for (const std::int64_t i :
         {std::int64_t{2499}, std::int64_t{2500}, std::int64_t{2539}, std::int64_t{2540}, std::int64_t{3039}}) {
        const std::int64_t source = i < 2500 ? i : i < 2540 ? -1 : i - 40;
        for (int ch = 0; ch < 2; ++ch) {
            const std::int16_t expected =
                source < 0 ? std::int16_t{0} : stereo[static_cast<std::size_t>(2 * source + ch)];
            EXPECT_EQ(padded.at(ch, i), expected) << "channel " << ch << " frame " << i;
        }
    }

    const auto with = [&file](std::size_t at, std::int64_t value, std::size_t count) {
        Bytes changed = file;
        put(changed, value, at, count);
        return changed;
    };
    struct Case {
        const char* name;
        Bytes bytes;
    };
    const Case cases[] = {
        {"shorter than a header", Bytes(file.begin(), file.begin() + 41)},
        {"another signature", with(1, 0x05, 1)},
        {"three channels", with(21, 2, 1)},
        {"one byte too many",
         [&file] {
             Bytes longer = file;
             longer.push_back(0);
             return longer;
         }()},
        {"an empty range", with(26, 100, 4)},
        {"a range past the audio", with(26, 3001, 4)},
        {"a loop longer than the range", with(34, 2401, 4)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_FAILURE(Formats::readSnd(c.bytes), "Unreadable sample file.");
    }
    EXPECT_EQ(Formats::readSnd(with(34, 2400, 4)).loopStart, 100);  // a loop over all of the range
    EXPECT_EQ(Formats::readSnd(with(26, 3000, 4)).end, 3000);       // a range up to the last frame
}

TEST(Snd, failsWithTheUsersMessage) {
    TempDir dir;
    const Sound sound = soundFrom(dir / "a.wav", test::wavBytes({.data = pcm16(noise16(100, 4))}));
    Sound missing = sound;
    missing.wave.url = dir / "gone.wav";
    // The pitch is checked before the source is touched.
    EXPECT_FAILURE(Formats::snd(missing, false, 241), "Invalid sample pitch compression.");
    EXPECT_FAILURE(Formats::snd(missing, false, -1), "Invalid sample pitch compression.");
    // 240, two octaves, is the highest pitch allowed, so this call gets past the pitch check and
    // fails on the absent file.
    EXPECT_THROW(Formats::snd(missing, false, 240), std::filesystem::filesystem_error);

    Sound badName = sound;
    badName.output = "kick";
    EXPECT_FAILURE(Formats::snd(badName, false), "Invalid MPC filename.");

    // A record that no longer describes the file it names.
    Sound shifted = sound;
    shifted.wave.offset = 100;
    EXPECT_FAILURE(Formats::snd(shifted, false), "Source changed. Choose the expansion folder again.");

    // A source edited after the scan.
    Bytes edited = readFile(sound.wave.url);
    // This changes the file that the earlier records share, so it has to stay last. One bit is
    // flipped and the length stays the same, so comparing sizes would not notice.
    edited.back() ^= 1;
    std::filesystem::remove(sound.wave.url);
    test::writeFile(sound.wave.url, std::string(edited.begin(), edited.end()));
    EXPECT_FAILURE(Formats::snd(sound, false), "Source changed. Choose the expansion folder again.");
}

TEST(Snd, pollsForCancellation) {
    TempDir dir;
    const Sound direct =
        soundFrom(dir / "direct.wav", test::wavBytes({.channels = 2, .data = pcm16(noise16(2 * 40000, 6))}));
    const Sound resampled =
        soundFrom(dir / "resampled.wav",
                  test::wavBytes({.channels = 2, .sampleRate = 48000, .data = pcm16(noise16(2 * 9000, 6))}));
    // Hashed on a second thread while it is copied.
    const Sound large =
        soundFrom(dir / "large.wav", test::wavBytes({.channels = 2, .data = pcm16(noise16(2 * 1100000, 6))}));
    // Direct copies poll at frames 0, 16,384 and 32,768 of each channel, whatever the format; the
    // large one at 68 frames of each channel, and its read once, after 4 MiB.
    // The resampler polls 33 times while building its table, then per channel at each block and
    // every 256th frame (8,269 frames: 3 blocks, 33 frame polls).
    struct Case {
        const char* name;
        const Sound& sound;
        bool mono;
        int polls;
    };
    const Case cases[] = {
        {"direct copy", direct, false, 6},
        {"direct mix", direct, true, 3},
        {"direct copy hashed beside", large, false, 2 * 68 + 1},
        {"resampled", resampled, false, 33 + 2 * (3 + 33)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        int polls = 0;
        Formats::snd(c.sound, c.mono, 0, [&] {
            ++polls;
            return false;
        });
        EXPECT_EQ(polls, c.polls);
        for (const int trip : {1, c.polls / 2, c.polls}) {
            int calls = 0;
            EXPECT_FAILURE(Formats::snd(c.sound, c.mono, 0, [&] { return ++calls == trip; }), "Cancelled.");
        }
    }
}

}  // namespace
}  // namespace quorvane
