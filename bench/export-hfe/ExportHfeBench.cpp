// quorvane-convert of the generated expansion of the export benchmark to modded 4.42 MB HFE
// floppies (two or three per program). Its floor is the slower of two peers timed in the same run:
// sox converting the same WAVs to 44.1 kHz 16-bit two at a time and syncing its output, and dd
// writing, flushing and reading back from the medium as many bytes as the images hold. Ours also
// packs, encodes and decodes every image again.

#include "common/ExportHarness.h"

#include <algorithm>
#include <cstdio>

int main() {
    using namespace quorvane::bench;
    Scratch scratch;
    const GeneratedExpansion expansion = makeExpansion(scratch.path / "Bench Export");
    const fs::path ours = scratch.path / "ours", theirs = scratch.path / "sox", list = scratch.path / "pairs";
    const std::vector<std::string> floppies = {"--format", "hfe", "--modded", "--capacity", "4.42"};

    convertAll(expansion, ours, floppies);
    const std::uint64_t imageBytes = bytesCreated(ours, ".hfe");
    // The drive's own floor: every byte the export writes (images and reports) put on the medium
    // and read back from there by dd.
    const std::uint64_t written = bytesCreated(ours);
    double soxBest = 1e300, ddBest = 1e300, ioBest = 1e300, oursBest = 1e300, peakRss = 0;
    for (int run = 0; run < 2; ++run) {
        soxBest = std::min(soxBest, soxAll(expansion, theirs, list));
        ddBest = std::min(ddBest, ddWriteAndReadBack(imageBytes, theirs));
        ioBest = std::min(ioBest, ddWriteAndReadBack(written, theirs));
        const Measured measured = convertAll(expansion, ours, floppies);
        oursBest = std::min(oursBest, measured.seconds);
        peakRss = std::max(peakRss, measured.peakRssMB);
    }
    const std::size_t images = countCreated(ours, ".hfe");
    if (images < static_cast<std::size_t>(expansion.programs))
        throw std::runtime_error("a program has no floppy image");
    // One program's rendered samples at most: every pad as large as the largest SND of any kind.
    double largestSnd = 0;
    for (const SourceKind& kind : sourceKinds)
        largestSnd = std::max(largestSnd, kind.seconds * 44100 * kind.channels * 2 + 42);
    const double programMB = padsPerProgram * largestSnd / 1e6;
    const double largestMB = static_cast<double>(expansion.largestSource) / 1e6;
    const double floorSeconds = std::max(soxBest, ddBest);
    std::printf(
        "BENCH export-hfe speedup=%.2f floor=%.2fs peak_rss_mb=%.1f largest_source_mb=%.2f rss_goal_mb=%.1f "
        "images_per_s=%.1f ours=%.2fs sox=%.2fs dd=%.2fs image_bytes=%llu images=%zu wav_bytes=%llu wavs=%zu "
        "programs=%d io_floor=%.2fs drive_speedup=%.2f written_bytes=%llu\n",
        floorSeconds / oursBest, floorSeconds, peakRss, largestMB, 4 * largestMB + 64 + programMB,
        static_cast<double>(images) / oursBest, oursBest, soxBest, ddBest, static_cast<unsigned long long>(imageBytes),
        images, static_cast<unsigned long long>(expansion.waveBytes), expansion.waves.size(), expansion.programs,
        ioBest, ioBest / oursBest, static_cast<unsigned long long>(written));
    return 0;
}
