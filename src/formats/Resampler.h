#pragma once

#include "core/Cancellation.h"
#include "core/Failure.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

namespace quorvane {

// Converts one channel at a time from an arbitrary source rate to 44,100 Hz with a windowed-sinc
// kernel tabulated at 1,024 fractional phases, interpolating linearly between neighbouring phases.
// One is built per converted sample file and shared by all of its channels; it is fixed after
// construction. The kernel tables depend only on the source rate: they are computed once per rate
// in the process and shared, read-only, by every resampler of that rate on any thread.
struct Resampler {
    // The vector units a conversion can run on. Every unit gives bit-identical output: each output
    // frame sums its taps in ascending order, the units only compute several frames side by side.
    enum class Unit { scalar, sse2, avx2, avx512, best };

    // Output frames per source window read; the source is re-read block by block.
    static constexpr std::int64_t blockFrames = 4096;
    // Output frames between two cancellation polls.
    static constexpr std::int64_t pollFrames = 256;

    double ratio = 0.0;  // source frames per output frame: source rate ÷ 44100
    int radius = 0;      // kernel half-width in source frames
    int taps = 0;        // 2 × radius + 1
    int phases = 1024;
    // (phases + 1) rows of `taps` values: phase p, tap l at p × taps + l. Each row sums to 1. It
    // belongs to the shared kernel tables, which live at least as long as this resampler.
    const std::vector<double>& coefficients;

    // Takes the kernel tables for a source of `sampleRate` frames per second (it may carry a pitch
    // factor) from the process's cache or computes them, to run on `unit` when this processor has
    // it and on its widest unit otherwise. Polls `cancelled` once per 32 kernel rows (33 times)
    // whether the tables are computed or cached, and throws Failure("Cancelled.") when it answers
    // true; a rate that is not a positive number throws Failure("Invalid resampler source.").
    Resampler(double sampleRate, const Cancelled& cancelled, Unit unit = Unit::best);

    // Produces `frames` output frames from a source channel of `sourceFrames` frames: `read(index)`
    // returns source frame `index` (called in ascending order, block by block), `write(value)`
    // receives the output frames in order. Source positions outside the channel repeat its first or
    // last frame. Polls `cancelled` at every block and every 256th output frame and then throws
    // Failure("Cancelled."); the frames written before stay with the caller. A channel without
    // frames throws Failure("Invalid resampler source.").
    template <typename Read, typename Write>
    void convert(std::int64_t frames, std::int64_t sourceFrames, Read&& read, Write&& write,
                 const Cancelled& cancelled) const;

    // The units this processor can run, plain scalar code first.
    static std::vector<Unit> units();
    // The unit in use.
    Unit unit() const { return unit_; }
    static std::string_view unitName(Unit unit);

    // The integer source frame on which output frame i is centred.
    std::int64_t centre(std::int64_t i) const {
        return static_cast<std::int64_t>(std::floor(static_cast<double>(i) * ratio));
    }

    // Values past the last tap that `sum` may read from its window; they must be finite.
    static constexpr std::int64_t windowSlack = 8;

    // Output frames first … last − 1 into out[0 …]: `window[q]` is source frame `base` + q, with
    // the channel's edges already repeated, covering every tap of those frames and followed by
    // `windowSlack` finite values.
    void sum(const double* window, std::int64_t base, std::int64_t first, std::int64_t last, double* out) const;

    // The immutable tables of one source rate; defined beside the conversion kernels.
    struct Kernel;

private:
    Resampler(std::shared_ptr<const Kernel> kernel, Unit unit);

    Unit unit_ = Unit::scalar;
    std::shared_ptr<const Kernel> kernel_;
};

template <typename Read, typename Write>
void Resampler::convert(std::int64_t frames, std::int64_t sourceFrames, Read&& read, Write&& write,
                        const Cancelled& cancelled) const {
    if (frames < 1) return;
    require(sourceFrames >= 1, "Invalid resampler source.");
    std::vector<double> window;
    double out[pollFrames];
    for (std::int64_t i0 = 0; i0 < frames; i0 += blockFrames) {
        checkCancelled(cancelled);
        const std::int64_t i1 = std::min(frames, i0 + blockFrames);
        // Every tap of the block lies in base … top; only lo … hi exists in the source.
        const std::int64_t base = centre(i0) - radius;
        const std::int64_t top = centre(i1 - 1) + radius;
        // A block wholly past the source end still reads its last frame, which every tap repeats.
        const std::int64_t lo = std::min(std::max<std::int64_t>(base, 0), sourceFrames - 1);
        const std::int64_t hi = std::min(top, sourceFrames - 1);
        window.resize(static_cast<std::size_t>(top - base + 1 + windowSlack));
        double* const w = window.data();
        std::fill(w + (top - base) + 1, w + (top - base) + 1 + windowSlack, 0.0);
        if (lo >= base) {
            for (std::int64_t k = lo; k <= hi; ++k) w[k - base] = read(k);
            std::fill(w, w + (lo - base), w[lo - base]);
            std::fill(w + (hi - base) + 1, w + (top - base) + 1, w[hi - base]);
        } else {
            std::fill(w, w + (top - base) + 1, static_cast<double>(read(lo)));
        }
        for (std::int64_t c0 = i0; c0 < i1; c0 += pollFrames) {
            checkCancelled(cancelled);
            const std::int64_t c1 = std::min(i1, c0 + pollFrames);
            sum(w, base, c0, c1, out);
            for (std::int64_t i = c0; i < c1; ++i) write(out[i - c0]);
        }
    }
}

}  // namespace quorvane
