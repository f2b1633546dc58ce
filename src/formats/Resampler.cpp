#include "formats/Resampler.h"

#include <numbers>

#if defined(__x86_64__)
#include <immintrin.h>
#define QUORVANE_X86 1
#endif

// The kernels below must round every multiply and add on its own, exactly as the plain reading of
// the conversion does: this file is compiled with -ffp-contract=off, and the AVX2 code is compiled
// for AVX2 without FMA, so no multiply-add is ever fused.

namespace quorvane {

namespace {

constexpr double pi = std::numbers::pi;
constexpr int pollRows = 32;

// The kernel row, slope row, source taps and phase fraction of one output frame.
struct Frame {
    const double* c;
    const double* d;
    const double* x;
    double f;
};

inline Frame frameAt(const Resampler& r, const double* window, std::int64_t base, std::int64_t i) {
    const double position = static_cast<double>(i) * r.ratio;
    const std::int64_t o = static_cast<std::int64_t>(std::floor(position));
    const double t = static_cast<double>(r.phases) * (position - static_cast<double>(o));
    const std::int64_t m = std::min<std::int64_t>(r.phases - 1, static_cast<std::int64_t>(t));
    const std::size_t row = static_cast<std::size_t>(m) * static_cast<std::size_t>(r.taps);
    return {r.coefficients.data() + row, r.slopes.data() + row, window + (o - r.radius - base),
            t - static_cast<double>(m)};
}

// One output frame at a time, taps in ascending order: the reference every unit reproduces.
void sumScalar(const Resampler& r, const double* window, std::int64_t base, std::int64_t first, std::int64_t last,
               double* out) {
    for (std::int64_t i = first; i < last; ++i) {
        const Frame fr = frameAt(r, window, base, i);
        double total = 0.0;
        for (int l = 0; l < r.taps; ++l) total += (fr.d[l] * fr.f + fr.c[l]) * fr.x[l];
        out[i - first] = total;
    }
}

#if QUORVANE_X86

// SSE2, present on every x86-64: two frames per register, four registers side by side so the
// four running sums do not wait on one another.
void sumSse2(const Resampler& r, const double* window, std::int64_t base, std::int64_t first, std::int64_t last,
             double* out) {
    constexpr int group = 8;
    const int full = r.taps & ~1;
    std::int64_t i = first;
    for (; i + group <= last; i += group) {
        Frame fr[group];
        for (int j = 0; j < group; ++j) fr[j] = frameAt(r, window, base, i + j);
        __m128d acc[group / 2];
        for (auto& a : acc) a = _mm_setzero_pd();
        for (int l = 0; l < full; l += 2) {
            for (int g = 0; g < group / 2; ++g) {
                const Frame& a = fr[2 * g];
                const Frame& b = fr[2 * g + 1];
                // Two taps of frame a and of frame b, then one tap of both frames per register.
                const __m128d pa = _mm_mul_pd(
                    _mm_add_pd(_mm_mul_pd(_mm_loadu_pd(a.d + l), _mm_set1_pd(a.f)), _mm_loadu_pd(a.c + l)),
                    _mm_loadu_pd(a.x + l));
                const __m128d pb = _mm_mul_pd(
                    _mm_add_pd(_mm_mul_pd(_mm_loadu_pd(b.d + l), _mm_set1_pd(b.f)), _mm_loadu_pd(b.c + l)),
                    _mm_loadu_pd(b.x + l));
                acc[g] = _mm_add_pd(acc[g], _mm_unpacklo_pd(pa, pb));
                acc[g] = _mm_add_pd(acc[g], _mm_unpackhi_pd(pa, pb));
            }
        }
        if (full < r.taps) {
            const int l = full;
            for (int g = 0; g < group / 2; ++g) {
                const Frame& a = fr[2 * g];
                const Frame& b = fr[2 * g + 1];
                const __m128d d = _mm_setr_pd(a.d[l], b.d[l]);
                const __m128d c = _mm_setr_pd(a.c[l], b.c[l]);
                const __m128d x = _mm_setr_pd(a.x[l], b.x[l]);
                const __m128d f = _mm_setr_pd(a.f, b.f);
                acc[g] = _mm_add_pd(acc[g], _mm_mul_pd(_mm_add_pd(_mm_mul_pd(d, f), c), x));
            }
        }
        for (int g = 0; g < group / 2; ++g) _mm_storeu_pd(out + (i - first) + 2 * g, acc[g]);
    }
    sumScalar(r, window, base, i, last, out + (i - first));
}

#define QUORVANE_AVX2 __attribute__((target("avx2")))

// Adds the first `count` taps of four frames' products (one frame per register, four taps each)
// to the running sums of those frames (one frame per lane), tap by tap in ascending order.
QUORVANE_AVX2 inline __m256d addTaps(__m256d acc, __m256d p0, __m256d p1, __m256d p2, __m256d p3, int count) {
    const __m256d t0 = _mm256_unpacklo_pd(p0, p1);
    const __m256d t1 = _mm256_unpackhi_pd(p0, p1);
    const __m256d t2 = _mm256_unpacklo_pd(p2, p3);
    const __m256d t3 = _mm256_unpackhi_pd(p2, p3);
    acc = _mm256_add_pd(acc, _mm256_permute2f128_pd(t0, t2, 0x20));
    if (count > 1) acc = _mm256_add_pd(acc, _mm256_permute2f128_pd(t1, t3, 0x20));
    if (count > 2) acc = _mm256_add_pd(acc, _mm256_permute2f128_pd(t0, t2, 0x31));
    if (count > 3) acc = _mm256_add_pd(acc, _mm256_permute2f128_pd(t1, t3, 0x31));
    return acc;
}

// Four taps of one frame: ((c1 − c0) × f + c0) × x, each operation rounded on its own.
QUORVANE_AVX2 inline __m256d products(const Frame& fr, int l) {
    const __m256d w = _mm256_add_pd(_mm256_mul_pd(_mm256_loadu_pd(fr.d + l), _mm256_broadcast_sd(&fr.f)),
                                    _mm256_loadu_pd(fr.c + l));
    return _mm256_mul_pd(w, _mm256_loadu_pd(fr.x + l));
}

// The last taps of one frame, the lanes past the kernel loaded as zero: their products are +0 and
// are never added.
QUORVANE_AVX2 inline __m256d tailProducts(const Frame& fr, int l, __m256i mask) {
    const __m256d w = _mm256_add_pd(_mm256_mul_pd(_mm256_maskload_pd(fr.d + l, mask), _mm256_broadcast_sd(&fr.f)),
                                    _mm256_maskload_pd(fr.c + l, mask));
    return _mm256_mul_pd(w, _mm256_maskload_pd(fr.x + l, mask));
}

// AVX2: four frames per register, two registers side by side.
QUORVANE_AVX2 void sumAvx2(const Resampler& r, const double* window, std::int64_t base, std::int64_t first,
                           std::int64_t last, double* out) {
    constexpr int group = 8;
    const int full = r.taps & ~3;
    const int rest = r.taps - full;
    const __m256i mask = _mm256_setr_epi64x(rest > 0 ? -1 : 0, rest > 1 ? -1 : 0, rest > 2 ? -1 : 0, 0);
    std::int64_t i = first;
    for (; i + group <= last; i += group) {
        Frame fr[group];
        for (int j = 0; j < group; ++j) fr[j] = frameAt(r, window, base, i + j);
        __m256d low = _mm256_setzero_pd();
        __m256d high = _mm256_setzero_pd();
        for (int l = 0; l < full; l += 4) {
            low = addTaps(low, products(fr[0], l), products(fr[1], l), products(fr[2], l), products(fr[3], l), 4);
            high = addTaps(high, products(fr[4], l), products(fr[5], l), products(fr[6], l), products(fr[7], l), 4);
        }
        if (rest > 0) {
            low = addTaps(low, tailProducts(fr[0], full, mask), tailProducts(fr[1], full, mask),
                          tailProducts(fr[2], full, mask), tailProducts(fr[3], full, mask), rest);
            high = addTaps(high, tailProducts(fr[4], full, mask), tailProducts(fr[5], full, mask),
                           tailProducts(fr[6], full, mask), tailProducts(fr[7], full, mask), rest);
        }
        _mm256_storeu_pd(out + (i - first), low);
        _mm256_storeu_pd(out + (i - first) + 4, high);
    }
    sumScalar(r, window, base, i, last, out + (i - first));
}

#endif

}  // namespace

Resampler::Resampler(double sampleRate, const Cancelled& cancelled, Unit chosen) {
    require(std::isfinite(sampleRate) && sampleRate > 0.0, "Invalid resampler source.");
    // The pass band ends at 94 % of the Nyquist frequency of the lower rate, in source-frame units.
    const double a = std::min(44100.0 / sampleRate, 1.0) * 0.94;
    radius = static_cast<int>(std::ceil(32.0 / a));
    taps = 2 * radius + 1;
    ratio = sampleRate / 44100.0;
    const std::size_t width = static_cast<std::size_t>(taps);
    coefficients.assign(static_cast<std::size_t>(phases + 1) * width, 0.0);
    const double step = 1.0 / static_cast<double>(phases);
    const double scale = pi * a;
    for (int p = 0; p <= phases; ++p) {
        if (p % pollRows == 0) checkCancelled(cancelled);
        double* row = coefficients.data() + static_cast<std::size_t>(p) * width;
        double total = 0.0;
        for (int l = 0; l < taps; ++l) {
            const double x = static_cast<double>(l - radius) - static_cast<double>(p) * step;
            const double arg = scale * x;
            const double sinc = std::abs(arg) < 1e-12 ? 1.0 : std::sin(arg) / arg;
            const double u = x / static_cast<double>(radius);
            // Blackman window over −radius … +radius.
            const double window =
                std::abs(u) >= 1.0 ? 0.0 : 0.42 + 0.5 * std::cos(pi * u) + 0.08 * std::cos(2.0 * pi * u);
            row[l] = window * (sinc * a);
            total += row[l];
        }
        // Unity gain at 0 Hz for every phase.
        for (int l = 0; l < taps; ++l) row[l] /= total;
    }
    slopes.resize(static_cast<std::size_t>(phases) * width);
    for (std::size_t k = 0; k < slopes.size(); ++k) slopes[k] = coefficients[k + width] - coefficients[k];

    const std::vector<Unit> available = units();
    unit_ = available.back();
    for (const Unit u : available) {
        if (u == chosen) unit_ = u;
    }
}

std::vector<Resampler::Unit> Resampler::units() {
    std::vector<Unit> result = {Unit::scalar};
#if QUORVANE_X86
    result.push_back(Unit::sse2);
    if (__builtin_cpu_supports("avx2")) result.push_back(Unit::avx2);
#endif
    return result;
}

std::string_view Resampler::unitName(Unit unit) {
    switch (unit) {
        case Unit::scalar: return "scalar";
        case Unit::sse2: return "sse2";
        case Unit::avx2: return "avx2";
        case Unit::best: break;
    }
    return "best";
}

void Resampler::sum(const double* window, std::int64_t base, std::int64_t first, std::int64_t last,
                    double* out) const {
    switch (unit_) {
#if QUORVANE_X86
        case Unit::avx2: return sumAvx2(*this, window, base, first, last, out);
        case Unit::sse2: return sumSse2(*this, window, base, first, last, out);
#endif
        default: return sumScalar(*this, window, base, first, last, out);
    }
}

}  // namespace quorvane
