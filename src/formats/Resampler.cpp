#include "formats/Resampler.h"

#include <list>
#include <mutex>
#include <new>
#include <numbers>

#if defined(__x86_64__)
#include <immintrin.h>
#define QUORVANE_X86 1
#endif

// The kernels below must round every multiply and add on its own, exactly as the plain reading of
// the conversion does: the library is compiled with -ffp-contract=off, and the wider units are
// enabled per function (AVX2, AVX-512F) without FMA, so no multiply-add is ever fused.

namespace quorvane {

namespace {

constexpr double pi = std::numbers::pi;
constexpr int pollRows = 32;

// What the kernels read: one row of 2 × `stride` values per phase in `rows`, and `taps` real
// taps. A row holds the taps in groups of eight: the eight coefficients of the phase, then the
// eight slopes (the next phase's coefficients minus these), so one pointer per frame reaches both
// and every vector load stays within one group.
struct Table {
    const double* rows;
    std::int64_t stride;
    int taps;
    int radius;
    int phases;
    double ratio;
};

// Where tap l's coefficient lies within a row; its slope follows eight values later.
constexpr std::int64_t packedAt(std::int64_t l) { return (l & ~std::int64_t{7}) * 2 + (l & 7); }

// The kernel row, source taps and phase fraction of one output frame.
struct Frame {
    const double* k;
    const double* x;
    double f;
};

inline Frame frameAt(const Table& t, const double* window, std::int64_t base, std::int64_t i) {
    const double position = static_cast<double>(i) * t.ratio;
    const std::int64_t o = static_cast<std::int64_t>(std::floor(position));
    const double phase = static_cast<double>(t.phases) * (position - static_cast<double>(o));
    const std::int64_t m = std::min<std::int64_t>(t.phases - 1, static_cast<std::int64_t>(phase));
    return {t.rows + m * 2 * t.stride, window + (o - t.radius - base), phase - static_cast<double>(m)};
}

// One output frame at a time, taps in ascending order: the reference every unit reproduces.
void sumScalar(const Table& t, const double* window, std::int64_t base, std::int64_t first, std::int64_t last,
               double* out) {
    for (std::int64_t i = first; i < last; ++i) {
        const Frame fr = frameAt(t, window, base, i);
        double total = 0.0;
        for (int l = 0; l < t.taps; ++l) {
            const double* const k = fr.k + packedAt(l);
            total += (k[8] * fr.f + k[0]) * fr.x[l];
        }
        out[i - first] = total;
    }
}

// The vector units below run every row to its padded end. Past the last tap the row and slope
// are +0, so those products are ±0 (the window's slack is finite), and adding ±0 leaves a running
// sum unchanged: the sum starts at +0 and, rounding to nearest, never becomes −0.

#if QUORVANE_X86

// SSE2, present on every x86-64: four frames as two pairs, one frame per lane.
void sumSse2(const Table& t, const double* window, std::int64_t base, std::int64_t first, std::int64_t last,
             double* out) {
    std::int64_t i = first;
    for (; i + 4 <= last; i += 4) {
        const Frame a = frameAt(t, window, base, i);
        const Frame b = frameAt(t, window, base, i + 1);
        const Frame c = frameAt(t, window, base, i + 2);
        const Frame d = frameAt(t, window, base, i + 3);
        const __m128d fa = _mm_set1_pd(a.f), fb = _mm_set1_pd(b.f), fc = _mm_set1_pd(c.f), fd = _mm_set1_pd(d.f);
        __m128d ab = _mm_setzero_pd();
        __m128d cd = _mm_setzero_pd();
        for (std::int64_t l = 0; l < t.stride; l += 2) {
            // Two taps of one frame per register, then one tap of two frames per register.
            const std::int64_t at = packedAt(l);
            const auto products = [l, at](const Frame& fr, __m128d f) {
                const __m128d w = _mm_add_pd(_mm_mul_pd(_mm_load_pd(fr.k + at + 8), f), _mm_load_pd(fr.k + at));
                return _mm_mul_pd(w, _mm_loadu_pd(fr.x + l));
            };
            const __m128d pa = products(a, fa), pb = products(b, fb), pc = products(c, fc), pd = products(d, fd);
            ab = _mm_add_pd(ab, _mm_unpacklo_pd(pa, pb));
            cd = _mm_add_pd(cd, _mm_unpacklo_pd(pc, pd));
            ab = _mm_add_pd(ab, _mm_unpackhi_pd(pa, pb));
            cd = _mm_add_pd(cd, _mm_unpackhi_pd(pc, pd));
        }
        _mm_storeu_pd(out + (i - first), ab);
        _mm_storeu_pd(out + (i - first) + 2, cd);
    }
    sumScalar(t, window, base, i, last, out + (i - first));
}

#define QUORVANE_AVX2 __attribute__((target("avx2")))

// Four taps of one frame: ((c1 − c0) × f + c0) × x, each operation rounded on its own.
QUORVANE_AVX2 inline __m256d products(const Frame& fr, __m256d f, std::int64_t l) {
    const double* const k = fr.k + packedAt(l);
    const __m256d w = _mm256_add_pd(_mm256_mul_pd(_mm256_load_pd(k + 8), f), _mm256_load_pd(k));
    return _mm256_mul_pd(w, _mm256_loadu_pd(fr.x + l));
}

// Taps l … l + 3 of four frames, added to `acc` (one frame per lane) one tap after the other.
QUORVANE_AVX2 inline __m256d addFour(__m256d acc, const Frame* fr, const __m256d* f, std::int64_t l) {
    const __m256d pa = products(fr[0], f[0], l), pb = products(fr[1], f[1], l);
    const __m256d pc = products(fr[2], f[2], l), pd = products(fr[3], f[3], l);
    const __m256d lowAB = _mm256_unpacklo_pd(pa, pb), highAB = _mm256_unpackhi_pd(pa, pb);
    const __m256d lowCD = _mm256_unpacklo_pd(pc, pd), highCD = _mm256_unpackhi_pd(pc, pd);
    acc = _mm256_add_pd(acc, _mm256_permute2f128_pd(lowAB, lowCD, 0x20));
    acc = _mm256_add_pd(acc, _mm256_permute2f128_pd(highAB, highCD, 0x20));
    acc = _mm256_add_pd(acc, _mm256_permute2f128_pd(lowAB, lowCD, 0x31));
    return _mm256_add_pd(acc, _mm256_permute2f128_pd(highAB, highCD, 0x31));
}

// AVX2: four frames, one per lane. Each step computes four taps of each frame (one frame per
// register), turns them into one tap of the four frames per register and adds those in order.
// Two such groups run side by side, so one group's chain of dependent additions does not leave
// the adders idle while it waits.
QUORVANE_AVX2 void sumAvx2(const Table& t, const double* window, std::int64_t base, std::int64_t first,
                           std::int64_t last, double* out) {
    std::int64_t i = first;
    for (; i + 8 <= last; i += 8) {
        Frame fr[8];
        __m256d f[8];
        for (int j = 0; j < 8; ++j) {
            fr[j] = frameAt(t, window, base, i + j);
            f[j] = _mm256_set1_pd(fr[j].f);
        }
        __m256d low = _mm256_setzero_pd(), high = _mm256_setzero_pd();
        for (std::int64_t l = 0; l < t.stride; l += 4) {
            low = addFour(low, fr, f, l);
            high = addFour(high, fr + 4, f + 4, l);
        }
        _mm256_storeu_pd(out + (i - first), low);
        _mm256_storeu_pd(out + (i - first) + 4, high);
    }
    for (; i + 4 <= last; i += 4) {
        Frame fr[4];
        __m256d f[4];
        for (int j = 0; j < 4; ++j) {
            fr[j] = frameAt(t, window, base, i + j);
            f[j] = _mm256_set1_pd(fr[j].f);
        }
        __m256d acc = _mm256_setzero_pd();
        for (std::int64_t l = 0; l < t.stride; l += 4) acc = addFour(acc, fr, f, l);
        _mm256_storeu_pd(out + (i - first), acc);
    }
    sumScalar(t, window, base, i, last, out + (i - first));
}

#define QUORVANE_AVX512 __attribute__((target("avx512f")))

// GCC 12 reports the placeholder operand inside its own AVX-512 shuffle intrinsics as maybe
// uninitialised; the shuffles read no such value.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

// Eight taps of one frame, as for AVX2.
QUORVANE_AVX512 inline __m512d products(const Frame& fr, std::int64_t l) {
    const double* const k = fr.k + 2 * l;
    const __m512d w = _mm512_add_pd(_mm512_mul_pd(_mm512_load_pd(k + 8), _mm512_set1_pd(fr.f)), _mm512_load_pd(k));
    return _mm512_mul_pd(w, _mm512_loadu_pd(fr.x + l));
}

// Taps l … l + 7 of eight frames, added to `acc` (one frame per lane) one tap after the other:
// the 8 × 8 products are transposed in three rounds of shuffles.
QUORVANE_AVX512 inline __m512d addEight(__m512d acc, const Frame* fr, std::int64_t l) {
    // Pairs of frames: even taps, then odd taps.
    const __m512d p0 = products(fr[0], l), p1 = products(fr[1], l), p2 = products(fr[2], l);
    const __m512d p3 = products(fr[3], l), p4 = products(fr[4], l), p5 = products(fr[5], l);
    const __m512d p6 = products(fr[6], l), p7 = products(fr[7], l);
    const __m512d e01 = _mm512_unpacklo_pd(p0, p1), o01 = _mm512_unpackhi_pd(p0, p1);
    const __m512d e23 = _mm512_unpacklo_pd(p2, p3), o23 = _mm512_unpackhi_pd(p2, p3);
    const __m512d e45 = _mm512_unpacklo_pd(p4, p5), o45 = _mm512_unpackhi_pd(p4, p5);
    const __m512d e67 = _mm512_unpacklo_pd(p6, p7), o67 = _mm512_unpackhi_pd(p6, p7);
    // Four frames: taps 0 and 4, 2 and 6 (from the even halves), 1 and 5, 3 and 7.
    const __m512d a04 = _mm512_shuffle_f64x2(e01, e23, 0x88), a26 = _mm512_shuffle_f64x2(e01, e23, 0xDD);
    const __m512d a15 = _mm512_shuffle_f64x2(o01, o23, 0x88), a37 = _mm512_shuffle_f64x2(o01, o23, 0xDD);
    const __m512d b04 = _mm512_shuffle_f64x2(e45, e67, 0x88), b26 = _mm512_shuffle_f64x2(e45, e67, 0xDD);
    const __m512d b15 = _mm512_shuffle_f64x2(o45, o67, 0x88), b37 = _mm512_shuffle_f64x2(o45, o67, 0xDD);
    // Eight frames, one tap each, in tap order.
    acc = _mm512_add_pd(acc, _mm512_shuffle_f64x2(a04, b04, 0x88));
    acc = _mm512_add_pd(acc, _mm512_shuffle_f64x2(a15, b15, 0x88));
    acc = _mm512_add_pd(acc, _mm512_shuffle_f64x2(a26, b26, 0x88));
    acc = _mm512_add_pd(acc, _mm512_shuffle_f64x2(a37, b37, 0x88));
    acc = _mm512_add_pd(acc, _mm512_shuffle_f64x2(a04, b04, 0xDD));
    acc = _mm512_add_pd(acc, _mm512_shuffle_f64x2(a15, b15, 0xDD));
    acc = _mm512_add_pd(acc, _mm512_shuffle_f64x2(a26, b26, 0xDD));
    return _mm512_add_pd(acc, _mm512_shuffle_f64x2(a37, b37, 0xDD));
}

// AVX-512: eight frames, one per lane. Unlike AVX2, one group at a time: a second group's
// pointers and products no longer fit the registers, and measured slower.
QUORVANE_AVX512 void sumAvx512(const Table& t, const double* window, std::int64_t base, std::int64_t first,
                               std::int64_t last, double* out) {
    std::int64_t i = first;
    for (; i + 8 <= last; i += 8) {
        Frame fr[8];
        for (int j = 0; j < 8; ++j) fr[j] = frameAt(t, window, base, i + j);
        __m512d acc = _mm512_setzero_pd();
        for (std::int64_t l = 0; l < t.stride; l += 8) acc = addEight(acc, fr, l);
        _mm512_storeu_pd(out + (i - first), acc);
    }
    sumScalar(t, window, base, i, last, out + (i - first));
}

#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif

#endif

// Doubles on 64-byte boundaries, so every kernel row starts a cache line. Growing a vector leaves
// the new values uninitialised: every one is written right after.
template <typename T>
struct Aligned {
    using value_type = T;
    Aligned() = default;
    template <typename U>
    Aligned(const Aligned<U>&) {}
    T* allocate(std::size_t n) { return static_cast<T*>(::operator new (n * sizeof(T), std::align_val_t{64})); }
    void deallocate(T* p, std::size_t) { ::operator delete (p, std::align_val_t{64}); }
    template <typename U>
    void construct(U* p) noexcept {
        ::new (static_cast<void*>(p)) U;
    }
    bool operator==(const Aligned&) const = default;
};

}  // namespace

struct Resampler::Kernel {
    double ratio = 0.0;
    int radius = 0;
    int taps = 0;
    std::vector<double> coefficients;
    // The kernel as the units read it: for phase p a row of 2 × `stride` values (`stride`: taps
    // rounded up to a multiple of 8), each group of eight taps as their eight coefficients of row p
    // followed by their eight slopes (row p + 1 minus row p), zeros after the last tap. A tap is
    // interpolated with one multiply and one add.
    int stride = 0;
    std::vector<double, Aligned<double>> rows;

    std::size_t bytes() const { return (coefficients.size() + rows.size()) * sizeof(double); }
};

namespace {

constexpr int kernelPhases = 1024;

// Computes the tables of one source rate, polling `cancelled` every 32 rows.
std::shared_ptr<const Resampler::Kernel> computeKernel(double sampleRate, const Cancelled& cancelled) {
    auto kernel = std::make_shared<Resampler::Kernel>();
    // The pass band ends at 94 % of the Nyquist frequency of the lower rate, in source-frame units.
    const double a = std::min(44100.0 / sampleRate, 1.0) * 0.94;
    const int radius = static_cast<int>(std::ceil(32.0 / a));
    const int taps = 2 * radius + 1;
    kernel->radius = radius;
    kernel->taps = taps;
    kernel->ratio = sampleRate / 44100.0;
    const std::size_t width = static_cast<std::size_t>(taps);
    std::vector<double>& coefficients = kernel->coefficients;
    coefficients.reserve(static_cast<std::size_t>(kernelPhases + 1) * width);
    const double step = 1.0 / static_cast<double>(kernelPhases);
    const double scale = pi * a;
    for (int p = 0; p <= kernelPhases; ++p) {
        if (p % pollRows == 0) checkCancelled(cancelled);
        const std::size_t start = coefficients.size();
        double total = 0.0;
        for (int l = 0; l < taps; ++l) {
            const double x = static_cast<double>(l - radius) - static_cast<double>(p) * step;
            const double arg = scale * x;
            const double sinc = std::abs(arg) < 1e-12 ? 1.0 : std::sin(arg) / arg;
            const double u = x / static_cast<double>(radius);
            // Blackman window over −radius … +radius.
            const double window =
                std::abs(u) >= 1.0 ? 0.0 : 0.42 + 0.5 * std::cos(pi * u) + 0.08 * std::cos(2.0 * pi * u);
            coefficients.push_back(window * (sinc * a));
            total += coefficients.back();
        }
        // Unity gain at 0 Hz for every phase.
        for (std::size_t l = start; l < coefficients.size(); ++l) coefficients[l] /= total;
    }
    kernel->stride = (taps + 7) / 8 * 8;
    const std::size_t stride = static_cast<std::size_t>(kernel->stride);
    kernel->rows.resize(static_cast<std::size_t>(kernelPhases) * 2 * stride);
    for (std::size_t p = 0; p < static_cast<std::size_t>(kernelPhases); ++p) {
        double* const row = kernel->rows.data() + p * 2 * stride;
        const double* const c = coefficients.data() + p * width;
        for (std::size_t l = 0; l < stride; ++l) {
            double* const at = row + packedAt(static_cast<std::int64_t>(l));
            at[0] = l < width ? c[l] : 0.0;
            at[8] = l < width ? c[width + l] - c[l] : 0.0;
        }
    }
    return kernel;
}

// The tables of the source rates converted lately, least recently used first. Entries leave once
// the tables held pass `cacheBytes` (the newest always stays); resamplers still using an evicted
// table keep it alive through their own reference.
class KernelCache {
public:
    static constexpr std::size_t cacheBytes = std::size_t{16} << 20;

    std::shared_ptr<const Resampler::Kernel> find(double rate) {
        const std::lock_guard lock(mutex_);
        for (auto it = entries_.begin(); it != entries_.end(); ++it) {
            if (it->rate == rate) {
                entries_.splice(entries_.end(), entries_, it);
                return it->kernel;
            }
        }
        return nullptr;
    }

    // Keeps `kernel` unless another thread stored the same rate meanwhile; returns the one kept.
    std::shared_ptr<const Resampler::Kernel> store(double rate, std::shared_ptr<const Resampler::Kernel> kernel) {
        const std::lock_guard lock(mutex_);
        for (const Entry& entry : entries_) {
            if (entry.rate == rate) return entry.kernel;
        }
        bytes_ += kernel->bytes();
        entries_.push_back({rate, kernel});
        while (bytes_ > cacheBytes && entries_.size() > 1) {
            bytes_ -= entries_.front().kernel->bytes();
            entries_.pop_front();
        }
        return kernel;
    }

private:
    struct Entry {
        double rate;
        std::shared_ptr<const Resampler::Kernel> kernel;
    };
    std::mutex mutex_;
    std::list<Entry> entries_;
    std::size_t bytes_ = 0;
};

std::shared_ptr<const Resampler::Kernel> kernelFor(double sampleRate, const Cancelled& cancelled) {
    require(std::isfinite(sampleRate) && sampleRate > 0.0, "Invalid resampler source.");
    static KernelCache cache;
    if (auto kernel = cache.find(sampleRate)) {
        // A cached table is polled for as often as a computed one, so cancelling reaches every
        // construction at the same points.
        for (int p = 0; p <= kernelPhases; p += pollRows) checkCancelled(cancelled);
        return kernel;
    }
    return cache.store(sampleRate, computeKernel(sampleRate, cancelled));
}

}  // namespace

Resampler::Resampler(double sampleRate, const Cancelled& cancelled, Unit chosen)
    : Resampler(kernelFor(sampleRate, cancelled), chosen) {}

Resampler::Resampler(std::shared_ptr<const Kernel> kernel, Unit chosen)
    : ratio(kernel->ratio),
      radius(kernel->radius),
      taps(kernel->taps),
      coefficients(kernel->coefficients),
      kernel_(std::move(kernel)) {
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
    if (__builtin_cpu_supports("avx512f")) result.push_back(Unit::avx512);
#endif
    return result;
}

std::string_view Resampler::unitName(Unit unit) {
    switch (unit) {
        case Unit::scalar:
            return "scalar";
        case Unit::sse2:
            return "sse2";
        case Unit::avx2:
            return "avx2";
        case Unit::avx512:
            return "avx512";
        case Unit::best:
            break;
    }
    return "best";
}

void Resampler::sum(const double* window, std::int64_t base, std::int64_t first, std::int64_t last, double* out) const {
    const Table table{kernel_->rows.data(), kernel_->stride, taps, radius, phases, ratio};
    switch (unit_) {
#if QUORVANE_X86
        case Unit::avx512:
            return sumAvx512(table, window, base, first, last, out);
        case Unit::avx2:
            return sumAvx2(table, window, base, first, last, out);
        case Unit::sse2:
            return sumSse2(table, window, base, first, last, out);
#endif
        default:
            return sumScalar(table, window, base, first, last, out);
    }
}

}  // namespace quorvane
