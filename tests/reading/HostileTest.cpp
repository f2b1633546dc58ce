// Expansions built to hurt the reader: FIFOs where files belong, sparse files of gigabytes (no
// disk blocks), WAV files of thousands of empty chunks and program bodies that inflate into huge
// trees. Each must end at once with its reader's own message, never block or claim the memory.

#include "core/Failure.h"
#include "reading/ExpansionReader.h"
#include "reading/WavCatalogue.h"
#include "reading/XMLReader.h"
#include "support/Kit.h"
#include "support/Support.h"
#include "support/Wav.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <variant>

namespace quorvane {
namespace {

namespace fs = std::filesystem;
using namespace test::kit;
using test::TempDir;
using test::writeFile;

// Each test builds a small expansion in its own temporary folder, runs a reader over it and
// compares the resulting text with an exact message. Most go through the whole scan, which the
// outcome helper reduces to one string, so a wrong refusal shows up as a different message. Two
// tests call the WAV catalogue directly, for a FIFO and for cancelling. Several inputs sit exactly
// on a limit and just past it. A read that blocks has no timeout here, so it would hang the run
// instead of failing a check.
constexpr std::uint64_t gib = std::uint64_t{1} << 30;

// Creates the parent folders itself, so a case can name a file in a subfolder that does not exist
// yet. A failed ASSERT leaves only this helper, and the calling test carries on.
void makeFifo(const fs::path& path) {
    fs::create_directories(path.parent_path());
    ASSERT_EQ(::mkfifo(path.c_str(), 0644), 0);
}

// A file of `size` bytes that starts with `head` and holds nothing else: a hole, no disk blocks.
void writeSparse(const fs::path& path, const std::string& head, std::uint64_t size) {
    writeFile(path, head);
    // Growing the file after the head is written makes the rest read back as zero bytes.
    fs::resize_file(path, size);
}

// A WAV whose format chunk is followed by `empty` empty chunks (eight zero bytes each), then a
// data chunk of 441 silent frames.
Bytes emptyChunksWav(std::size_t empty) {
    // Eight zero bytes form a four-byte chunk name and a size of zero, so the walk moves on by
    // just one chunk header each time. The format and data chunks count too: 4094 empty ones give
    // 4,096 chunks in all.
    return test::wavBytes({.data = Bytes(882), .chunksBefore = {Bytes(8 * empty)}});
}

// The outcome of scanning `chosen`: the first program's first missing-sample reason, or its
// error, or "ok"; or the scan's own error.
std::string outcome(const fs::path& chosen) {
    try {
        const Expansion expansion = scan(chosen);
        // front() needs at least one program, so a case must either list one or make the scan
        // throw.
        const Program& first = expansion.programs.front();
        // Missing samples come before the program's error because they name the precise cause,
        // such as the WAV that was refused.
        if (!first.missing.empty()) return first.missing.front().reason;
        return first.error.value_or("ok");
    } catch (const std::exception& error) {
        return messageOf(error);
    }
}

TEST(Hostile, inputsEndAtOnceWithTheReadersOwnMessages) {
    const std::string kickProgram = xpm(instrument("1", layer("Kick")));
    const std::string refusedFile = "Cannot read \u201CExpansion.xml\u201D: Not a regular file.";
    struct Case {
        const char* name;
        std::function<void(const fs::path&)> build;  // fills the chosen folder
        std::string expected;                        // the outcome as the person reads it
    };
    const Case cases[] = {
        {"FIFO named Expansion.xml in the chosen folder",
         [&](const fs::path& d) {
             // No Kick.wav is written here, so a scan that got past the FIFO could not end with
             // the expected message.
             makeFifo(d / "Expansion.xml");
             writeFile(d / "Kit.xpm", kickProgram);
         },
         refusedFile},
        {"FIFO named Expansion.xml in the one subfolder",
         [&](const fs::path& d) {
             makeFifo(d / "Kit/Expansion.xml");
             writeFile(d / "Kit/Kit.xpm", kickProgram);
         },
         refusedFile},
        {"FIFO program beside a real one is not listed",
         [&](const fs::path& d) {
             // A.xpm comes before B.xpm by name and outcome looks at the first program, so "ok"
             // has to come from B.
             makeFifo(d / "A.xpm");
             writeFile(d / "B.xpm", kickProgram);
             writeBytes(d / "Kick.wav", silentWav(10));
         },
         "ok"},
        {"FIFO sample at its stored path is no file",
         [&](const fs::path& d) {
             makeFifo(d / "Kick.wav");
             writeFile(d / "Kit.xpm", xpm(instrument("1", layer("Kick", "<SampleFile>Kick.wav</SampleFile>"))));
         },
         "Missing WAV: Kick"},
        {"Expansion.xml of 16 MiB is read",
         [&](const fs::path& d) {
             // Exactly at the limit the size check passes, and the parser then fails on the zero
             // bytes after the head. The different message shows which step refused the file.
             writeSparse(d / "Expansion.xml", "<a>", XMLReader::maxDocumentBytes);
             writeFile(d / "Kit.xpm", kickProgram);
         },
         "Cannot read XML."},
        {"Expansion.xml of 4 GiB and no disk",
         [&](const fs::path& d) {
             // 4 * gib is 2^32, whose low 32 bits are all zero, so a size cut to 32 bits would
             // look like an empty file.
             writeSparse(d / "Expansion.xml", "<a>", 4 * gib);
             writeFile(d / "Kit.xpm", kickProgram);
         },
         "XML is too large."},
        {"XPM of one byte over 16 MiB",
         [&](const fs::path& d) { writeSparse(d / "Kit.xpm", "<a>", XMLReader::maxDocumentBytes + 1); },
         "XML is too large."},
        {"XPM of 4 GiB", [&](const fs::path& d) { writeSparse(d / "Kit.xpm", "<a>", 4 * gib); }, "XML is too large."},
        {"XTD of 4 GiB", [&](const fs::path& d) { writeSparse(d / "Kit.xtd", "", 4 * gib); }, "XTD is too large."},
        {"XPM of a million elements and more",
         [&](const fs::path& d) {
             std::string wide = "<a>";
             // The text comes to about 4 MB, well under 16 MiB, so the size limit cannot be what
             // refuses it.
             for (int i = 0; i < 1000000; ++i) wide += "<b/>";
             writeFile(d / "Kit.xpm", wide + "</a>");
         },
         "Cannot read XML."},
        {"WAV of 4,096 chunks",
         [&](const fs::path& d) {
             writeFile(d / "Kit.xpm", kickProgram);
             writeBytes(d / "Kick.wav", emptyChunksWav(4094));
         },
         "ok"},
        {"WAV of 4,097 chunks",
         [&](const fs::path& d) {
             writeFile(d / "Kit.xpm", kickProgram);
             writeBytes(d / "Kick.wav", emptyChunksWav(4095));
         },
         "Not a WAV: Kick.wav"},
        {"WAV of 1 GiB of empty chunks and no disk",
         [&](const fs::path& d) {
             writeFile(d / "Kit.xpm", kickProgram);
             const Bytes head = silentWav(0);
             std::string text(head.begin(), head.begin() + 36);  // RIFF header and format chunk
             // The RIFF size is little-endian 0x3FFFFFF8, which is 1 GiB less the eight bytes of
             // the RIFF name and size. It matches the file's real length, and the hole then reads
             // as about 134 million empty chunks.
             text.replace(4, 4, std::string("\xF8\xFF\xFF\x3F", 4));
             writeSparse(d / "Kick.wav", text, gib);
         },
         "Not a WAV: Kick.wav"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh folder for each case keeps one case's files out of the next scan.
        TempDir dir;
        c.build(dir.path());
        const std::string result = outcome(dir.path());
        EXPECT_EQ(result, c.expected);
    }
}

TEST(Hostile, aFifoSwappedInForAWaveIsRefusedWithoutBlocking) {
    TempDir dir;
    makeFifo(dir / "Kick.wav");
    WavCatalogue catalogue({});
    try {
        // Calling the catalogue directly skips the folder listing, as if the file had changed
        // after it was listed.
        catalogue.wave(dir / "Kick.wav");
        ADD_FAILURE() << "a FIFO was read";
    } catch (const fs::filesystem_error& error) {
        EXPECT_NE(std::string(error.what()).find("Cannot read file"), std::string::npos) << error.what();
        EXPECT_EQ(error.code(), std::errc::invalid_argument);
    }
}

TEST(Hostile, theChunkWalkCanBeCancelled) {
    TempDir dir;
    writeBytes(dir / "Kick.wav", emptyChunksWav(1000));
    int calls = 0;
    // Only the second query answers true, so the reader must ask more than once and act on that
    // single answer.
    WavCatalogue catalogue([&] { return ++calls == 2; });
    EXPECT_FAILURE(catalogue.wave(dir / "Kick.wav"), "Cancelled.");
}

TEST(Hostile, xtdBodiesTooDeepOrTooWideAreNoDrumTrack) {
    const auto xtdOutcome = [](const std::string& body) {
        TempDir dir;
        writeBytes(dir / "Kit.xtd", compress("SerialisableTrackData\n" + body));
        return outcome(dir.path());
    };
    std::string wide = "{\"a\":[";
    for (int i = 0; i < 1000000; ++i) wide += "{},";
    // The closing text makes this valid JSON with 1,000,001 empty objects, so the refusal is not
    // about syntax.
    EXPECT_EQ(xtdOutcome(wide + "{}]}"), "Unknown XTD drum structure.");
    // 128 levels reach the parser, which finds the text cut short; 129 are refused before parsing.
    EXPECT_NE(xtdOutcome("{\"a\":" + std::string(127, '[') + "}"), "Unknown XTD drum structure.");
    // The outer object is level one, so 128 brackets make 129 levels.
    EXPECT_EQ(xtdOutcome("{\"a\":" + std::string(128, '[') + "}"), "Unknown XTD drum structure.");
}

TEST(Hostile, aNulInASampleNameKeepsTheWholeReason) {
    nlohmann::json notes = nlohmann::json::object();
    // Gives each of the 128 entries a different note: value0 is 36, value91 is 127 and value92
    // wraps to 0.
    for (int i = 0; i < 128; ++i) notes["value" + std::to_string(i)] = (i + 36) % 128;
    // The explicit length keeps the NUL; without it the string would end at "Ki".
    const std::string name("Ki\0ck", 5);
    const nlohmann::json layers = nlohmann::json::array({{{"sampleName", name}}});
    const nlohmann::json instruments = nlohmann::json::array({{{"layersv", layers}}});
    const nlohmann::json document = {
        {"data", {{"program", {{"drum", {{"instruments", instruments}}}, {"padNoteMap", {{"noteForPad", notes}}}}}}}};
    TempDir dir;
    writeBytes(dir / "Kit.xtd", compress("SerialisableTrackData\n" + document.dump()));
    const Expansion expansion = scan(dir.path());
    ASSERT_EQ(expansion.programs.at(0).missing.size(), 1u);
    // Comparing std::string values covers the full length, so a reason cut at the NUL would fail.
    EXPECT_EQ(expansion.programs[0].missing[0].reason, "Missing WAV: " + name);
}

}  // namespace
}  // namespace quorvane
