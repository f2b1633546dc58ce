#pragma once

// Small expansion folders built in code for the scanner and program reader tests.

#include "core/Records.h"
#include "reading/ExpansionReader.h"
#include "support/Support.h"
#include "support/Wav.h"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace quorvane::test::expansions {

using Lines = std::vector<std::string>;

// Messages both program readers give.
inline const std::string noSounds = "No convertible samples remain. See missing samples in Details.";
inline const std::string badRange = "Invalid sample range.";
inline const std::string badPad = "Only unique pads A01\u2013D16 are supported.";
inline const std::string badTune = "Tuning exceeds \u00B112 semitones.";

inline void writeBytes(const std::filesystem::path& path, const Bytes& bytes) {
    writeFile(path, std::string(bytes.begin(), bytes.end()));
}

// A silent 16-bit PCM WAV of `frames` frames.
inline Bytes silentWav(std::int64_t frames, std::uint32_t rate = 44100, std::uint16_t channels = 1) {
    return wavBytes(
        {.channels = channels, .sampleRate = rate, .data = Bytes(static_cast<std::size_t>(frames) * 2 * channels)});
}

// A mono 32-bit float WAV of `frames` frames whose loudest sample has magnitude `peak`.
inline Bytes floatWav(std::int64_t frames, float peak) {
    std::vector<float> samples(static_cast<std::size_t>(frames), 0.0f);
    samples.front() = -peak;
    return wavBytes({.formatTag = 3, .bits = 32, .data = float32(samples)});
}

// An XPM layer with a sample name and further elements.
inline std::string layer(const std::string& sampleName, const std::string& extra = "") {
    return "<Layer><SampleName>" + sampleName + "</SampleName>" + extra + "</Layer>";
}

// An XPM instrument numbered `number` with the given layers and further elements.
inline std::string instrument(const std::string& number, const std::string& layers, const std::string& extra = "") {
    return "<Instrument number=\"" + number + "\">" + extra + "<Layers>" + layers + "</Layers></Instrument>";
}

// A whole XPM document around the given instruments.
inline std::string xpm(const std::string& instruments, const std::string& programExtra = "",
                       const std::string& type = "type=\"Drum\"") {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<MPCVObject><Program " + type + ">" + programExtra +
           "<Instruments>" + instruments + "</Instruments></Program></MPCVObject>\n";
}

// One line per sound, the fields the readers decide.
inline std::string describe(const Sound& s) {
    return fmt::format("{} {} {}..{} loop {}{} tune {} mono {} group {} {}", s.pad, s.name, s.start, s.end, s.loopStart,
                       s.loop ? " on" : "", s.tune, s.monoVoice ? 1 : 0, s.group, s.output);
}

inline std::vector<std::string> describe(const std::vector<Sound>& sounds) {
    std::vector<std::string> lines;
    for (const Sound& s : sounds) lines.push_back(describe(s));
    return lines;
}

inline std::vector<std::string> describe(const std::vector<MissingSample>& missing) {
    std::vector<std::string> lines;
    for (const MissingSample& m : missing) lines.push_back(fmt::format("{} {}: {}", m.pad, m.name, m.reason));
    return lines;
}

// The warnings after the four notes every program starts with.
inline std::vector<std::string> extraWarnings(const Program& program) {
    return program.warnings.size() > 4 ? std::vector<std::string>(program.warnings.begin() + 4, program.warnings.end())
                                       : std::vector<std::string>{};
}

// Checks what a reader made of a program: its error ("" for none), sounds, warnings after the
// standard notes, missing samples and name.
inline void expectProgram(const Program& program, const std::string& error, const std::vector<std::string>& sounds,
                          const std::vector<std::string>& warnings, const std::vector<std::string>& missing,
                          const std::string& name) {
    EXPECT_EQ(program.error.value_or(""), error);
    EXPECT_EQ(describe(program.sounds), sounds);
    EXPECT_EQ(extraWarnings(program), warnings);
    EXPECT_EQ(describe(program.missing), missing);
    EXPECT_EQ(program.name, name);
}

inline Expansion scan(const std::filesystem::path& folder, Cancelled cancel = {}) {
    ExpansionReader reader(std::move(cancel));
    return reader.scan(folder, {});
}

// Deflates text as one gzip member (window bits 31) or, with `windowBits` 15, zlib-wrapped.
inline Bytes compress(const std::string& text, int windowBits = 31) {
    z_stream stream{};
    EXPECT_EQ(deflateInit2(&stream, Z_BEST_SPEED, Z_DEFLATED, windowBits, 8, Z_DEFAULT_STRATEGY), Z_OK);
    Bytes out(deflateBound(&stream, text.size()) + 32);
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
    stream.avail_in = static_cast<uInt>(text.size());
    stream.next_out = out.data();
    stream.avail_out = static_cast<uInt>(out.size());
    EXPECT_EQ(deflate(&stream, Z_FINISH), Z_STREAM_END);
    out.resize(stream.total_out);
    deflateEnd(&stream);
    return out;
}

}  // namespace quorvane::test::expansions
