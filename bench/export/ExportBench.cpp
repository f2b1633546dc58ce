// quorvane-convert of a generated expansion of more than 1 GB of WAVs in mixed formats to classic
// FILES, against sox converting the same WAVs to 44.1 kHz 16-bit two at a time and then syncing
// its output folder, in the same run. Ours also hashes every source twice (scan and export),
// flushes every file and reads it back from the medium, and writes the program files and reports.

#include "common/ExportHarness.h"

#include <algorithm>
#include <cstdio>
#include <string>

int main(int argc, char** argv) {
    using namespace quorvane::bench;
    // `bench_export --make-expansion DIR` only writes the generated expansion, for profiling an
    // export of it by hand (bench/README.md).
    if (argc == 3 && std::string(argv[1]) == "--make-expansion") {
        makeExpansion(argv[2]);
        return 0;
    }
    Scratch scratch;
    const GeneratedExpansion expansion = makeExpansion(scratch.path / "Bench Export");
    const fs::path ours = scratch.path / "ours", theirs = scratch.path / "sox", list = scratch.path / "pairs";

    // Warm the page cache for both sides, then take the best of interleaved runs.
    convertAll(expansion, ours, {});
    // The drive's own floor: dd putting as many bytes as the export writes on the medium and
    // reading them back from there.
    const std::uint64_t written = bytesCreated(ours);
    double soxBest = 1e300, ddBest = 1e300, oursBest = 1e300, peakRss = 0;
    for (int run = 0; run < 2; ++run) {
        soxBest = std::min(soxBest, soxAll(expansion, theirs, list));
        ddBest = std::min(ddBest, ddWriteAndReadBack(written, theirs));
        const Measured measured = convertAll(expansion, ours, {});
        oursBest = std::min(oursBest, measured.seconds);
        peakRss = std::max(peakRss, measured.peakRssMB);
    }
    const std::size_t samples = countCreated(ours, ".SND");
    if (samples != expansion.waves.size()) throw std::runtime_error("not every WAV was converted");
    const double largestMB = static_cast<double>(expansion.largestSource) / 1e6;
    std::printf(
        "BENCH export speedup=%.2f peak_rss_mb=%.1f largest_source_mb=%.2f rss_goal_mb=%.1f ours=%.2fs sox=%.2fs "
        "wav_bytes=%llu wavs=%zu programs=%d io_floor=%.2fs drive_speedup=%.2f written_bytes=%llu\n",
        soxBest / oursBest, peakRss, largestMB, 4 * largestMB + 64, oursBest, soxBest,
        static_cast<unsigned long long>(expansion.waveBytes), expansion.waves.size(), expansion.programs, ddBest,
        ddBest / oursBest, static_cast<unsigned long long>(written));
    return 0;
}
