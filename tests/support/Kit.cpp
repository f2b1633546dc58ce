/*
 * Builds synthetic expansions on disk and turns reader results into text that tests can compare.
 * The string helpers nest from the inside out: el and layer feed pad, pads are concatenated, and
 * program wraps them through xpm. The WAV helpers return bytes made by wavBytes, and the expansion
 * builders write both kinds of content under a root folder. Pads name their samples without folder
 * or extension, so a sample file and the pad text that uses it must be renamed together.
 */
#include "support/Kit.h"

#include "support/Support.h"
#include "support/Wav.h"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <zlib.h>

#include <random>

namespace quorvane::test::kit {

namespace fs = std::filesystem;

void writeBytes(const fs::path& path, const Bytes& bytes) { writeFile(path, std::string(bytes.begin(), bytes.end())); }

// Zero bytes are silence in signed 16-bit PCM, the layout's default format. One second of mono at
// 44100 Hz gives 44100 * 2 * 1 = 88200 bytes.
Bytes silentWav(std::int64_t frames, std::uint32_t rate, std::uint16_t channels) {
    return wavBytes(
        {.channels = channels, .sampleRate = rate, .data = Bytes(static_cast<std::size_t>(frames) * 2 * channels)});
}

// The peak sits in the first frame with a negative sign, so only code that measures magnitude
// finds it. frames must be at least 1, because front() needs an element.
Bytes floatWav(std::int64_t frames, float peak) {
    std::vector<float> samples(static_cast<std::size_t>(frames), 0.0f);
    samples.front() = -peak;
    return wavBytes({.formatTag = 3, .bits = 32, .data = float32(samples)});
}

Bytes noiseWav(std::uint32_t rate, std::uint16_t channels, std::uint16_t bits, bool isFloat, std::size_t frames,
               unsigned seed, bool untidy) {
    // The generator's output is fixed by the standard but the distribution's is not, so a seed
    // repeats its samples only within the same standard library.
    std::mt19937 random(seed);
    std::uniform_real_distribution<double> value(-0.8, 0.8);
    Bytes data;
    std::vector<float> floats;
    for (std::size_t i = 0; i < frames * channels; ++i) {
        const double v = value(random);
        if (isFloat) {
            floats.push_back(static_cast<float>(v));
        } else {
            // Scales to the signed range of the bit depth and truncates toward zero: 0.5 at 16
            // bits becomes 0.5 * 32768 = 16384. The 0.8 limit on the noise keeps values clear of
            // overflow.
            add(data, static_cast<std::int64_t>(v * static_cast<double>(std::int64_t{1} << (bits - 1))), bits / 8u);
        }
    }
    std::vector<Bytes> before;
    // Three body bytes make a 12-byte chunk (8 of header, 3 of body, 1 of padding), so a parser
    // that skips by the size field alone misses the data chunk.
    if (untidy) before.push_back(chunk("LIST", {'a', 'b', 'c'}));
    // The header takes bits as given while float32 writes four bytes per sample, so float callers
    // must pass 32.
    return wavBytes({.formatTag = static_cast<std::uint16_t>(isFloat ? 3 : 1),
                     .channels = channels,
                     .sampleRate = rate,
                     .bits = bits,
                     .data = isFloat ? float32(floats) : data,
                     .chunksBefore = before});
}

// The value goes in unescaped, which lets callers nest elements but means plain text must already
// be valid XML.
std::string el(const std::string& name, const std::string& value) {
    return "<" + name + ">" + value + "</" + name + ">";
}

std::string layer(const std::string& sampleName, const std::string& extra) {
    return "<Layer><SampleName>" + sampleName + "</SampleName>" + extra + "</Layer>";
}

std::string instrument(const std::string& number, const std::string& layers, const std::string& extra) {
    return "<Instrument number=\"" + number + "\">" + extra + "<Layers>" + layers + "</Layers></Instrument>";
}

std::string pad(int number, const std::string& sample, const std::string& layerExtra,
                const std::string& instrumentExtra) {
    return instrument(std::to_string(number), layer(sample, layerExtra), instrumentExtra);
}

// The type argument is a whole attribute, quotes included, so a test can replace it or leave it
// out.
std::string xpm(const std::string& instruments, const std::string& programExtra, const std::string& type) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<MPCVObject><Program " + type + ">" + programExtra +
           "<Instruments>" + instruments + "</Instruments></Program></MPCVObject>\n";
}

std::string program(const std::string& name, const std::string& pads) { return xpm(pads, el("ProgramName", name)); }

std::string description(const std::string& title, const std::string& image) {
    return "<expansion><title>" + title + "</title><img>" + image + "</img></expansion>";
}

void testKit(const fs::path& root, const std::string& title, std::size_t frames) {
    writeFile(root / "Expansion.xml", description(title));
    writeBytes(root / "Samples/Kick.wav", noiseWav(44100, 1, 16, false, frames, 1));
    writeBytes(root / "Samples/Snare.wav", noiseWav(48000, 2, 24, false, frames, 2));
    // Twice the frames at twice the rate lasts as long as the snare: by default 6000 / 96000 and
    // 3000 / 48000 are both 62.5 ms.
    writeBytes(root / "Samples/Hat.wav", noiseWav(96000, 1, 32, true, frames * 2, 3));
    writeBytes(root / "Samples/Far.wav", noiseWav(44100, 2, 16, false, frames / 2, 4));
    // The slice and loop starts are fixed and do not scale with frames, which matters when a
    // caller passes a small count. No file is written for "Gone", which makes pad 5 the missing
    // sample.
    writeFile(root / "Kit One.xpm", program("Kit One", pad(1, "Kick") +
                                                           pad(2, "Snare",
                                                               el("SliceStart", "100") + el("SliceLoopStart", "500") +
                                                                   el("SliceLoop", "1") + el("Pitch", "-0.3")) +
                                                           pad(3, "Hat", el("Pitch", "2"), el("MuteGroup", "2")) +
                                                           pad(5, "Gone") + pad(50, "Far")));
    writeFile(root / "Kit Two.xpm",
              program("Kit Two", pad(1, "Snare", el("Pitch", "1.5")) + pad(17, "Hat", "", el("MuteGroup", "2"))));
}

void deepHouse(const fs::path& root) {
    writeFile(root / "Expansion.xml", "<expansion><title>Deep House Vol. 2</title></expansion>");
    writeBytes(root / "Samples/Kick.wav", noiseWav(44100, 1, 16, false, 3000, 1));
    writeBytes(root / "Samples/Snare.wav", noiseWav(48000, 2, 24, false, 2400, 2));
    writeBytes(root / "Samples/Hat.wav", noiseWav(96000, 2, 32, true, 4000, 3));
    // The program asks for plain "Tom", so finding this source takes a search that goes into
    // subfolders of Samples.
    writeBytes(root / "Samples/Deep/Tom.wav", noiseWav(22050, 1, 16, false, 1500, 4));
    // 500000 frames of 2 bytes are 1,000,000 bytes, so either pad fits a 1,474,560-byte floppy but
    // the pair does not.
    writeBytes(root / "Samples/Pad A.wav", noiseWav(44100, 1, 16, false, 500000, 5));
    writeBytes(root / "Samples/Pad B.wav", noiseWav(44100, 1, 16, false, 500000, 6));
    writeFile(
        root / "Funk.xpm",
        program("Funk Kit", pad(1, "Kick") + pad(2, "Snare", "", el("MuteGroup", "1")) +
                                pad(3, "Hat", "", el("MuteGroup", "1")) + pad(4, "Gone") +
                                pad(17, "Tom", "", el("MuteGroup", "7") + el("TuneCoarse", "-3")) + pad(50, "Kick")));
    writeFile(root / "Long.xpm", program("Long", pad(1, "Pad A") + pad(2, "Pad B")));
    writeFile(root / "Broken.xpm", program("Broken", pad(1, "Nothing")));
}

void big(const fs::path& root) {
    writeFile(root / "Expansion.xml", "<expansion><title>Big</title></expansion>");
    for (unsigned i = 0; i < 4; ++i) {
        writeBytes(root / ("Samples/Take" + std::to_string(i) + ".wav"), noiseWav(96000, 2, 32, true, 288000, 10 + i));
    }
    for (const char* letter : {"A", "B", "C", "D"}) {
        std::string pads;
        // The remainder spreads sixteen pads over four takes: pad 1 plays Take1, pad 4 plays
        // Take0, and each take serves four pads.
        for (int p = 1; p <= 16; ++p) pads += pad(p, "Take" + std::to_string(p % 4));
        writeFile(root / (std::string("Big ") + letter + ".xpm"), program(std::string("Big ") + letter, pads));
    }
}

void stockSixty(const fs::path& root) {
    writeFile(root / "Expansion.xml", "<expansion><title>Stock Sixty</title></expansion>");
    writeBytes(root / "Samples/Short.wav", silentWav(44100));
    // Audio sizes set the outcomes listed in the header. This one is 441000 * 4 = 1,764,000 bytes,
    // over a 1,474,560-byte floppy, and mono halves it to 882,000. Two Mono8 sources take
    // 1,411,200 bytes, while a third brings 2,116,800, just over 2 MB (2,097,152).
    writeBytes(root / "Samples/Wide10.wav", silentWav(441000, 44100, 2));
    writeBytes(root / "Samples/Mono8.wav", silentWav(352800));
    writeBytes(root / "Samples/Wide8.wav", silentWav(352800, 44100, 2));
    writeBytes(root / "Samples/Mono40.wav", silentWav(1764000));
    const auto pads = [](int count, const std::string& sample) {
        std::string text;
        for (int p = 1; p <= count; ++p) text += pad(p, sample);
        return text;
    };
    const std::pair<std::string, std::string> kinds[] = {{"Small", pads(4, "Short")}, {"Wide", pads(1, "Wide10")},
                                                         {"Long", pads(4, "Mono8")},  {"Huge", pads(4, "Wide8")},
                                                         {"Three", pads(3, "Wide8")}, {"Endless", pads(1, "Mono40")}};
    // Ten rounds over six kinds give the sixty programs. Two-digit numbers make name order match
    // number order, with 02 before 10.
    for (int n = 1; n <= 10; ++n) {
        for (const auto& [kind, text] : kinds) {
            const std::string name = fmt::format("{} {:02}", kind, n);
            writeFile(root / (name + ".xpm"), program(name, text));
        }
    }
}

// The loop start is printed even when looping is off; only the " on" suffix tells them apart, as
// in "loop 500 on" against "loop 500". Changing this format breaks the expected lines in tests.
std::string describe(const Sound& s) {
    return fmt::format("{} {} {}..{} loop {}{} tune {} mono {} group {} {}", s.pad, s.name, s.start, s.end, s.loopStart,
                       s.loop ? " on" : "", s.tune, s.monoVoice ? 1 : 0, s.group, s.output);
}

Lines describe(const std::vector<Sound>& sounds) {
    Lines lines;
    for (const Sound& s : sounds) lines.push_back(describe(s));
    return lines;
}

Lines describe(const std::vector<MissingSample>& missing) {
    Lines lines;
    for (const MissingSample& m : missing) lines.push_back(fmt::format("{} {}: {}", m.pad, m.name, m.reason));
    return lines;
}

// The four common notes are dropped by position, not by text: six warnings leave the last two, and
// four or fewer leave none. The checks do not stop at a failure, so one run reports every field
// that differs.
void expectProgram(const Program& program, const std::string& error, const Lines& sounds, const Lines& warnings,
                   const Lines& missing, const std::string& name) {
    // Every program's warnings start with the same four notes.
    const Lines extra =
        program.warnings.size() > 4 ? Lines(program.warnings.begin() + 4, program.warnings.end()) : Lines{};
    EXPECT_EQ(program.error.value_or(""), error);
    EXPECT_EQ(describe(program.sounds), sounds);
    EXPECT_EQ(extra, warnings);
    EXPECT_EQ(describe(program.missing), missing);
    EXPECT_EQ(program.name, name);
}

Bytes compress(const std::string& text, int windowBits) {
    z_stream stream{};
    EXPECT_EQ(deflateInit2(&stream, Z_BEST_SPEED, Z_DEFLATED, windowBits, 8, Z_DEFAULT_STRATEGY), Z_OK);
    // deflateBound needs the initialised stream and gives room for the whole result, which is why
    // a single deflate call with Z_FINISH can reach Z_STREAM_END.
    Bytes out(deflateBound(&stream, text.size()) + 32);
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
    stream.avail_in = static_cast<uInt>(text.size());
    stream.next_out = out.data();
    stream.avail_out = static_cast<uInt>(out.size());
    EXPECT_EQ(deflate(&stream, Z_FINISH), Z_STREAM_END);
    // Drops the unused tail of the buffer, which would otherwise follow the compressed stream as
    // stray bytes.
    out.resize(stream.total_out);
    deflateEnd(&stream);
    return out;
}

// setFormat runs before the last four assignments, so the caller's values for those fields win
// over anything it sets.
Options options(const std::string& model, const std::string& format, bool modded, const std::string& capacity,
                bool mono, bool octave) {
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
