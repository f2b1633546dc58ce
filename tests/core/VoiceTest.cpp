#include "core/Voice.h"

#include <gtest/gtest.h>

#include <cmath>

namespace quorvane {
namespace {

// The step is 2^(tune ÷ 120) in 1/4096, rounded: tune −90 lands on 2435, 0.3527 cent flat.
TEST(Voice, quantisesThePitchStepToA4096th) {
    struct Case {
        int tune, step;
    };
    for (const Case c : {Case{0, 4096}, Case{120, 8192}, Case{-120, 2048}, Case{-90, 2435}, Case{25, 4732},
                         Case{-2000, 1}, Case{2000, 65535}}) {
        SCOPED_TRACE(c.tune);
        EXPECT_EQ(Voice::pitchStep(c.tune), c.step);
    }
    const double cents = 1200.0 * std::log2(2435.0 / (4096.0 * std::exp2(-90.0 / 120.0)));
    EXPECT_NEAR(cents, -0.3527, 0.0001);
}

// R = frames × 10 ÷ 441 whole milliseconds; the voice lasts R − 30 of them times 4096 ÷ step, and
// nothing at all up to 30.
TEST(Voice, cutsAOneShotThirtyMillisecondsShort) {
    struct Case {
        std::int64_t frames;
        int step;
        std::int64_t ms, voice;
    };
    const Case cases[] = {
        {882, 4096, 20, 0},          // 20 ms: silent
        {1367, 4096, 30, 0},         // the longest that is silent
        {1368, 4096, 31, 44},        // 1 ms of output: 44.1 frames
        {1985, 4096, 45, 661},       // 15 ms
        {1985, 2048, 45, 1323},      // an octave down lasts twice as long
        {1985, 8192, 45, 330},       // an octave up half as long
        {44100, 2435, 1000, 71956},  // 970 × 4096 ÷ 2435 ms
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.frames);
        EXPECT_EQ(Voice::rangeMilliseconds(c.frames), c.ms);
        EXPECT_EQ(Voice::oneShotFrames(c.frames, c.step), c.voice);
    }
}

// The silence is the least that lets the voice read the whole range before its fade begins.
TEST(Voice, padsARangeWithTheLeastSilenceThatPlaysAllOfIt) {
    for (const std::int64_t frames : {1, 441, 882, 993, 1367, 1368, 1985, 4410, 44100}) {
        for (const int step : {1, 2048, 2435, 4096, 4732, 8192, 65535}) {
            SCOPED_TRACE(testing::Message() << frames << " frames, step " << step);
            const std::int64_t silence = Voice::silenceFrames(frames, step);
            const std::int64_t needed = Voice::passFrames(frames, step) + Voice::fadeFrames;
            EXPECT_GE(Voice::oneShotFrames(frames + silence, step), needed);
            if (silence > 0) {
                EXPECT_LT(Voice::oneShotFrames(frames + silence - 1, step), needed);
            }
        }
    }
    // 20 ms (882 frames) at the unit step needs 882 + 105 output frames of voice: a range of 53 ms,
    // 2,338 frames, 1,456 of them silence.
    EXPECT_EQ(Voice::silenceFrames(882, 4096), 1456);
}

}  // namespace
}  // namespace quorvane
