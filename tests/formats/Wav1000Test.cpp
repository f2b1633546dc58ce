/*
 * Checks the bytes that Formats::wav1000 produces for a sound's playback range. The expected audio
 * comes from Formats::snd: its samples start at byte 42, one channel after the other, while the
 * WAV's start at byte 44, interleaved, so the tests convert between the two offsets. Headers and
 * loop data are compared with fixed numbers, and sox serves as an independent reader. The last
 * test counts callback polls and checks that cancellation and invalid sounds surface as failures.
 */
#include "formats/Wav1000.h"

#include "Fixture.h"
#include "formats/Snd.h"
#include "support/Support.h"
#include "support/Wav.h"

#include <gtest/gtest.h>

#include <random>

namespace quorvane {
namespace {

using test::noise16;
using test::soundFrom;
using test::TempDir;

// The body of the first chunk named `id`, found by walking the RIFF chunks.
std::optional<Bytes> chunkBody(const Bytes& wav, const std::string& id) {
    // The first 12 bytes are the RIFF id, its size and the WAVE id, so chunks begin after them.
    std::size_t at = 12;
    while (at + 8 <= wav.size()) {
        const std::uint32_t size = u32(wav, at + 4);
        if (std::string(wav.begin() + static_cast<std::ptrdiff_t>(at),
                        wav.begin() + static_cast<std::ptrdiff_t>(at + 4)) == id) {
            return Bytes(wav.begin() + static_cast<std::ptrdiff_t>(at + 8),
                         wav.begin() + static_cast<std::ptrdiff_t>(at + 8 + size));
        }
        // Chunks are aligned to even offsets, and the pad byte after an odd body is not counted in
        // its size: a 5-byte body moves on by 8 + 5 + 1 = 14.
        at += 8 + size + size % 2;
    }
    return std::nullopt;
}

// What sox reads from a file: rate, bits, channels and samples per channel.
std::string soxView(const std::filesystem::path& file) {
    // The quotes keep a path with spaces as one shell argument; the case names below put spaces in
    // the file names.
    const std::string quoted = "'" + file.string() + "'";
    return test::output("soxi -r " + quoted + " && soxi -b " + quoted + " && soxi -c " + quoted + " && soxi -s " +
                        quoted + " 2>&1");
}

TEST(Wav1000, cutsThePlaybackRangeOutOfTheRenderedAudio) {
    TempDir dir;
    Sound sound =
        soundFrom(dir / "stereo.wav", test::wavBytes({.channels = 2, .data = test::pcm16(noise16(2 * 50000, 1))}));
    sound.start = 1000;
    sound.end = 45100;
    struct Case {
        const char* name;
        bool mono;
        bool loop;
        std::int64_t loopStart;
        std::size_t size;
        std::uint32_t loopFrom;
    };
    // The range holds 45100 − 1000 = 44100 frames, so stereo takes 44 + 4 × 44100 = 176444 bytes.
    // A loop adds 68: an 8-byte chunk header and a 60-byte body. The loop position is relative to
    // the cut, so 11000 − 1000 gives 10000.
    const Case cases[] = {
        {"stereo", false, false, 1000, 176444, 0},
        {"stereo looping", false, true, 11000, 176512, 10000},
        {"mono", true, false, 1000, 88244, 0},
        {"looping from the start", false, true, 1000, 176512, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        sound.loop = c.loop;
        sound.loopStart = c.loopStart;
        const Bytes wav = Formats::wav1000(sound, c.mono);
        // Stops here on a wrong size, because the reads below use fixed offsets into the file.
        ASSERT_EQ(wav.size(), c.size);
        const std::size_t channels = c.mono ? 1 : 2;
        EXPECT_EQ(std::string(wav.begin(), wav.begin() + 4), "RIFF");
        EXPECT_EQ(u32(wav, 4), c.size - 8);
        EXPECT_EQ(std::string(wav.begin() + 8, wav.begin() + 16), "WAVEfmt ");
        EXPECT_EQ(u32(wav, 16), 16u);
        EXPECT_EQ(u16(wav, 20), 1u);
        EXPECT_EQ(u16(wav, 22), channels);
        EXPECT_EQ(u32(wav, 24), 44100u);
        EXPECT_EQ(u32(wav, 28), 44100u * 2 * channels);
        EXPECT_EQ(u16(wav, 32), 2 * channels);
        EXPECT_EQ(u16(wav, 34), 16u);
        EXPECT_EQ(std::string(wav.begin() + 36, wav.begin() + 40), "data");
        EXPECT_EQ(u32(wav, 40), 2 * 44100 * channels);

        // Frame i of the file is rendered frame start + i of every channel, interleaved.
        const Bytes rendered = Formats::snd(sound, c.mono);
        // The frame count per channel is the distance between channels in the SND data. For i = 97
        // in the second channel, the WAV offset is 44 + 2 × (2 × 97 + 1) = 434, and the SND offset
        // is 42 + 2 × (n + 1097).
        const std::size_t n = u32(rendered, 30);
        for (std::size_t i = 0; i < 44100; i += 97) {
            for (std::size_t ch = 0; ch < channels; ++ch) {
                ASSERT_EQ(u16(wav, 44 + 2 * (channels * i + ch)), u16(rendered, 42 + 2 * (ch * n + 1000 + i))) << i;
            }
        }

        const auto smpl = chunkBody(wav, "smpl");
        ASSERT_EQ(smpl.has_value(), c.loop);
        if (c.loop) {
            ASSERT_EQ(smpl->size(), 60u);
            // The loop end is inclusive, hence 44099 for 44100 frames. 22676 is the length of one
            // frame in nanoseconds, 1000000000 / 44100 rounded.
            const std::uint32_t expected[15] = {0, 0, 22676, 60, 0, 0, 0, 1, 0, 0, 0, c.loopFrom, 44099, 0, 0};
            for (std::size_t k = 0; k < 15; ++k) EXPECT_EQ(u32(*smpl, 4 * k), expected[k]) << "field at " << 4 * k + 8;
        }
    }
}

TEST(Wav1000, isReadBySoxAsWritten) {
    TempDir dir;
    struct Case {
        const char* name;
        std::uint16_t channels;
        std::uint32_t rate;
        bool mono;
        bool loop;
        std::string view;
    };
    const Case cases[] = {
        {"stereo at 44.1 kHz", 2, 44100, false, false, "44100\n16\n2\n6000"},
        {"stereo at 48 kHz mixed, looping", 2, 48000, true, true, "44100\n16\n1\n6000"},
        {"mono at 11.025 kHz", 1, 11025, false, true, "44100\n16\n1\n6000"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Sound sound = soundFrom(
            dir / (std::string(c.name) + ".wav"),
            test::wavBytes(
                {.channels = c.channels, .sampleRate = c.rate, .data = test::pcm16(noise16(c.channels * 9000u, 2))}));
        // The range must fit the audio after resampling: 9000 frames at 48 kHz become about 8269
        // at 44.1 kHz, still beyond 6500. Each case therefore gives 6000 frames.
        sound.start = 500;
        sound.end = 6500;
        sound.loopStart = 2500;
        sound.loop = c.loop;
        const Bytes wav = Formats::wav1000(sound, c.mono);
        const std::filesystem::path file = dir / (std::string(c.name) + " out.wav");
        test::writeFile(file, std::string(wav.begin(), wav.end()));
        EXPECT_EQ(soxView(file), c.view);
        // sox decodes every sample we wrote, and they are the rendered ones.
        const std::filesystem::path raw = dir / "decoded.raw";
        // Headerless, signed, 16-bit little-endian output matches the layout of the data chunk, so
        // the bytes compare directly. The echo runs only if sox succeeds.
        EXPECT_EQ(test::output("sox '" + file.string() + "' -t raw -e signed -b 16 -L '" + raw.string() +
                               "' && echo decoded"),
                  "decoded");
        const Bytes decoded = readFile(raw);
        EXPECT_TRUE(std::equal(decoded.begin(), decoded.end(), wav.begin() + 44,
                               wav.begin() + 44 + static_cast<std::ptrdiff_t>(decoded.size())));
        // The comparison above covers only as many bytes as sox delivered, so a short decode would
        // pass without this check.
        EXPECT_EQ(decoded.size(), u32(wav, 40));
        // The cases share this path; a leftover file could stand in for the next case's output if
        // sox failed.
        std::filesystem::remove(raw);
        // The loop runs from the loop start to the last frame, counted from the playback start.
        const auto smpl = chunkBody(readFile(file), "smpl");
        ASSERT_EQ(smpl.has_value(), c.loop);
        if (c.loop) {
            EXPECT_EQ(u32(*smpl, 28), 1u);     // one loop
            EXPECT_EQ(u32(*smpl, 44), 2000u);  // 2,500 − 500
            EXPECT_EQ(u32(*smpl, 48), 5999u);  // 6,000 frames
        }
    }
}

TEST(Wav1000, resamplesBeforeCutting) {
    // A 48 kHz source: the range is counted in 44.1 kHz frames of the resampled audio.
    TempDir dir;
    Sound sound =
        soundFrom(dir / "fast.wav", test::wavBytes({.sampleRate = 48000, .data = test::pcm16(noise16(48000, 3))}));
    sound.start = 100;
    sound.end = 44100;
    const Bytes wav = Formats::wav1000(sound, false);
    const Bytes rendered = Formats::snd(sound, false);
    // One second of source, 48000 frames, becomes 44100, which puts the range's end exactly at the
    // end of the resampled audio.
    ASSERT_EQ(u32(rendered, 30), 44100u);
    ASSERT_EQ(wav.size(), 44u + 2 * 44000);
    // The 200 skips the first 100 frames at two bytes each.
    EXPECT_TRUE(std::equal(wav.begin() + 44, wav.end(), rendered.begin() + 42 + 200));
}

TEST(Wav1000, pollsOnAbsoluteFramesAndPassesFailuresOn) {
    TempDir dir;
    Sound sound = soundFrom(dir / "long.wav", test::wavBytes({.data = test::pcm16(noise16(40000, 4))}));
    sound.start = 10000;
    sound.end = 20000;
    int renderPolls = 0, allPolls = 0;
    // Counts the polls of rendering alone, as a baseline to subtract from the full export.
    Formats::snd(sound, false, 0, [&] {
        ++renderPolls;
        return false;
    });
    Formats::wav1000(sound, false, [&] {
        ++allPolls;
        return false;
    });
    EXPECT_EQ(allPolls - renderPolls, 1);  // frame 16,384 only
    int calls = 0;
    // Returning true cancels. Doing so one poll after the rendering count makes the cancellation
    // land in the cutting step.
    EXPECT_FAILURE(Formats::wav1000(sound, false, [&] { return ++calls == renderPolls + 1; }), "Cancelled.");

    Sound changed = sound;
    changed.wave.sourceHash = std::string(64, '0');
    EXPECT_FAILURE(Formats::wav1000(changed, false), "Source changed. Choose the expansion folder again.");
    // Copied from the untouched sound, so the name is the only thing that can fail here.
    Sound badName = sound;
    badName.output = "A.B";
    EXPECT_FAILURE(Formats::wav1000(badName, false), "Invalid MPC filename.");
}

}  // namespace
}  // namespace quorvane
