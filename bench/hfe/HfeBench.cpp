// HFE encoding and read-back of an extended 4.42 MB volume: Disk::hfe followed by Disk::verifyHFE,
// reported in MB/s of raw image, beside a plain memcpy of the same 12 MB HFE file in the same run.

#include "common/Peer.h"
#include "core/Layouts.h"
#include "core/Resources.h"
#include "disk/Hfe.h"
#include "disk/VerifyHfe.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <random>

namespace {

using namespace quorvane;

constexpr std::size_t rawBytes = Layout::extendedFloppy.imageBytes;

Bytes makeRaw() {
    // The fixed seed gives the same image on every run, so timings stay comparable; each byte
    // keeps the low 8 bits of one 64-bit draw.
    std::mt19937_64 random(7);
    Bytes raw(rawBytes);
    for (auto& b : raw) b = static_cast<std::uint8_t>(random());
    return raw;
}

// Built on the first call and then shared, so encoding and verification work on the same bytes.
const Bytes& raw() {
    static const Bytes bytes = makeRaw();
    return bytes;
}

void BM_hfe(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(Disk::hfe(raw(), true, nullptr));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * rawBytes));
}
BENCHMARK(BM_hfe)->Unit(benchmark::kMillisecond);

void BM_verifyHFE(benchmark::State& state) {
    // Encoded once ahead of the loop, so only verification is timed.
    const Bytes file = Disk::hfe(raw(), true, nullptr);
    for (auto _ : state) Disk::verifyHFE(file, raw(), nullptr);
    // Counts raw image bytes, not the larger HFE file, which keeps this rate comparable with
    // BM_hfe.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * rawBytes));
}
BENCHMARK(BM_verifyHFE)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    setResourceFolder(QUORVANE_RESOURCES_DIR);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();

    const Bytes file = Disk::hfe(raw(), true, nullptr);
    // Filling with 1 writes every page before the timed copies begin.
    Bytes copy(file.size(), 1);
    const double peer = bench::best(25, [&] {
        return bench::seconds([&] {
            std::memcpy(copy.data(), file.data(), file.size());
            // Without these two barriers the compiler could drop a copy nobody reads.
            benchmark::DoNotOptimize(copy.data());
            benchmark::ClobberMemory();
        });
    });
    const double ours = bench::best(25, [&] {
        return bench::seconds([&] {
            const Bytes built = Disk::hfe(raw(), true, nullptr);
            Disk::verifyHFE(built, raw(), nullptr);
        });
    });
    const double megabytes = static_cast<double>(rawBytes) / 1e6;
    // The speedup is a ratio of times: a 2 ms memcpy against 40 ms of ours prints 0.050. Dividing
    // the printed rates gives another number, since ours counts raw bytes and memcpy counts HFE
    // bytes.
    std::printf(
        "BENCH hfe speedup=%.3f ours=%.0fMB/s memcpy=%.0fMB/s (of the %zu-byte HFE file) ours_ms=%.2f memcpy_ms=%.3f "
        "raw=%zu\n",
        peer / ours, megabytes / ours, static_cast<double>(file.size()) / 1e6 / peer, file.size(), ours * 1e3,
        peer * 1e3, rawBytes);
    return 0;
}
