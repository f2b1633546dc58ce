/*
 * Holds the conversion to 44.1 kHz to exact results by running it against a slow, plain reference
 * and against hand-counted callbacks. A resampler builds its coefficient table on construction,
 * then pulls source frames through a read callback and pushes output through a write callback,
 * asking a cancel callback along the way. The tests first pin down the table, then the order and
 * number of reads, writes and polls, and then the output bits for each available unit. The last
 * two cover the table cache shared between instances and the audible quality, the one place where
 * decibel limits replace exact expectations.
 */
#include "formats/Resampler.h"

#include "Fixture.h"
#include "support/Support.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <optional>
#include <random>
#include <thread>

namespace quorvane {
namespace {

using test::ReferenceResampler;

// Has no state, so the threads in the sharing test can call this one object at the same time.
const Cancelled never = [] { return false; };

// The doubles of a conversion with the given unit.
std::vector<double> convertWith(const Resampler& resampler, std::int64_t frames, const std::vector<double>& source) {
    std::vector<double> out;
    // The read callback indexes the vector directly, so edge clamping has to happen inside the
    // conversion before it asks for a frame. Output is appended in call order, which makes the
    // order of writes part of what is compared.
    resampler.convert(
        frames, static_cast<std::int64_t>(source.size()),
        [&](std::int64_t k) { return source[static_cast<std::size_t>(k)]; }, [&](double v) { out.push_back(v); },
        never);
    return out;
}

// Compares bit patterns because == would take 0.0 and -0.0 as equal and a NaN as different from
// itself. Only the first difference is put in `where`; its values are printed with six decimals,
// so two that differ in their last bits can look the same.
bool sameBits(const std::vector<double>& a, const std::vector<double>& b, std::string& where) {
    if (a.size() != b.size()) {
        where = "lengths " + std::to_string(a.size()) + " and " + std::to_string(b.size());
        return false;
    }
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (std::bit_cast<std::uint64_t>(a[i]) != std::bit_cast<std::uint64_t>(b[i])) {
            where = "frame " + std::to_string(i) + ": " + std::to_string(a[i]) + " vs " + std::to_string(b[i]);
            return false;
        }
    }
    return true;
}

TEST(Resampler, kernelSizeFollowsTheLowerNyquistFrequency) {
    struct Case {
        const char* name;
        double rate;
        int radius;
        int taps;
    };
    // The radius is 32 divided by the cutoff, rounded up, where the cutoff is 0.94 times the
    // smaller of 44100 / rate and 1. At 48 kHz that is 0.94 × 0.91875 = 0.8636, and 32 / 0.8636 =
    // 37.05 gives 38, so 2 × 38 + 1 = 77 taps. Rates at or below 44.1 kHz all stop at 32 / 0.94 =
    // 34.04, hence 35.
    const Case cases[] = {
        {"48 kHz", 48000, 38, 77},
        {"96 kHz", 96000, 75, 151},
        {"44.1 kHz raised one octave", 88200, 69, 139},
        {"44.1 kHz", 44100, 35, 71},
        {"22.05 kHz keeps cutoff 0.94", 22050, 35, 71},
        {"1 kHz", 1000, 35, 71},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Resampler r(c.rate, never);
        EXPECT_EQ(r.radius, c.radius);
        EXPECT_EQ(r.taps, c.taps);
        EXPECT_EQ(r.phases, 1024);
        EXPECT_DOUBLE_EQ(r.ratio, c.rate / 44100.0);
        // One row more than there are phases: a position in the last phase, 1023, is interpolated
        // towards row 1024.
        EXPECT_EQ(r.coefficients.size(), static_cast<std::size_t>(1025 * c.taps));
    }
}

TEST(Resampler, rowsAreNormalisedWindowedSincs) {
    const Resampler r(48000, never);
    const auto row = [&](int p, int l) {
        const int at = p * r.taps + l;
        return r.coefficients[static_cast<std::size_t>(at)];
    };
    // Row 0 is symmetric around its centre tap, which is its largest, and vanishes at both ends.
    EXPECT_EQ(row(0, 0), 0.0);
    // The end taps lie exactly one radius from the centre, where the window is cut to zero, so
    // exact equality is right here.
    EXPECT_EQ(row(0, r.taps - 1), 0.0);
    for (int l = 0; l < r.taps; ++l) {
        EXPECT_NEAR(row(0, l), row(0, r.taps - 1 - l), 1e-15) << l;
        if (l != r.radius) {
            EXPECT_LT(row(0, l), row(0, r.radius)) << l;
        }
    }
    // Row 1024 is a full frame behind: row 0 moved one tap towards the end.
    EXPECT_EQ(row(1024, 0), 0.0);
    for (int l = 0; l + 1 < r.taps; ++l) EXPECT_NEAR(row(1024, l + 1), row(0, l), 1e-15) << l;
    for (int p = 0; p <= 1024; ++p) {
        double total = 0.0;
        for (int l = 0; l < r.taps; ++l) total += row(p, l);
        // Rows that add up to 1 keep the level of a constant signal, which the edge test below
        // relies on.
        EXPECT_NEAR(total, 1.0, 1e-12) << "row " << p;
    }
    // The table is exactly the plain computation.
    const ReferenceResampler reference(48000);
    // No tolerance: a table off by one bit would already break the bit-exact conversion tests.
    EXPECT_EQ(r.coefficients, reference.coefficients);
}

TEST(Resampler, callsNothingForNoFramesAndOneBlockForOne) {
    const Resampler r(48000, never);
    int polls = 0, writes = 0;
    std::vector<std::int64_t> reads;
    const Cancelled counting = [&] {
        ++polls;
        return false;
    };
    const auto read = [&](std::int64_t k) {
        reads.push_back(k);
        return 1.0;
    };
    const auto write = [&](double) { ++writes; };

    r.convert(0, 100, read, write, counting);
    // An empty conversion must return before its first poll, not just before its first read.
    EXPECT_EQ(polls + writes, 0);
    EXPECT_TRUE(reads.empty());

    struct Case {
        std::int64_t sourceFrames;
        std::int64_t lastRead;
    };
    // Frame 0 is centred on source frame 0, so its window of -38 to 38 is cut to 0 to 38, or to
    // the last frame of a shorter source. The 77 taps reuse those buffered frames, so each is read
    // once and in rising order.
    for (const Case c : {Case{1000, 38}, Case{10, 9}, Case{1, 0}}) {
        SCOPED_TRACE(c.sourceFrames);
        polls = writes = 0;
        reads.clear();
        r.convert(1, c.sourceFrames, read, write, counting);
        EXPECT_EQ(polls, 2);  // the block, then frame 0
        EXPECT_EQ(writes, 1);
        ASSERT_EQ(reads.size(), static_cast<std::size_t>(c.lastRead + 1));
        for (std::size_t k = 0; k < reads.size(); ++k) EXPECT_EQ(reads[k], static_cast<std::int64_t>(k));
    }
}

TEST(Resampler, readsEachBlockFromItsOwnWindow) {
    const Resampler r(48000, never);
    std::vector<std::int64_t> reads;
    r.convert(
        4097, 10000,
        [&](std::int64_t k) {
            reads.push_back(k);
            return 0.0;
        },
        [](double) {}, never);
    // The second block starts where frame 4096 needs its first tap.
    const std::int64_t second = static_cast<std::int64_t>(std::floor(4096 * r.ratio)) - r.radius;
    // Reads rise within a block, so the first step that doesn't rise marks the second block. With
    // 38 taps either side, the first block reads up to 4457 + 38 = 4495 and the second goes back
    // to 4458 - 38 = 4420, reading the overlap again.
    const auto restart = std::adjacent_find(reads.begin(), reads.end(), [](auto a, auto b) { return b <= a; });
    ASSERT_NE(restart, reads.end());
    EXPECT_EQ(*(restart + 1), second);
    EXPECT_EQ(reads.back(),
              std::min<std::int64_t>(9999, static_cast<std::int64_t>(std::floor(4096 * r.ratio)) + r.radius));
}

TEST(Resampler, edgesRepeatTheBoundarySample) {
    // A constant source stays constant up to both ends: nothing fades to silence past the edges.
    const Resampler r(48000, never);
    const std::vector<double> flat(500, 1000.0);
    // Output frame 459 is centred on source frame 499, the last one, so its right-hand taps all
    // fall past the end.
    const std::vector<double> out = convertWith(r, 460, flat);
    ASSERT_EQ(out.size(), 460u);
    for (std::size_t i = 0; i < out.size(); ++i) EXPECT_NEAR(out[i], 1000.0, 1e-9) << i;
    // A single frame is read by every tap.
    const std::vector<double> one = convertWith(r, 3, {-321.5});
    for (const double v : one) EXPECT_NEAR(v, -321.5, 1e-10);
    // A block wholly past the source end repeats the last frame.
    const std::vector<double> beyond = convertWith(r, 4200, {1.0, 2.0, 3.0});
    // Output frame 4096 is centred near source frame 4458 while the last index is 2, so the start
    // of the window needs clamping as well as its end.
    EXPECT_NEAR(beyond.back(), 3.0, 1e-12);
    // Without any source frame or rate there is nothing to repeat.
    EXPECT_FAILURE(convertWith(r, 1, {}), "Invalid resampler source.");
    // Asking for no frames is valid even with an empty source; the source only matters once a
    // frame is wanted.
    EXPECT_TRUE(convertWith(r, 0, {}).empty());
    EXPECT_FAILURE(Resampler(0.0, never), "Invalid resampler source.");
}

TEST(Resampler, stopsWhenCancelled) {
    // Construction polls every 32nd row: 33 times.
    int polls = 0;
    const Resampler r(48000, [&] {
        ++polls;
        return false;
    });
    // Rows 0, 32, … 1024 make 33 polls.
    EXPECT_EQ(polls, 33);
    // `r` still holds a 48 kHz table here, so the polls must come, and be able to cancel, even
    // when the rate has been built before. Trips 1 and 33 are the first and last chances to stop.
    for (const int trip : {1, 2, 33}) {
        SCOPED_TRACE(trip);
        int calls = 0;
        EXPECT_FAILURE(Resampler(48000, [&] { return ++calls == trip; }), "Cancelled.");
        EXPECT_EQ(calls, trip);
    }

    // Conversion: poll 1 is the first block, 2 frame 0, 3 frame 256 … 17 frame 3840, 18 the second block.
    const auto centre = [&](std::int64_t i) {
        return static_cast<std::size_t>(std::floor(static_cast<double>(i) * r.ratio));
    };
    // At 48 kHz the first block reads source frames 0 to 4495, which is 4496 reads, and the second
    // reads 4420 to 8953, which is 4534.
    const std::size_t firstBlock = centre(4095) + static_cast<std::size_t>(r.radius) + 1;
    const std::size_t secondBlock =
        (centre(8191) + static_cast<std::size_t>(r.radius)) - (centre(4096) - static_cast<std::size_t>(r.radius)) + 1;
    struct Case {
        const char* name;
        int trip;
        std::size_t written;
        std::size_t read;
    };
    // A block is polled before its reads and a frame before its write. Stopping at poll 1
    // therefore reads nothing, while stopping at poll 2 has read the whole block but written
    // nothing.
    const Case cases[] = {
        {"before the conversion", 1, 0, 0},
        {"at frame 0", 2, 0, firstBlock},
        {"at frame 256", 3, 256, firstBlock},
        {"at the second block", 18, 4096, firstBlock},
        {"at frame 4096", 19, 4096, firstBlock + secondBlock},
    };
    // Long enough that neither block's window is cut at the right edge, which would lower the
    // expected read counts.
    const std::vector<double> source(20000, 0.5);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        int calls = 0;
        std::size_t written = 0, read = 0;
        EXPECT_FAILURE(r.convert(
                           10000, static_cast<std::int64_t>(source.size()),
                           [&](std::int64_t) {
                               ++read;
                               return 0.5;
                           },
                           [&](double) { ++written; }, [&] { return ++calls == c.trip; }),
                       "Cancelled.");
        // Output computed in groups must be handed over before the next poll, or fewer than 256
        // frames would have arrived at poll 3.
        EXPECT_EQ(written, c.written);
        EXPECT_EQ(read, c.read);
    }
}

TEST(Resampler, everyUnitGivesTheBitsOfThePlainConversion) {
    // Source rates with the pitch shifts the renderer applies (tenths of a semitone), lengths on
    // both sides of the vector groups, the polls and the 4,096-frame blocks.
    struct Case {
        double rate;
        std::vector<int> pitches;
    };
    // A pitch of 120 doubles the rate, so 22,050 Hz lands exactly on a ratio of 1, and 768 kHz
    // becomes 1.536 MHz with 2,373 taps.
    const Case cases[] = {
        {1000, {0, 240}},      {8000, {0, 120}},   {11025, {240}},
        {22050, {0, 7, 120}},  {32000, {0, 119}},  {44100, {1, 120, 121, 240}},
        {48000, {0, 13, 120}}, {88200, {0}},       {96000, {0, 120}},
        {192000, {0}},         {768000, {0, 120}},
    };
    // 257 goes one frame past a poll, 4095 stops one short of a block, and 8200 runs 8 frames into
    // a third block.
    const std::int64_t lengths[] = {1, 9, 257, 4095, 8200};
    std::mt19937_64 random(7);
    std::uniform_real_distribution<double> sample(-32768.0, 32767.0);
    for (const Case& c : cases) {
        for (const int pitch : c.pitches) {
            const double rate = c.rate * std::exp2(pitch / 120.0);
            SCOPED_TRACE(testing::Message() << c.rate << " Hz raised " << pitch << " tenths");
            const ReferenceResampler reference(rate);
            std::vector<Resampler> fast;
            for (const Resampler::Unit unit : Resampler::units()) fast.emplace_back(rate, never, unit);
            for (const std::int64_t frames : lengths) {
                // Just enough source for the last frame's centre, so the right edge is clamped.
                const std::int64_t sourceFrames =
                    static_cast<std::int64_t>(std::floor(static_cast<double>(frames - 1) * reference.ratio)) + 1;
                // The source ends on the last output frame's centre, so every block's window still
                // overlaps it. The reference needs this, as it buffers only the frames inside the
                // source and indexes them from the window's start.
                std::vector<double> source(static_cast<std::size_t>(sourceFrames));
                for (double& v : source) v = sample(random);
                const std::vector<double> expected = reference.convert(frames, source);
                for (const Resampler& r : fast) {
                    std::string where;
                    EXPECT_TRUE(sameBits(convertWith(r, frames, source), expected, where))
                        << Resampler::unitName(r.unit()) << ", " << frames << " frames: " << where;
                }
            }
        }
    }
}

TEST(Resampler, sharesOneKernelPerRateAcrossThreads) {
    // Several threads asking for a rate at once all get exactly the plain table.
    const double rate = 37000.0;
    const ReferenceResampler reference(rate);
    std::vector<std::optional<Resampler>> built(4);
    {
        // Leaving this scope joins the threads, so the slots are filled before they are read
        // below. `built` already has its full size, which keeps the slot references valid.
        std::vector<std::jthread> threads;
        threads.reserve(built.size());
        for (auto& slot : built) threads.emplace_back([&slot, rate] { slot.emplace(rate, never); });
    }
    for (const auto& r : built) EXPECT_EQ(r->coefficients, reference.coefficients);
    const Resampler again(rate, never);
    // Equal addresses, not just equal values, prove that the table is shared rather than computed
    // again.
    EXPECT_EQ(&again.coefficients, &built[0]->coefficients);
    EXPECT_NE(&Resampler(rate * 2, never).coefficients, &again.coefficients);

    // A table whose computation was cancelled is not kept half-built.
    int calls = 0;
    // Poll 5 comes at row 128, well inside the table, so a kept partial table would show up in the
    // comparison that follows.
    EXPECT_FAILURE(Resampler(23456.0, [&] { return ++calls == 5; }), "Cancelled.");
    EXPECT_EQ(Resampler(23456.0, never).coefficients, ReferenceResampler(23456.0).coefficients);

    // Large tables push older ones out of the cache; a resampler still holding one keeps it whole.
    for (const double high : {700000.0, 720000.0, 740000.0}) {
        const Resampler big(high, never);
        EXPECT_GT(big.taps, 1000);
    }
    // Whether this gets the old table or a new one is left open, so only its values are checked.
    const Resampler later(rate, never);
    EXPECT_EQ(again.coefficients, reference.coefficients);
    std::vector<double> out;
    again.convert(
        100, 200, [](std::int64_t k) { return static_cast<double>(k % 7); }, [&](double v) { out.push_back(v); },
        never);
    std::vector<double> source(200);
    for (std::size_t k = 0; k < source.size(); ++k) source[k] = static_cast<double>(k % 7);
    std::string where;
    EXPECT_TRUE(sameBits(out, reference.convert(100, source), where)) << where;
    EXPECT_EQ(later.coefficients, reference.coefficients);
}

// 48 kHz to 44.1 kHz, measured against the input's peak: a 1 kHz sine stays within -110 dB of the
// ideal one (measured: -121.7 dB), a 23 kHz tone, which would alias, comes out below -75 dB
// (measured: -84.2 dB).
TEST(Resampler, keepsThePassBandAndRejectsWhatWouldAlias) {
    const Resampler r(48000, never);
    const double peak = 16384.0;
    const std::int64_t frames = 44100;
    const std::vector<double> tone = test::sine(1000.0, 48000.0, 48000, peak);
    const std::vector<double> out = convertWith(r, frames, tone);
    const std::vector<double> ideal = test::sine(1000.0, 44100.0, frames, peak);
    double error = 0.0;
    // The first and last 100 frames are skipped because taps there repeat the boundary sample
    // instead of following the sine. The kernel reaches 38 source frames, about 35 output frames,
    // so 100 leaves room.
    for (std::int64_t i = 100; i < frames - 100; ++i) {
        error = std::max(error, std::abs(out[static_cast<std::size_t>(i)] - ideal[static_cast<std::size_t>(i)]));
    }
    const double errorDb = 20.0 * std::log10(error / peak);
    RecordProperty("sine_1k_max_error_db", std::to_string(errorDb));
    // At this peak, -110 dB allows an error of about 0.05 of a 16-bit step.
    EXPECT_LT(errorDb, -110.0) << "largest error " << error;

    // 23 kHz lies above the 22.05 kHz that the output can carry and would fold back to 44.1 - 23 =
    // 21.1 kHz.
    const std::vector<double> high = test::sine(23000.0, 48000.0, 48000, peak);
    const std::vector<double> aliased = convertWith(r, frames, high);
    double energy = 0.0;
    for (std::int64_t i = 100; i < frames - 100; ++i)
        energy += aliased[static_cast<std::size_t>(i)] * aliased[static_cast<std::size_t>(i)];
    const double rms = std::sqrt(energy / static_cast<double>(frames - 200));
    // Divides by the RMS of the input sine, peak / √2, so 0 dB would mean the tone came through at
    // full level.
    const double levelDb = 20.0 * std::log10(rms / (peak / std::sqrt(2.0)));
    RecordProperty("tone_23k_level_db", std::to_string(levelDb));
    EXPECT_LT(levelDb, -75.0);
}

}  // namespace
}  // namespace quorvane
