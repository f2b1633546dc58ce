#pragma once

// Expansions built in a temporary folder for the command-line tests, and what a folder holds.

#include "core/Bytes.h"
#include "core/Files.h"
#include "reading/Expansions.h"
#include "support/Support.h"
#include "support/Wav.h"

#include <cstdint>
#include <filesystem>
#include <map>
#include <random>
#include <string>
#include <vector>

namespace quorvane::test::kits {

namespace fs = std::filesystem;

// A WAV of noise below full scale: integer PCM of `bits`, or 32-bit float.
inline Bytes noiseWav(std::uint32_t rate, std::uint16_t channels, std::uint16_t bits, bool isFloat, std::size_t frames,
                      unsigned seed) {
    std::mt19937 random(seed);
    std::uniform_real_distribution<double> value(-0.8, 0.8);
    Bytes data;
    std::vector<float> floats;
    for (std::size_t i = 0; i < frames * channels; ++i) {
        const double v = value(random);
        if (isFloat) {
            floats.push_back(static_cast<float>(v));
        } else {
            add(data, static_cast<std::int64_t>(v * static_cast<double>(std::int64_t{1} << (bits - 1))), bits / 8u);
        }
    }
    return wavBytes({.formatTag = static_cast<std::uint16_t>(isFloat ? 3 : 1),
                     .channels = channels,
                     .sampleRate = rate,
                     .bits = bits,
                     .data = isFloat ? float32(floats) : data});
}

inline std::string pad(int number, const std::string& sample, const std::string& instrumentExtra = "") {
    return expansions::instrument(std::to_string(number), expansions::layer(sample), instrumentExtra);
}

inline void program(const fs::path& file, const std::string& name, const std::string& pads) {
    writeFile(file, expansions::xpm(pads, "<ProgramName>" + name + "</ProgramName>"));
}

// "Deep House Vol. 2": three programs over sources in every format the readers take.
// - "Funk Kit" (Funk.xpm): pads 1 (16-bit 44.1 kHz mono), 2 (24-bit 48 kHz stereo, mute group 1),
//   3 (float 96 kHz stereo, group 1), 17 (16-bit 22.05 kHz mono, tuned down, group 7), 50 (beyond
//   the MPC 500's pads) and 4, whose sample is missing.
// - "Long" (Long.xpm): two mono samples of 1 MB each, two disks on 1.44 MB floppies.
// - "Broken" (Broken.xpm): no sample found, so it cannot be converted.
inline void deepHouse(const fs::path& root) {
    writeFile(root / "Expansion.xml", "<expansion><title>Deep House Vol. 2</title></expansion>");
    expansions::writeBytes(root / "Samples/Kick.wav", noiseWav(44100, 1, 16, false, 3000, 1));
    expansions::writeBytes(root / "Samples/Snare.wav", noiseWav(48000, 2, 24, false, 2400, 2));
    expansions::writeBytes(root / "Samples/Hat.wav", noiseWav(96000, 2, 32, true, 4000, 3));
    expansions::writeBytes(root / "Samples/Deep/Tom.wav", noiseWav(22050, 1, 16, false, 1500, 4));
    expansions::writeBytes(root / "Samples/Pad A.wav", noiseWav(44100, 1, 16, false, 500000, 5));
    expansions::writeBytes(root / "Samples/Pad B.wav", noiseWav(44100, 1, 16, false, 500000, 6));
    program(root / "Funk.xpm", "Funk Kit",
            pad(1, "Kick") + pad(2, "Snare", "<MuteGroup>1</MuteGroup>") + pad(3, "Hat", "<MuteGroup>1</MuteGroup>") +
                pad(4, "Gone") + pad(17, "Tom", "<MuteGroup>7</MuteGroup><TuneCoarse>-3</TuneCoarse>") +
                pad(50, "Kick"));
    program(root / "Long.xpm", "Long", pad(1, "Pad A") + pad(2, "Pad B"));
    program(root / "Broken.xpm", "Broken", pad(1, "Nothing"));
}

// "Big": four programs of sixteen pads over four 3-second float 96 kHz stereo sources, enough work
// for a signal to arrive in the middle of an export. Mixed to mono, each program fits one 4.42 MB
// floppy.
inline void big(const fs::path& root) {
    writeFile(root / "Expansion.xml", "<expansion><title>Big</title></expansion>");
    for (unsigned i = 0; i < 4; ++i) {
        expansions::writeBytes(root / ("Samples/Take" + std::to_string(i) + ".wav"),
                               noiseWav(96000, 2, 32, true, 288000, 10 + i));
    }
    for (const char* letter : {"A", "B", "C", "D"}) {
        std::string pads;
        for (int p = 1; p <= 16; ++p) pads += pad(p, "Take" + std::to_string(p % 4));
        program(root / (std::string("Big ") + letter + ".xpm"), std::string("Big ") + letter, pads);
    }
}

}  // namespace quorvane::test::kits
