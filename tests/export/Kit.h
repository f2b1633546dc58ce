#pragma once

// Small expansions built in a temporary folder and carried through scan → plan → export; what an
// export left behind is compared through test::snapshot.

#include "core/Bytes.h"
#include "core/Files.h"
#include "core/Options.h"
#include "core/Records.h"
#include "export/Exporter.h"
#include "export/Settings.h"
#include "planning/Planner.h"
#include "reading/ExpansionReader.h"
#include "support/Support.h"
#include "support/Wav.h"

#include <fmt/format.h>

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace quorvane::test::kit {

namespace fs = std::filesystem;

inline std::string el(const std::string& name, const std::string& value) {
    return "<" + name + ">" + value + "</" + name + ">";
}

// An XPM pad playing `sample`, with layer and instrument elements.
inline std::string pad(int number, const std::string& sample, const std::string& layer = "",
                       const std::string& instrument = "") {
    return "<Instrument number=\"" + std::to_string(number) + "\">" + instrument + "<Layers><Layer><SampleName>" +
           sample + "</SampleName>" + layer + "</Layer></Layers></Instrument>";
}

inline std::string xpm(const std::string& name, const std::string& pads) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<MPCVObject><Program type=\"Drum\">" + el("ProgramName", name) +
           "<Instruments>" + pads + "</Instruments></Program></MPCVObject>\n";
}

// A deterministic pattern of `count` samples of `bytes` bytes each (integer PCM) or floats.
inline Bytes pattern(std::size_t count, int bytes, bool isFloat, unsigned seed) {
    Bytes out;
    std::vector<float> floats;
    std::uint32_t state = seed * 2654435761u + 1;
    for (std::size_t i = 0; i < count; ++i) {
        state = state * 1664525u + 1013904223u;
        const double v = (static_cast<double>(state >> 8) / 16777216.0 - 0.5) * 1.6;
        if (isFloat) {
            floats.push_back(static_cast<float>(v));
        } else {
            add(out, static_cast<std::int64_t>(v * static_cast<double>(std::int64_t{1} << (8 * bytes - 1))),
                static_cast<std::size_t>(bytes));
        }
    }
    return isFloat ? float32(floats) : out;
}

inline Bytes wav(std::uint32_t rate, std::uint16_t channels, std::uint16_t bits, bool isFloat, std::size_t frames,
                 unsigned seed) {
    return wavBytes({.formatTag = static_cast<std::uint16_t>(isFloat ? 3 : 1),
                     .channels = channels,
                     .sampleRate = rate,
                     .bits = bits,
                     .data = pattern(frames * channels, bits / 8, isFloat, seed)});
}

inline void writeBytes(const fs::path& path, const Bytes& bytes) {
    writeFile(path, std::string(bytes.begin(), bytes.end()));
}

// The expansion "Test Kit" in `root`: two programs over WAVs of every source kind (16-bit, 24-bit
// stereo looping, float at 96 kHz in mute group 2, a pad beyond the MPC 500's 48) and a missing
// sample. `frames` scales the sample lengths.
inline void writeKit(const fs::path& root, const std::string& title = "Test Kit", std::size_t frames = 3000) {
    writeFile(root / "Expansion.xml", "<expansion><title>" + title + "</title><img></img></expansion>");
    writeBytes(root / "Samples/Kick.wav", wav(44100, 1, 16, false, frames, 1));
    writeBytes(root / "Samples/Snare.wav", wav(48000, 2, 24, false, frames, 2));
    writeBytes(root / "Samples/Hat.wav", wav(96000, 1, 32, true, frames * 2, 3));
    writeBytes(root / "Samples/Far.wav", wav(44100, 2, 16, false, frames / 2, 4));
    writeFile(root / "Kit One.xpm", xpm("Kit One", pad(1, "Kick") +
                                                       pad(2, "Snare",
                                                           el("SliceStart", "100") + el("SliceLoopStart", "500") +
                                                               el("SliceLoop", "1") + el("Pitch", "-0.3")) +
                                                       pad(3, "Hat", el("Pitch", "2"), el("MuteGroup", "2")) +
                                                       pad(5, "Gone") + pad(50, "Far")));
    writeFile(root / "Kit Two.xpm",
              xpm("Kit Two", pad(1, "Snare", el("Pitch", "1.5")) + pad(17, "Hat", "", el("MuteGroup", "2"))));
}

inline Expansion scan(const fs::path& root) {
    ExpansionReader reader({});
    return reader.scan(root, {});
}

// Every program of the expansion planned for the options (in scan order).
inline std::vector<Planned> planAll(const Expansion& expansion, const Options& options) {
    std::vector<Planned> all;
    for (const Program& program : expansion.programs) all.push_back(Planner::plan(program, options));
    return all;
}

inline Options options(const std::string& model, const std::string& format = "FILES", bool modded = false,
                       const std::string& capacity = "1.44 MB", bool mono = false, bool octave = false) {
    Options o;
    o.model = model;
    o.setFormat(format);
    o.modded = modded;
    o.capacity = capacity;
    o.mono = mono;
    o.octaveCompression = octave;
    return o;
}

}  // namespace quorvane::test::kit
