// Rendering a 120-second 48 kHz 24-bit stereo WAV to a 16-bit 44.1 kHz SND (resampling, dither)
// against `sox in.wav -b 16 -r 44100 out.wav` on the same file in the same run. Then the quality
// of the conversion beside sox's: a 1 kHz sine and a 23 kHz tone (above the new Nyquist
// frequency) at 48 kHz, both converted without quantisation (ours in double, sox to float).

#include "common/Peer.h"
#include "formats/Resampler.h"
#include "formats/Snd.h"
#include "render/Source.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <bit>
#include <cstdio>
#include <vector>

namespace {

namespace fs = std::filesystem;
using namespace quorvane;

constexpr std::int64_t seconds = 120;
constexpr std::int64_t rate = 48000;

fs::path input;

void BM_snd(benchmark::State& state) {
    const Sound sound = bench::soundOf(input);
    for (auto _ : state) benchmark::DoNotOptimize(Formats::snd(sound, false));
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * sound.wave.sourceFrames *
                            sound.wave.channels);
}
BENCHMARK(BM_snd)->Unit(benchmark::kMillisecond)->Iterations(3);

// A float WAV of one sine at 48 kHz, 0.5 of full scale.
void writeTone(const fs::path& path, double hertz, std::int64_t frames) {
    Bytes out;
    for (const char c : std::string("RIFF")) out.push_back(static_cast<std::uint8_t>(c));
    add(out, 38 + frames * 4, 4);
    for (const char c : std::string("WAVEfmt ")) out.push_back(static_cast<std::uint8_t>(c));
    add(out, 18, 4);  // a float format chunk carries its (empty) extension size
    add(out, 3);
    add(out, 1);
    add(out, rate, 4);
    add(out, rate * 4, 4);
    add(out, 4);
    add(out, 32);
    add(out, 0);
    for (const char c : std::string("data")) out.push_back(static_cast<std::uint8_t>(c));
    add(out, frames * 4, 4);
    for (std::int64_t i = 0; i < frames; ++i) {
        const double v = 0.5 * std::sin(2.0 * std::numbers::pi * hertz * static_cast<double>(i) / rate);
        add(out, std::bit_cast<std::uint32_t>(static_cast<float>(v)), 4);
    }
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(out.data()), static_cast<std::streamsize>(out.size()));
}

std::vector<double> floatSamples(const fs::path& path) {
    const Bytes bytes = readFile(path);
    std::size_t at = 12;
    while (at + 8 <= bytes.size()) {
        const std::uint32_t size = u32(bytes, at + 4);
        if (std::string(bytes.begin() + static_cast<std::ptrdiff_t>(at),
                        bytes.begin() + static_cast<std::ptrdiff_t>(at + 4)) == "data") {
            std::vector<double> out;
            for (std::size_t k = 0; k + 4 <= size; k += 4) out.push_back(std::bit_cast<float>(u32(bytes, at + 8 + k)));
            return out;
        }
        at += 8 + size + size % 2;
    }
    return {};
}

// Ours: the conversion the renderer uses, before dither, in units of full scale.
std::vector<double> oursConverted(const std::vector<double>& source, std::int64_t frames) {
    const Resampler resampler(static_cast<double>(rate), {});
    std::vector<double> out;
    resampler.convert(
        frames, static_cast<std::int64_t>(source.size()),
        [&](std::int64_t k) { return source[static_cast<std::size_t>(k)]; }, [&](double v) { out.push_back(v); }, {});
    return out;
}

struct Quality {
    double sineErrorDb;  // largest deviation from the ideal 1 kHz sine, re its peak
    double toneLevelDb;  // RMS of what is left of the 23 kHz tone, re its RMS
};

Quality measure(const std::vector<double>& sine, const std::vector<double>& tone) {
    constexpr std::size_t margin = 1000;  // both converters treat the first and last frames differently
    const double peak = 0.5;
    double error = 0.0;
    for (std::size_t i = margin; i + margin < sine.size(); ++i) {
        const double ideal = peak * std::sin(2.0 * std::numbers::pi * 1000.0 * static_cast<double>(i) / 44100.0);
        error = std::max(error, std::abs(sine[i] - ideal));
    }
    double energy = 0.0;
    for (std::size_t i = margin; i + margin < tone.size(); ++i) energy += tone[i] * tone[i];
    const double rms = std::sqrt(energy / static_cast<double>(tone.size() - 2 * margin));
    return {20.0 * std::log10(error / peak), 20.0 * std::log10(rms / (peak / std::sqrt(2.0)))};
}

}  // namespace

int main(int argc, char** argv) {
    bench::Scratch scratch;
    input = scratch.path / "in.wav";
    bench::writeMusic(input, rate, 24, 2, seconds * rate);
    const fs::path output = scratch.path / "out.wav";
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();

    const Sound sound = bench::soundOf(input);
    const double peer = bench::best(5, [&] {
        return bench::runCommand({"sox", input.string(), "-b", "16", "-r", "44100", output.string()});
    });
    const double ours =
        bench::best(5, [&] { return bench::seconds([&] { benchmark::DoNotOptimize(Formats::snd(sound, false)); }); });

    const fs::path sine = scratch.path / "sine.wav";
    const fs::path tone = scratch.path / "tone.wav";
    writeTone(sine, 1000.0, rate);
    writeTone(tone, 23000.0, rate);
    const Quality mine = measure(oursConverted(floatSamples(sine), 44100), oursConverted(floatSamples(tone), 44100));
    const fs::path soxSine = scratch.path / "sox-sine.wav";
    const fs::path soxTone = scratch.path / "sox-tone.wav";
    bench::runCommand({"sox", sine.string(), "-e", "floating-point", "-b", "32", "-r", "44100", soxSine.string()});
    bench::runCommand({"sox", tone.string(), "-e", "floating-point", "-b", "32", "-r", "44100", soxTone.string()});
    const Quality theirs = measure(floatSamples(soxSine), floatSamples(soxTone));
    std::printf("quality: 1 kHz sine max error ours=%.1fdB sox=%.1fdB; 23 kHz tone left ours=%.1fdB sox=%.1fdB\n",
                mine.sineErrorDb, theirs.sineErrorDb, mine.toneLevelDb, theirs.toneLevelDb);
    std::printf("BENCH render speedup=%.2f ours=%.3fs sox=%.3fs unit=%s frames=%lld\n", peer / ours, ours, peer,
                std::string(Resampler::unitName(Resampler(rate, {}).unit())).c_str(),
                static_cast<long long>(sound.wave.sourceFrames));
    return 0;
}
