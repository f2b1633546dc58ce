#pragma once

// Source WAV files for the rendering benchmarks, written in the scratch folder, and the sound
// that plays all of one, described as the scanner would.

#include "core/Bytes.h"
#include "core/Digest.h"
#include "core/Files.h"
#include "core/Layouts.h"
#include "core/Records.h"

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <numbers>
#include <random>
#include <string>

namespace quorvane::bench {

constexpr auto wavHeaderBytes = static_cast<std::int64_t>(Layout::Wav::headerBytes);

// A PCM WAV of `frames` frames of two tones and a little noise, `bits` 16 or 24, format tag 1.
inline void writeMusic(const std::filesystem::path& path, std::int64_t rate, int bits, int channels,
                       std::int64_t frames) {
    const std::int64_t bytes = bits / 8;
    const std::int64_t data = frames * channels * bytes;
    Bytes out;
    out.reserve(static_cast<std::size_t>(wavHeaderBytes + data));
    for (const char c : std::string("RIFF")) out.push_back(static_cast<std::uint8_t>(c));
    add(out, 36 + data, 4);
    for (const char c : std::string("WAVEfmt ")) out.push_back(static_cast<std::uint8_t>(c));
    add(out, 16, 4);
    add(out, 1);
    add(out, channels);
    add(out, rate, 4);
    add(out, rate * channels * bytes, 4);
    add(out, channels * bytes);
    add(out, bits);
    for (const char c : std::string("data")) out.push_back(static_cast<std::uint8_t>(c));
    add(out, data, 4);
    std::mt19937 random(1);
    std::uniform_real_distribution<double> noise(-0.01, 0.01);
    const double full = std::exp2(bits - 1) - 1;
    const double step = 2.0 * std::numbers::pi / static_cast<double>(rate);
    for (std::int64_t i = 0; i < frames; ++i) {
        for (int ch = 0; ch < channels; ++ch) {
            const double t = static_cast<double>(i) * step;
            const double v = 0.4 * std::sin(440.0 * (ch + 1) * t) + 0.3 * std::sin(5003.0 * t) + noise(random);
            add(out, static_cast<std::int64_t>(std::lrint(v * full)), static_cast<std::size_t>(bytes));
        }
    }
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(out.data()), static_cast<std::streamsize>(out.size()));
}

// The sound that plays all of a WAV written by writeMusic.
inline Sound soundOf(const std::filesystem::path& path) {
    const Bytes bytes = readFile(path);
    Sound sound;
    sound.pad = 1;
    sound.output = "BENCH";
    Wave& wave = sound.wave;
    wave.url = path;
    wave.encoding = static_cast<int>(u16(bytes, 20));
    wave.channels = static_cast<int>(u16(bytes, 22));
    wave.sampleRate = u32(bytes, 24);
    wave.bits = static_cast<int>(u16(bytes, 34));
    wave.offset = wavHeaderBytes;
    wave.length = u32(bytes, 40);
    wave.sourceFrames = wave.length / (wave.channels * wave.bits / 8);
    wave.sourceHash = digest(bytes);
    sound.end = wave.frames();
    return sound;
}

}  // namespace quorvane::bench
