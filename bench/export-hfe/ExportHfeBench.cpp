// quorvane-convert of the generated expansion of the export benchmark to modded 4.42 MB HFE
// floppies (two or three per program), against sox converting the same WAVs to 44.1 kHz 16-bit
// two at a time in the same run. Ours also packs, encodes and decodes every image again.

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
    double soxBest = 1e300, oursBest = 1e300, peakRss = 0;
    for (int run = 0; run < 2; ++run) {
        soxBest = std::min(soxBest, soxAll(expansion, theirs, list));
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
    std::printf(
        "BENCH export-hfe speedup=%.2f peak_rss_mb=%.1f largest_source_mb=%.2f rss_goal_mb=%.1f images_per_s=%.1f "
        "ours=%.2fs sox=%.2fs images=%zu wav_bytes=%llu wavs=%zu programs=%d\n",
        soxBest / oursBest, peakRss, largestMB, 4 * largestMB + 64 + programMB, static_cast<double>(images) / oursBest,
        oursBest, soxBest, images, static_cast<unsigned long long>(expansion.waveBytes), expansion.waves.size(),
        expansion.programs);
    return 0;
}
