// Writes the seed corpus of every fuzz target into <folder>/<target>/, built from valid inputs of
// each reader so that replaying them reaches past the first checks.

#include "Fuzz.h"

#include "disk/Fat.h"
#include "disk/VerifyHfe.h"
#include "reading/WavCatalogue.h"
#include "reading/Xpm.h"
#include "reading/Xtd.h"
#include "support/Wav.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <iostream>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace {

namespace fs = std::filesystem;
using namespace quorvane;
using fuzz::bytesOf;
using Seeds = std::vector<std::pair<std::string, Bytes>>;
using Json = nlohmann::json;

Bytes join(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Both arguments are pasted in unescaped, so they must already be well-formed XML. programExtra
// lands beside the instruments, at program level.
std::string xpm(const std::string& instruments, const std::string& programExtra = "") {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<MPCVObject><Program type=\"Drum\">" + programExtra +
           "<Instruments>" + instruments + "</Instruments></Program></MPCVObject>\n";
}

// layerExtra goes inside the layer and extra on the instrument around it, so a seed can set the
// same kind of value at either level, as tuned.xpm does with its tuning.
std::string instrument(const std::string& number, const std::string& sample, const std::string& layerExtra = "",
                       const std::string& extra = "") {
    return "<Instrument number=\"" + number + "\">" + extra + "<Layers><Layer><Active>True</Active><SampleName>" +
           sample + "</SampleName>" + layerExtra + "</Layer></Layers></Instrument>";
}

// The windows-1252 bytes 0x80 and 0x9F would be malformed as UTF-8. The UTF-16 seed starts with
// the little-endian byte order mark FF FE, and each ASCII character is followed by a zero byte.
Seeds xmlSeeds() {
    return {
        {"program.xml", bytesOf(xpm(instrument("1", "Kick", "<TuneCoarse> -3 </TuneCoarse><TuneFine>0.5</TuneFine>")))},
        {"windows-1252.xml",
         bytesOf("<?xml version=\"1.0\" encoding=\"windows-1252\"?><a><b>\x80\x9f</b><c>1e3</c></a>")},
        {"utf-16.xml", Bytes{0xFF, 0xFE, '<', 0, 'a', 0, '>', 0, '1', 0, '<', 0, '/', 0, 'a', 0, '>', 0}},
        {"spaces.xml", bytesOf("<a><n>\u00a0\u2028 12 \u3000</n><y> TRUE </y><e/></a>")},
    };
}

// Data sizes are whole frames: 60 bytes of stereo 24-bit audio are 10 frames of 6 bytes. The float
// seed goes beyond full scale with -1.5, and the LIST chunk has an odd length, for which RIFF
// requires a pad byte.
Seeds waveSeeds() {
    return {
        {"mono16.wav", test::wavBytes({.data = Bytes(40, 3)})},
        {"stereo24.wav", test::wavBytes({.channels = 2, .sampleRate = 96000, .bits = 24, .data = Bytes(60, 9)})},
        {"float.wav", test::wavBytes({.formatTag = 3, .bits = 32, .data = test::float32({0.5f, -1.5f, 0.0f})})},
        {"chunks.wav",
         test::wavBytes({.data = Bytes(8, 1),
                         .chunksBefore = {test::chunk("LIST", Bytes(3, 'x')), test::chunk("fact", Bytes(4, 0))}})},
    };
}

// Sample names refer to the files of fuzz::expansion(), and the slice from 10 to 900 fits the 1000
// frames of Kick. "Gone" has no file there, so missing.xpm also needs its Tom pad to pass
// requireSounds.
Seeds xpmSeeds() {
    return {
        {"two-pads.xpm",
         bytesOf(xpm(instrument("1", "Kick") + instrument("2", "Snare", "<SampleFile>Samples\\Snare.wav</SampleFile>"),
                     "<ProgramName>Two</ProgramName>"))},
        {"slices.xpm", bytesOf(xpm(instrument("3", "Kick",
                                              "<SliceStart>10</SliceStart><SliceEnd>900</SliceEnd><SliceLoop>1</"
                                              "SliceLoop><SliceLoopStart>20</SliceLoopStart>",
                                              "<Mono>True</Mono><MuteGroup>2</MuteGroup>")))},
        {"tuned.xpm", bytesOf(xpm(instrument("4", "Snare", "<TuneCoarse>-2</TuneCoarse><Pitch>1.5</Pitch>",
                                             "<TuneFine>25</TuneFine>"),
                                  "<TuneCoarse>1</TuneCoarse>"))},
        {"missing.xpm", bytesOf(xpm(instrument("64", "Gone") + instrument("5", "Tom")))},
    };
}

Json xtdLayer(const std::string& name, const Json& extra = Json::object()) {
    Json layer = {{"sampleName", name}, {"active", true}};
    // Keys in extra replace those set above, so a caller can also override "active".
    layer.update(extra);
    return layer;
}

// A track document with the default pad map around the given instruments.
std::string xtdPayload(const Json& instruments) {
    std::string notes;
    // The remainder keeps notes within 0 to 127: value0 gives 36, value91 gives 127 and value92
    // wraps to 0.
    for (int i = 0; i < 128; ++i)
        notes += (i > 0 ? ",\"value" : "\"value") + std::to_string(i) + "\":" + std::to_string((i + 36) % 128);
    // A line of plain text precedes the JSON, so the payload as a whole is not a JSON document.
    return "SerialisableTrackData\n{\"data\":{\"transposition\":0,\"program\":{\"type\":0,\"name\":\"Track Kit\","
           "\"padNoteMap\":{\"noteForPad\":{" +
           notes + "}},\"drum\":{\"coarseTune\":0,\"instruments\":" + instruments.dump() + "}}}}";
}

Seeds xtdSeeds() {
    // The empty object holds the second place in the array, which keeps Tom third and Snare
    // fourth. Json::array is spelled out because nlohmann's library may turn a plain brace list
    // into an object.
    const std::string pads = xtdPayload(Json::array({
        {{"layersv", Json::array({xtdLayer("Kick", {{"sliceInfo", {{"Start", 10}, {"End", 500}}}})})},
         {"monophonic", true},
         {"whichMuteGroup", 3}},
        Json::object(),
        {{"layersv", Json::array({xtdLayer("Tom", {{"coarseTune", 2}, {"fineTune", -20}})})}, {"warpEnable", true}},
        {{"layersv", Json::array({xtdLayer("Snare", {{"sampleFile", "..\\Samples\\Snare.wav"}})})},
         {"muteTargets", {{"value0", 1}}}},
    }));
    // An even first byte: the target compresses the rest; an odd one: the rest is the file itself.
    return {
        {"pads.json", join(Bytes{0}, bytesOf(pads))},
        {"pads.xtd", join(Bytes{1}, fuzz::gzip(bytesOf(pads)))},
        {"two-members.xtd",
         join(join(Bytes{1}, fuzz::gzip(bytesOf(pads.substr(0, 40)))), fuzz::gzip(bytesOf(pads.substr(40))))},
    };
}

// The first byte times 256 is the target's output capacity: 1 leaves room for both members, 19 + 5
// bytes, while 0 leaves none.
Seeds gunzipSeeds() {
    const Bytes hello = fuzz::gzip(bytesOf("hello, hello, hello"));
    return {
        {"one-member", join(Bytes{1}, hello)},
        {"two-members", join(join(Bytes{1}, hello), fuzz::gzip(bytesOf("world")))},
        {"no-room", join(Bytes{0}, hello)},
    };
}

// Sets FAT12 entry `cluster` of the table at `fat` to `value`.
void setEntry(Bytes& image, std::size_t fat, std::size_t cluster, std::uint32_t value) {
    // Two 12-bit entries share three bytes. Cluster 2 starts at byte 3 and cluster 3 at byte 4, so
    // byte 4 holds half a byte of each and the masks below keep the neighbour's half. value must
    // not exceed 0xFFF.
    const std::size_t at = fat + cluster * 3 / 2;
    if (cluster % 2 == 0) {
        image[at] = static_cast<std::uint8_t>(value);
        image[at + 1] = static_cast<std::uint8_t>((image[at + 1] & 0xF0) | (value >> 8));
    } else {
        image[at] = static_cast<std::uint8_t>((image[at] & 0x0F) | ((value & 0x0F) << 4));
        image[at + 1] = static_cast<std::uint8_t>(value >> 4);
    }
}

// A volume far smaller than a floppy, so that mutations stay cheap: 512-byte sectors and clusters,
// one reserved sector, two one-sector FATs, 16 root entries and five data clusters holding
// KIT.PGM (clusters 2–3), KICK.SND (4–6) and an empty EMPTY.SND.
Bytes smallVolume() {
    constexpr std::size_t sector = 512;
    // Sector 0 is the boot sector, 1 and 2 are the FATs, 3 is the root directory (16 entries of 32
    // bytes) and 4 to 8 are clusters 2 to 6.
    Bytes image(9 * sector, 0);
    put(image, sector, 11, 2);
    image[13] = 1;
    put(image, 1, 14, 2);
    image[16] = 2;
    put(image, 16, 17, 2);
    put(image, 9, 19, 2);
    image[21] = 0xF0;
    put(image, 1, 22, 2);
    struct File {
        // Padded with spaces to 8 characters, and the extension to 3, because the directory loop
        // copies exactly that many.
        const char* name;
        const char* extension;
        std::size_t size;
        std::size_t first;
        std::size_t clusters;
    };
    const File files[] = {
        {"KIT     ", "PGM", 700, 2, 2}, {"KICK    ", "SND", 1500, 4, 3}, {"EMPTY   ", "SND", 0, 0, 0}};
    for (const std::size_t fat : {sector, 2 * sector}) {
        // Entries 0 and 1 stand for no cluster; the low byte of entry 0 repeats the media byte
        // 0xF0 of the boot sector.
        setEntry(image, fat, 0, 0xFF0);
        setEntry(image, fat, 1, 0xFFF);
        for (const File& file : files) {
            for (std::size_t i = 0; i < file.clusters; ++i) {
                // Each entry names the next cluster and the last holds the end mark: for KICK.SND,
                // 4 gives 5, 5 gives 6 and 6 gives 0xFFF.
                setEntry(image, fat, file.first + i,
                         i + 1 == file.clusters ? 0xFFF : static_cast<std::uint32_t>(file.first + i + 1));
            }
        }
    }
    std::size_t entry = 3 * sector;
    for (const File& file : files) {
        std::copy_n(file.name, 8, image.begin() + static_cast<std::ptrdiff_t>(entry));
        std::copy_n(file.extension, 3, image.begin() + static_cast<std::ptrdiff_t>(entry + 8));
        image[entry + 11] = 0x20;
        put(image, static_cast<std::int64_t>(file.first), entry + 26, 2);
        put(image, static_cast<std::int64_t>(file.size), entry + 28, 4);
        // Cluster 2 is the first in the data area, so KICK.SND starts at 4 * 512 + 2 * 512 = 3072.
        // The clusters of a file are consecutive, so one run of bytes fills them. For the empty
        // file first - 2 would wrap around, but the loop does not run.
        for (std::size_t i = 0; i < file.size; ++i)
            image[4 * sector + (file.first - 2) * sector + i] = static_cast<std::uint8_t>(i);
        entry += 32;
    }
    // The seed must read back, or the target never gets past the boot sector.
    const auto extracted = Disk::extract(image);
    if (extracted.size() != 3 || extracted.at("KICK.SND").size() != 1500)
        throw std::runtime_error("small volume does not read back");
    return image;
}

Seeds fatSeeds() {
    const Disk::VolumeFile files[] = {{"KIT.PGM", Bytes(700, 5)}, {"KICK.SND", Bytes(1500, 6)}, {"EMPTY.SND", {}}};
    return {{"small.img", smallVolume()}, {"floppy.img", Disk::fat(files, false)}};
}

Seeds hfeSeeds() {
    // Must be built from the same raw bytes that the target verifies against.
    Bytes file = fuzz::hfeOf(fuzz::hfeRaw(), 1);
    // The seed must read back, or the target never gets past the first sector.
    Disk::verifyHFE(file, fuzz::hfeRaw(), [] { return false; });
    return {{"cylinder.hfe", std::move(file)}};
}

// Reads a program seed as the target does and fails unless it converts at least one pad.
void requireSounds(const Seeds& seeds, bool xtd) {
    for (const auto& [name, bytes] : seeds) {
        const fs::path& root = fuzz::expansion();
        Program program{.url = root / (xtd ? "Kit.xtd" : "Kit.xpm"), .code = "P0000001"};
        WavCatalogue catalogue = fuzz::indexedCatalogue();
        if (xtd) {
            // The first byte is read as in the XTD target, so a change of that rule has to be made
            // in both places.
            programs::xtd(
                bytes[0] % 2 == 0 ? fuzz::gzip(std::span(bytes).subspan(1)) : Bytes(bytes.begin() + 1, bytes.end()),
                program, root, catalogue);
        } else {
            programs::xpm(bytes, program, root, catalogue);
        }
        if (program.sounds.empty()) {
            throw std::runtime_error("seed " + name + " converts no pad" +
                                     (program.missing.empty() ? "" : ": " + program.missing[0].reason));
        }
    }
}

int run(int argc, char** argv) {
    if (argc != 2) {
        std::cerr << "usage: quorvane_fuzz_seeds FOLDER\n";
        return 2;
    }
    const std::pair<std::string, Seeds> corpora[] = {
        {"xml_reader", xmlSeeds()}, {"wave", waveSeeds()},       {"xpm", xpmSeeds()},        {"xtd", xtdSeeds()},
        {"gunzip", gunzipSeeds()},  {"fat_extract", fatSeeds()}, {"verify_hfe", hfeSeeds()},
    };
    // The indices follow the order of corpora above: 2 is xpm and 3 is xtd. Checking comes before
    // the loop, so a seed that converts nothing stops the run before any corpus file is written.
    requireSounds(corpora[2].second, false);
    requireSounds(corpora[3].second, true);
    for (const auto& [target, seeds] : corpora) {
        // Seeds of the same name are replaced; other files already in the target's folder stay.
        for (const auto& [name, bytes] : seeds) fuzz::overwrite(fs::path(argv[1]) / target / name, bytes);
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    // An exception that left main would end the process without running static destructors, and
    // the scratch folder would remain. Caught here, it becomes exit code 1, distinct from 2 for
    // wrong usage.
    try {
        return run(argc, argv);
    } catch (const std::exception& e) {
        std::cerr << "quorvane_fuzz_seeds: " << e.what() << "\n";
        return 1;
    }
}
