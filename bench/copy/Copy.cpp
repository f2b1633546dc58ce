// Rendering a 120-second 44.1 kHz 16-bit stereo WAV to an SND, which copies the samples directly
// (no resampling, no dither), against `cp` of the same file in the same run. Ours also maps the
// source, checks its digest and turns the interleaved frames into channel-planar ones; the digest
// alone is timed too.

#include "common/MappedFile.h"
#include "common/Peer.h"
#include "core/Digest.h"
#include "core/Files.h"
#include "formats/Snd.h"
#include "render/Source.h"

#include <benchmark/benchmark.h>

#include <cstdio>

namespace {

namespace fs = std::filesystem;
using namespace quorvane;

constexpr std::int64_t seconds = 120;
constexpr std::int64_t rate = 44100;

fs::path input;

void BM_sndCopy(benchmark::State& state) {
    const Sound sound = bench::soundOf(input);
    for (auto _ : state) benchmark::DoNotOptimize(Formats::snd(sound, false));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * sound.wave.length);
}
BENCHMARK(BM_sndCopy)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

int main(int argc, char** argv) {
    bench::Scratch scratch;
    input = scratch.path / "in.wav";
    bench::writeMusic(input, rate, 16, 2, seconds * rate);
    const fs::path output = scratch.path / "out.wav";
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();

    const Sound sound = bench::soundOf(input);
    const double peer = bench::best(5, [&] {
        fs::remove(output);
        return bench::runCommand({"cp", input.string(), output.string()});
    });
    const double ours =
        bench::best(5, [&] { return bench::seconds([&] { benchmark::DoNotOptimize(Formats::snd(sound, false)); }); });
    // The share of ours that is the source's digest re-check, which every render starts with.
    const double check = bench::best(5, [&] {
        return bench::seconds([&] {
            const bench::MappedFile file(input);
            benchmark::DoNotOptimize(digest(file.bytes()));
        });
    });
    const double megabytes = static_cast<double>(fs::file_size(input)) / 1e6;
    std::printf("BENCH copy speedup=%.2f ours=%.1fms cp=%.1fms digest=%.1fms ours=%.0fMB/s cp=%.0fMB/s bytes=%lld\n",
                peer / ours, ours * 1e3, peer * 1e3, check * 1e3, megabytes / ours, megabytes / peer,
                static_cast<long long>(fs::file_size(input)));
    return 0;
}
