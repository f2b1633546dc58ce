#pragma once

// Shared by the format tests: WAV sources written into a temporary folder and described as the
// scanner would, a literal reference of the rate conversion, and a way to ask sox about a file.

#include "core/Bytes.h"
#include "core/Digest.h"
#include "core/Files.h"
#include "core/Records.h"
#include "support/Support.h"
#include "support/Wav.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <numbers>
#include <random>
#include <string>
#include <vector>

namespace quorvane::test {

// The Wave record of a WAV file, found by walking its chunks (no validation beyond what the
// tests need: their files are well formed).
inline Wave describe(const std::filesystem::path& file) {
    const Bytes bytes = readFile(file);
    Wave wave;
    wave.url = file;
    wave.sourceHash = digest(bytes);
    std::size_t at = 12;
    while (at + 8 <= bytes.size()) {
        const std::string id(bytes.begin() + static_cast<std::ptrdiff_t>(at),
                             bytes.begin() + static_cast<std::ptrdiff_t>(at + 4));
        const std::uint32_t size = u32(bytes, at + 4);
        const std::size_t body = at + 8;
        if (id == "fmt ") {
            wave.encoding = static_cast<int>(u16(bytes, body));
            wave.channels = static_cast<int>(u16(bytes, body + 2));
            wave.sampleRate = u32(bytes, body + 4);
            wave.bits = static_cast<int>(u16(bytes, body + 14));
        } else if (id == "data") {
            wave.offset = static_cast<std::int64_t>(body);
            wave.length = size;
        }
        at = body + size + (size % 2);
    }
    wave.sourceFrames = wave.length / (wave.channels * wave.bits / 8);
    return wave;
}

// A WAV file written into `folder` and the sound that plays all of it, named `output`.
inline Sound soundFrom(const std::filesystem::path& file, const Bytes& wav, const std::string& output = "S0000101") {
    writeFile(file, std::string(wav.begin(), wav.end()));
    Sound sound;
    sound.pad = 1;
    sound.name = file.stem().string();
    sound.output = output;
    sound.wave = describe(file);
    sound.start = 0;
    sound.end = sound.wave.frames();
    sound.loopStart = 0;
    return sound;
}

// Interleaved 24-bit or 32-bit integer samples as little-endian bytes.
inline Bytes pcmBytes(const std::vector<std::int32_t>& samples, int bytesPerSample) {
    Bytes out;
    for (const std::int32_t s : samples) add(out, s, static_cast<std::size_t>(bytesPerSample));
    return out;
}

// Random 16-bit samples, the same for the same seed.
inline std::vector<std::int16_t> noise16(std::size_t count, unsigned seed) {
    std::mt19937 random(seed);
    std::uniform_int_distribution<int> value(-32768, 32767);
    std::vector<std::int16_t> out(count);
    for (auto& s : out) s = static_cast<std::int16_t>(value(random));
    return out;
}

// `frames` frames of a sine of `hertz` at `rate`, peak `amplitude`, starting at phase 0.
inline std::vector<double> sine(double hertz, double rate, std::int64_t frames, double amplitude) {
    std::vector<double> out(static_cast<std::size_t>(frames));
    for (std::int64_t i = 0; i < frames; ++i) {
        out[static_cast<std::size_t>(i)] =
            amplitude * std::sin(2.0 * std::numbers::pi * hertz * static_cast<double>(i) / rate);
    }
    return out;
}

// The rate conversion written out plainly, one output frame and one tap at a time, with the
// kernel table computed the same way: the fast conversion must give exactly these bits.
struct ReferenceResampler {
    double ratio = 0.0;
    int radius = 0;
    int taps = 0;
    static constexpr int phases = 1024;
    std::vector<double> coefficients;

    explicit ReferenceResampler(double rate) {
        const double pi = std::numbers::pi;
        const double a = std::min(44100.0 / rate, 1.0) * 0.94;
        radius = static_cast<int>(std::ceil(32.0 / a));
        taps = 2 * radius + 1;
        ratio = rate / 44100.0;
        const int total = (phases + 1) * taps;
        coefficients.assign(static_cast<std::size_t>(total), 0.0);
        const auto at = [this](int p, int l) {
            const int index = p * taps + l;
            return static_cast<std::size_t>(index);
        };
        for (int p = 0; p <= phases; ++p) {
            double sum = 0.0;
            for (int l = 0; l < taps; ++l) {
                const double x = static_cast<double>(l - radius) - static_cast<double>(p) * (1.0 / 1024.0);
                const double arg = (pi * a) * x;
                const double sinc = std::abs(arg) < 1e-12 ? 1.0 : std::sin(arg) / arg;
                const double u = x / static_cast<double>(radius);
                const double window =
                    std::abs(u) >= 1.0 ? 0.0 : 0.42 + 0.5 * std::cos(pi * u) + 0.08 * std::cos(2.0 * pi * u);
                coefficients[at(p, l)] = window * (sinc * a);
                sum += coefficients[at(p, l)];
            }
            for (int l = 0; l < taps; ++l) coefficients[at(p, l)] /= sum;
        }
    }

    std::vector<double> convert(std::int64_t frames, const std::vector<double>& source) const {
        std::vector<double> out;
        const auto sourceFrames = static_cast<std::int64_t>(source.size());
        for (std::int64_t i0 = 0; i0 < frames; i0 += 4096) {
            const std::int64_t i1 = std::min(frames, i0 + 4096);
            std::int64_t lo = static_cast<std::int64_t>(std::floor(static_cast<double>(i0) * ratio)) - radius;
            if (lo <= 0) lo = 0;
            const std::int64_t hi = std::min(
                static_cast<std::int64_t>(std::floor(static_cast<double>(i1 - 1) * ratio)) + radius, sourceFrames - 1);
            std::vector<double> buffer;
            for (std::int64_t k = lo; k <= hi; ++k) buffer.push_back(source[static_cast<std::size_t>(k)]);
            for (std::int64_t i = i0; i < i1; ++i) {
                const double position = static_cast<double>(i) * ratio;
                const auto o = static_cast<std::int64_t>(std::floor(position));
                const double t = phases * (position - static_cast<double>(o));
                const std::int64_t m = std::min<std::int64_t>(phases - 1, static_cast<std::int64_t>(t));
                const double f = t - static_cast<double>(m);
                double sum = 0.0;
                for (int l = 0; l < taps; ++l) {
                    std::int64_t k = o + l - radius;
                    if (k > sourceFrames - 1) k = sourceFrames - 1;
                    if (k < 0) k = 0;
                    const double c0 = coefficients[static_cast<std::size_t>(m * taps + l)];
                    const double c1 = coefficients[static_cast<std::size_t>((m + 1) * taps + l)];
                    sum += ((c1 - c0) * f + c0) * buffer[static_cast<std::size_t>(k - lo)];
                }
                out.push_back(sum);
            }
        }
        return out;
    }
};

// The standard output of a shell command, or "" when it could not run.
inline std::string output(const std::string& command) {
    std::string text;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr) return text;
    std::array<char, 256> chunk{};
    while (std::fgets(chunk.data(), static_cast<int>(chunk.size()), pipe) != nullptr) text += chunk.data();
    ::pclose(pipe);
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    return text;
}

}  // namespace quorvane::test
