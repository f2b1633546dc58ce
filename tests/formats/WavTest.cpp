/*
 * Checks the WAV writers and the reader against each other and against files assembled byte by
 * byte by the test helpers. Samples go out through a writer and come back through readWav(), which
 * must return the same audio, rate and loop. Damaged or unsupported files must all end in one and
 * the same failure.
 */
#include "formats/Wav.h"

#include "Fixture.h"
#include "formats/Wav1000.h"
#include "support/Support.h"
#include "support/Wav.h"

#include <gtest/gtest.h>

namespace quorvane {
namespace {

using test::noise16;
using test::pcm16;
using test::soundFrom;
using test::TempDir;

TEST(Wav, writesSixteenBitPcmAndReadsItBack) {
    // Both ends of the 16-bit range are here, so a lost sign or a clipped value shows up.
    const std::vector<std::int16_t> samples = {1, -2, 32767, -32768};
    const Bytes file = Formats::wav(samples, 2, 22050);
    EXPECT_EQ(file, test::wavBytes({.channels = 2, .sampleRate = 22050, .data = pcm16(samples)}));
    const Formats::WavFile read = Formats::readWav(file);
    EXPECT_EQ(read, (Formats::WavFile{.channels = 2, .rate = 22050, .samples = samples}));
    EXPECT_EQ(read.frames(), 2);
    // Arguments are channel, then frame: in interleaved stereo, channel 1 of frame 1 is the fourth
    // sample.
    EXPECT_EQ(read.at(1, 1), -32768);
}

// The reader walks the chunks in any order, skips what it does not know (an odd chunk with its pad
// byte included) and takes the first loop of a sampler chunk, as wav1000() writes it.
TEST(Wav, readsTheChunksAndTheLoopOfAnyWavWeWrite) {
    TempDir dir;
    const std::vector<std::int16_t> mono = noise16(6000, 3);
    Sound sound = soundFrom(dir / "loop.wav", test::wavBytes({.data = pcm16(mono)}));
    sound.start = 1000;
    sound.end = 5000;
    sound.loop = true;
    sound.loopStart = 3000;
    const Formats::WavFile looped = Formats::readWav(Formats::wav1000(sound, false));
    EXPECT_EQ(looped.rate, 44100);
    EXPECT_TRUE(looped.loop);
    // Loop points count from the start of the written range, not of the source: 3000 - 1000 =
    // 2000.
    EXPECT_EQ(looped.loopStart, 2000);
    // The loop end is the last frame played, inclusive: 5000 - 1000 = 4000 frames, so 3999.
    EXPECT_EQ(looped.loopEnd, 3999);
    EXPECT_EQ(looped.samples, std::vector<std::int16_t>(mono.begin() + 1000, mono.begin() + 5000));

    const Bytes odd = test::wavBytes({.data = pcm16({5, 6, 7}), .chunksBefore = {test::chunk("LIST", Bytes(3, 'x'))}});
    EXPECT_EQ(Formats::readWav(odd).samples, (std::vector<std::int16_t>{5, 6, 7}));
    EXPECT_FALSE(Formats::readWav(odd).loop);
}

TEST(Wav, refusesWhatItCannotRead) {
    const Bytes good = Formats::wav(std::vector<std::int16_t>{1, 2, 3, 4}, 1, 44100);
    // Patches a copy, so each case differs from a readable file in one field only.
    const auto with = [&good](std::size_t at, std::int64_t value, std::size_t count) {
        Bytes changed = good;
        put(changed, value, at, count);
        return changed;
    };
    struct Case {
        const char* name;
        Bytes bytes;
    };
    // The good file holds 8 bytes of audio, so a data size of 10 runs past its end.
    const Case cases[] = {
        {"nothing", {}},
        {"not RIFF", with(0, 'X', 1)},
        {"not WAVE", with(8, 'X', 1)},
        {"24-bit", test::wavBytes({.bits = 24, .data = Bytes(30, 0)})},
        {"float", test::wavBytes({.formatTag = 3, .bits = 32, .data = Bytes(32, 0)})},
        {"three channels", with(22, 3, 2)},
        {"a data chunk past the end", with(40, 10, 4)},
        {"no audio", test::wavBytes({.data = {}})},
        {"no data chunk", with(36, 'X', 1)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_FAILURE(Formats::readWav(c.bytes), "Unreadable sample file.");
    }
}

}  // namespace
}  // namespace quorvane
