// SHA-256 of 256 MB: our digestFile against `openssl dgst -sha256` on the same file; the digest of
// the mapped file is shown beside them.

#include "common/MappedFile.h"
#include "common/Peer.h"
#include "core/Digest.h"
#include "core/Files.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <fstream>
#include <random>

namespace {

namespace fs = std::filesystem;
using namespace quorvane;

constexpr std::size_t totalBytes = 256u * 1000u * 1000u;

// The fixed seed gives the same bytes on every run. Whole blocks of 1,048,576 bytes are written
// until totalBytes is reached, so the count rounds up: 256,000,000 / 1,048,576 is 244.1, which
// makes 245 blocks.
fs::path makeInput(const fs::path& folder) {
    const fs::path path = folder / "input.bin";
    std::mt19937_64 random(42);
    std::vector<std::uint64_t> block(1 << 17);
    std::ofstream out(path, std::ios::binary);
    for (std::size_t written = 0; written < totalBytes; written += block.size() * 8) {
        for (auto& word : block) word = random();
        out.write(reinterpret_cast<const char*>(block.data()), static_cast<std::streamsize>(block.size() * 8));
    }
    return path;
}

// Shared by main and BM_digest, which receives nothing but its State; main must set it before
// RunSpecifiedBenchmarks.
fs::path input;

void BM_digest(benchmark::State& state) {
    // Mapped once outside the loop, so the iterations time the hashing alone.
    const bench::MappedFile file(input);
    for (auto _ : state) benchmark::DoNotOptimize(digest(file.bytes()));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(file.bytes().size()));
}
BENCHMARK(BM_digest)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

int main(int argc, char** argv) {
    bench::Scratch scratch;
    input = makeInput(scratch.path);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();

    // Same bytes, same run: the best of five for each side, ours including the mapping.
    const double peer = bench::best(5, [&] {
        // This time includes starting the process. A non-zero exit throws, so a failed run never
        // counts as a fast one.
        return bench::runCommand({"openssl", "dgst", "-sha256", input.string()});
    });
    const double mapped = bench::best(5, [&] {
        return bench::seconds([&] {
            // Mapped inside the timed lambda, unlike in BM_digest, so each run also pays for
            // mapping and unmapping.
            const bench::MappedFile file(input);
            benchmark::DoNotOptimize(digest(file.bytes()));
        });
    });
    const double ours =
        bench::best(5, [&] { return bench::seconds([&] { benchmark::DoNotOptimize(digestFile(input)); }); });
    const double megabytes = static_cast<double>(totalBytes) / 1e6;
    // The speedup divides times, peer by ours, so above 1 means digestFile was faster: 0.50 s
    // against 0.25 s prints 2.00.
    std::printf("BENCH digest speedup=%.2f ours=%.0fMB/s openssl=%.0fMB/s mapped=%.0fMB/s bytes=%zu\n", peer / ours,
                megabytes / ours, megabytes / peer, megabytes / mapped, totalBytes);
    return 0;
}
