/*
 * Checks the path from a gzip-packed XTD file to a converted program, beginning with the
 * decompressor alone. The JSON helpers build a track that converts as it stands, and each table
 * row then changes one part of it, either in the pads or through an edit of the whole document.
 * That document is given a header line, compressed, written as Kit.xtd and scanned, and the
 * outcome is compared with the row. The last test works on the raw payload instead: size limits,
 * joined gzip members, broken headers and JSON that cannot be parsed.
 */
#include "reading/Gunzip.h"
#include "reading/WavCatalogue.h"
#include "reading/Xtd.h"
#include "support/Kit.h"
#include "support/Support.h"

#include <gtest/gtest.h>
#include <zlib.h>
#include <nlohmann/json.hpp>

#include <functional>

namespace quorvane {
namespace {

namespace fs = std::filesystem;
using namespace test::kit;
using test::TempDir;
using test::writeFile;
using Json = nlohmann::json;

// 0x2000000 is 33554432, or 32 * 1024 * 1024. The unpacked payload may be exactly this long, while
// the compressed file must stay below it.
constexpr std::size_t mebibytes32 = 0x2000000;

// Joins byte strings so that rows can append a second gzip member or stray bytes. The left side is
// taken by value, so appending leaves the caller's bytes unchanged.
Bytes operator+(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Returns whatever was unpacked even when the call fails, with the status in result. That lets a
// test look at partial output: "hello" with room for 4 bytes returns "hell" and -1.
std::string inflated(const Bytes& input, std::size_t capacity, int& result) {
    std::string out(capacity, '\0');
    std::size_t produced = 0;
    result =
        expansion_gunzip(input.data(), input.size(), reinterpret_cast<unsigned char*>(out.data()), capacity, &produced);
    // Cuts the buffer to the bytes reported. As produced starts at 0, a call that writes no count
    // gives an empty string.
    out.resize(produced);
    return out;
}

TEST(Gunzip, inflatesGzipMembersOnly) {
    int result = 0;
    // The capacity equals the text length, so a completely full buffer must still count as
    // success.
    EXPECT_EQ(inflated(compress("hello"), 5, result), "hello");
    EXPECT_EQ(result, 0);
    EXPECT_EQ(inflated(compress("hello"), 4, result), "hell");
    EXPECT_EQ(result, -1);
    // A gzip file may consist of several members, and their contents are joined in order.
    EXPECT_EQ(inflated(compress("hello ") + compress("world"), 64, result), "hello world");
    EXPECT_EQ(result, 0);
    // Bytes after the last member must form another member. Even four zero bytes of padding fail
    // the call.
    inflated(compress("hello") + Bytes{0, 0, 0, 0}, 64, result);
    EXPECT_EQ(result, -1);
    Bytes truncated = compress("hello");
    // Removes the last byte of the gzip trailer. All the text is still there, so this fails only
    // if the trailer is required to be complete.
    truncated.pop_back();
    inflated(truncated, 64, result);
    EXPECT_EQ(result, -1);
    // Window bits of 15 ask zlib for its own wrapper and -15 for raw deflate. Both hold the same
    // text, but neither has the gzip header.
    inflated(compress("hello", 15), 64, result);
    EXPECT_EQ(result, -1);
    inflated(compress("hello", -15), 64, result);
    EXPECT_EQ(result, -1);
    inflated({}, 64, result);
    EXPECT_EQ(result, -1);
    unsigned char byte = 0;
    std::size_t produced = 0;
    // Both lengths are 2^32, one more than a 32-bit counter can hold, and would be cut to 0 there.
    // The buffers are a single byte, so the call has to refuse the length before touching memory.
    EXPECT_EQ(expansion_gunzip(&byte, std::size_t{1} << 32, &byte, 1, &produced), -1);
    EXPECT_EQ(expansion_gunzip(&byte, 1, &byte, std::size_t{1} << 32, &produced), -1);
}

Json layer(const std::string& sampleName, const Json& extra = Json::object()) {
    Json result = {{"sampleName", sampleName}, {"active", true}};
    // Keys in extra replace the defaults, so passing active as false turns the layer off.
    result.update(extra);
    return result;
}

// Wraps a single layer as an instrument. Its own settings, such as fineTune or whichMuteGroup, go
// in extra and not in the layer.
Json pad(Json layerObject, const Json& extra = Json::object()) {
    Json result = {{"layersv", Json::array({std::move(layerObject)})}};
    result.update(extra);
    return result;
}

// A track whose default pad map and structure pass; `instruments` are its pads in order.
Json track(Json instruments) {
    Json notes = Json::object();
    // The default map starts at note 36 and wraps at 128: value0 is 36, value91 is 127, value92 is
    // 0 and value127 is 35. The reader accepts no other map, so one changed entry gives customMap.
    for (int i = 0; i < 128; ++i) notes["value" + std::to_string(i)] = (i + 36) % 128;
    return {{"data",
             {{"transposition", 0},
              {"program",
               {{"type", 0},
                {"name", "Track Kit"},
                {"padNoteMap", {{"noteForPad", notes}}},
                {"drum", {{"coarseTune", 0}, {"instruments", std::move(instruments)}}}}}}}};
}

// The JSON follows a header that must contain the type name. The line break is optional, since
// rows in the last test put the brace straight after the name.
std::string payload(const Json& document) { return "SerialisableTrackData\n" + document.dump(); }

const std::string typeOrTranspose = "Unsupported XTD type/transpose.";
const std::string customMap = "Custom XTD pad map is not supported.";
const std::string looping = "XTD loop mode is not supported yet.";
// Damaged data and a payload over the limit share this message, so a row expecting it does not
// tell which of the two occurred.
const std::string cannotDecompress = "Cannot decompress XTD, or XTD exceeds 32 MB.";
const std::string unknown = "Unknown XTD drum structure.";

TEST(Xtd, convertsPadsOrFailsTheProgram) {
    using Edit = std::function<void(Json&)>;
    struct Case {
        const char* name;
        Json instruments;
        // Changes parts of the document outside the instrument list, such as the type, the pad map
        // or the drum tuning.
        Edit edit;
        std::string error;
        Lines sounds;
        Lines warnings;
        Lines missing;
        // Rows that fail on type, transpose or drum structure expect Kit, the file's stem, because
        // those checks come before the name is taken. The pad map is checked after it, so those
        // rows keep Track Kit.
        std::string programName = "Track Kit";
    };
    // Rows without an edit need a callable that does nothing, as calling an empty std::function
    // throws.
    const Edit none = [](Json&) {};
    // The return type has to be a reference. Without it the lambda would return a copy, and the
    // edits would never reach the document.
    const auto program = [](Json& d) -> Json& { return d["data"]["program"]; };
    const auto kick = [](const Json& extra = Json::object()) { return Json::array({pad(layer("Kick", extra))}); };
    const auto slice = [](Json info) { return Json{{"sliceInfo", std::move(info)}}; };
    // Only the first and last of these five sound. The others have an empty layer list, no layer
    // list and an inactive layer, yet they still take up positions, so the last one is pad 5.
    Json skipped = Json::array({pad(layer("Kick")), Json{{"layersv", Json::array()}}, Json::object(),
                                pad(layer("Kick", {{"active", false}})), pad(layer("Kick"))});
    Json sixtyFive = Json::array();
    // Sixty-four empty instruments push the next one to position 65, beyond the last valid pad.
    // There a sample that is found gives badPad, while an absent one is only listed as missing.
    for (int i = 0; i < 64; ++i) sixtyFive.push_back(Json::object());
    Json sixtyFiveFound = sixtyFive, sixtyFiveMissing = sixtyFive;
    sixtyFiveFound.push_back(pad(layer("Kick")));
    sixtyFiveMissing.push_back(pad(layer("Gone")));
    // The expected line for Kick with default settings, reused by rows whose extra fields must not
    // change the sound.
    const std::string whole = "1 Kick 0..1000 loop 0 tune 0 mono 0 group 0 S0000101";

    // A slice end of 0 means the end of the sample, and other ends are inclusive as in XPM.
    // Tunings add up across levels: drum 5, instrument fine -50 and layer coarse 1 with fine 20
    // make 5.7 semitones, written as 57. In the pad map rows, 41 is the right note for value5, so
    // "41" and 41.5 fail for their type and not for their value. A bad target is found after the
    // sound is made, so that row expects both the error and the sound.
    const Case cases[] = {
        {"one pad", kick(), none, "", {whole}},
        {"slice end is inclusive",
         kick(slice({{"Start", 100}, {"End", 199}})),
         none,
         "",
         {"1 Kick 100..200 loop 100 tune 0 mono 0 group 0 S0000101"}},
        {"slice end at the length", kick(slice({{"End", 1000}})), none, "", {whole}},
        {"slice end past the length", kick(slice({{"End", 1001}})), none, badRange},
        {"slice end 0 is the end", kick(slice({{"Start", 0}, {"End", 0}})), none, "", {whole}},
        {"negative start", kick(slice({{"Start", -1}})), none, badRange},
        {"pads by position", skipped, none, "", {whole, "5 Kick 0..1000 loop 0 tune 0 mono 0 group 0 S0000105"}},
        {"65th instrument with a sample", sixtyFiveFound, none, badPad},
        {"65th instrument without a sample", sixtyFiveMissing, none, noSounds, {}, {}, {"65 Gone: Missing WAV: Gone"}},
        {"track folder is preferred",
         Json::array({pad(layer("Tom"))}),
         none,
         "",
         {"1 Tom 0..300 loop 0 tune 0 mono 0 group 0 S0000101"}},
        {"stored path",
         Json::array({pad(layer("Tom", {{"sampleFile", "..\\Other\\Tom.wav"}}))}),
         none,
         "",
         {"1 Tom 0..400 loop 0 tune 0 mono 0 group 0 S0000101"}},
        {"type 1", kick(), [&](Json& d) { program(d)["type"] = 1; }, typeOrTranspose, {}, {}, {}, "Kit"},
        {"type 0.5", kick(), [&](Json& d) { program(d)["type"] = 0.5; }, "Non-integer type.", {}, {}, {}, "Kit"},
        {"type as text", kick(), [&](Json& d) { program(d)["type"] = "0"; }, "Invalid XTD type.", {}, {}, {}, "Kit"},
        {"transpose 0.5", kick(), [&](Json& d) { program(d)["transpose"] = 0.5; }, typeOrTranspose, {}, {}, {}, "Kit"},
        {"transposition -12",
         kick(),
         [](Json& d) { d["data"]["transposition"] = -12; },
         typeOrTranspose,
         {},
         {},
         {},
         "Kit"},
        {"false counts as 0", kick(), [&](Json& d) { program(d)["transpose"] = false; }, "", {whole}},
        {"pad map with one note moved", kick(), [&](Json& d) { program(d)["padNoteMap"]["noteForPad"]["value3"] = 40; },
         customMap},
        {"pad map without its last entry", kick(),
         [&](Json& d) { program(d)["padNoteMap"]["noteForPad"].erase("value127"); }, customMap},
        {"no pad map", kick(), [&](Json& d) { program(d).erase("padNoteMap"); }, customMap},
        {"pad map entry that is no number", kick(),
         [&](Json& d) { program(d)["padNoteMap"]["noteForPad"]["value5"] = "41"; }, "Invalid XTD value5."},
        {"pad map entry that is not whole", kick(),
         [&](Json& d) { program(d)["padNoteMap"]["noteForPad"]["value5"] = 41.5; }, "Non-integer value5."},
        {"empty name", kick(), [&](Json& d) { program(d)["name"] = ""; }, "", {whole}, {}, {}, ""},
        {"name that is no text", kick(), [&](Json& d) { program(d)["name"] = 5; }, "", {whole}, {}, {}, "Kit"},
        {"loop", kick({{"loop", true}}), none, looping},
        {"loop mode", kick({{"loopMode", 1}}), none, looping},
        {"slice loop mode", kick(slice({{"LoopMode", 2}})), none, looping},
        {"direction", kick({{"direction", 1}}), none, "Unsupported XTD direction."},
        {"oscillator mode", kick({{"oscillatorMode", 2}}), none, "Unsupported XTD oscillatorMode."},
        {"mute as text", kick({{"mute", "no"}}), none, "Invalid XTD mute."},
        {"plain playback written out",
         kick({{"direction", 0}, {"offset", 0}, {"playbackOffset", 0}, {"sliceIndex", 128}}),
         none,
         "",
         {whole}},
        {"slice map", kick({{"sliceIndex", 5}}), none, "Unsupported slice map."},
        {"multiple active layers", Json::array({Json{{"layersv", Json::array({layer("Kick"), layer("Kick")})}}}), none,
         "Multiple active layers are not supported."},
        {"layers that are not all objects", Json::array({Json{{"layersv", Json::array({layer("Kick"), 5})}}}), none,
         noSounds},
        {"tunings add up",
         Json::array({pad(layer("Kick", {{"coarseTune", 1}, {"fineTune", 20}}), {{"fineTune", -50}})}),
         [&](Json& d) { program(d)["drum"]["coarseTune"] = 5; },
         "",
         {"1 Kick 0..1000 loop 0 tune 57 mono 0 group 0 S0000101"}},
        {"tuning past an octave", kick({{"coarseTune", 12}}), [&](Json& d) { program(d)["drum"]["fineTune"] = 1; },
         badTune},
        {"coarse tuning is read before fine", kick({{"coarseTune", "c"}, {"fineTune", "f"}}), none,
         "Invalid XTD coarseTune."},
        {"drum tuning is read before the layer's", kick({{"coarseTune", "c"}}),
         [&](Json& d) { program(d)["drum"]["fineTune"] = "f"; }, "Invalid XTD fineTune."},
        {"mono voice and mute group",
         Json::array({pad(layer("Kick"), {{"monophonic", true}, {"whichMuteGroup", 4}})}),
         none,
         "",
         {"1 Kick 0..1000 loop 0 tune 0 mono 1 group 4 S0000101"}},
        {"mono only from a Boolean", Json::array({pad(layer("Kick"), {{"monophonic", 1}})}), none, "", {whole}},
        {"negative mute group", Json::array({pad(layer("Kick"), {{"whichMuteGroup", -1}})}), none,
         "Invalid mute group."},
        {"mute group not whole", Json::array({pad(layer("Kick"), {{"whichMuteGroup", 2.5}})}), none,
         "Non-integer whichMuteGroup."},
        {"warp, trigger mode and targets",
         Json::array({pad(layer("Kick"), {{"warpEnable", true},
                                          {"triggerMode", 2},
                                          {"muteTargets", {{"value0", 0}, {"value1", 3}}},
                                          {"simultPlayTargets", {{"value0", 0}}}})}),
         none,
         "",
         {whole},
         {"A01: warp omitted.", "A01: trigger mode changed to one-shot.", "A01: muteTargets omitted."}},
        {"simultaneous targets",
         Json::array({pad(layer("Kick"), {{"simultPlayTargets", {{"value0", 1}}}})}),
         none,
         "",
         {whole},
         {"A01: simultPlayTargets omitted."}},
        {"target that is no number",
         Json::array({pad(layer("Kick"), {{"muteTargets", {{"value0", "x"}}}})}),
         none,
         "Invalid XTD value0.",
         {whole}},
        {"48 kHz positions on the 44.1 kHz timeline",
         Json::array({pad(layer("Rate48", slice({{"Start", 24000}})))}),
         none,
         "",
         {"1 Rate48 22050..44100 loop 22050 tune 0 mono 0 group 0 S0000101"},
         {"A01 \u00B7 Rate48: resampled from 48000 Hz to 44100 Hz with anti-alias filtering; trim and loop positions "
          "scaled to "
          "preserve timing."}},
        {"instrument that is no object", Json::array({pad(layer("Kick")), 5}), none, unknown, {}, {}, {}, "Kit"},
        {"no drum", kick(), [&](Json& d) { program(d).erase("drum"); }, unknown, {}, {}, {}, "Kit"},
    };
    TempDir dir;
    writeBytes(dir / "Samples/Kick.wav", silentWav(1000));
    writeBytes(dir / "Samples/Rate48.wav", silentWav(48000, 48000));
    // The two Tom files differ in length so that the range shows which was used: 300 frames from
    // the track folder by default, 400 when the layer stores a path to Other.
    writeBytes(dir / "Kit_[TrackData]/Tom.wav", silentWav(300));
    writeBytes(dir / "Other/Tom.wav", silentWav(400));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new document is built for every row, so an edit cannot carry over into the next one.
        Json document = track(c.instruments);
        c.edit(document);
        fs::remove(dir / "Kit.xtd");
        // Packs the document as a single gzip member. Payloads split over several members are left
        // to the last test.
        writeBytes(dir / "Kit.xtd", compress(payload(document)));
        expectProgram(scan(dir.path()).programs.at(0), c.error, c.sounds, c.warnings, c.missing, c.programName);
    }
}

TEST(Xtd, refusesPayloadsItCannotRead) {
    const std::string good = payload(track(Json::array({pad(layer("Kick"))})));
    // One byte over the limit once unpacked, though the compressed file is small. The row thus
    // tests the unpacked size and not the file size.
    const std::string zeros(mebibytes32 + 1, '\0');
    // The good payload widened with blanks before its closing brace to `size` bytes.
    const auto widened = [&](std::size_t size) {
        // Blanks before a closing brace are valid JSON, so only the length changes. Dropping the
        // brace, adding size - good.size() blanks and putting it back gives exactly size bytes.
        // The size must not be below good.size(), or the subtraction wraps.
        return good.substr(0, good.size() - 1) + std::string(size - good.size(), ' ') + "}";
    };
    // Split so that the last member holds only the final brace. A gzip trailer gives the length of
    // its own member, here 1, so a buffer sized from the file's last bytes would be far too small
    // for 300000.
    const std::string wide = widened(300000);
    struct Case {
        const char* name;
        Bytes file;
        std::string error;
    };
    // An empty error marks a payload that must load. The deeply nested row is valid JSON with a
    // million open arrays, so reading it must not use up the stack before the missing program is
    // noticed.
    const Case cases[] = {
        {"two members", compress(good.substr(0, 10)) + compress(good.substr(10)), ""},
        {"garbage after a member", compress(good) + Bytes{'x'}, cannotDecompress},
        {"plain JSON", Bytes(good.begin(), good.end()), cannotDecompress},
        {"payload over 32 MiB", compress(zeros), cannotDecompress},
        {"payload of exactly 32 MiB", compress(widened(mebibytes32)), ""},
        {"last member far shorter than the payload", compress(wide.substr(0, wide.size() - 1)) + compress("}"), ""},
        {"empty file", Bytes{}, cannotDecompress},
        {"one byte", Bytes{0x1f}, cannotDecompress},
        {"header without the type name", compress("TrackData\n" + track(Json::array()).dump()), unknown},
        {"no brace", compress("SerialisableTrackData"), unknown},
        {"header that is not UTF-8", compress("SerialisableTrackData\xff" + track(Json::array()).dump()), unknown},
        {"top level that is no program", compress("SerialisableTrackData{\"data\": []}"), unknown},
        {"a number beyond a double's range", compress("SerialisableTrackData{\"data\": {\"x\": 8e594}}"),
         "Cannot read the program\u2019s JSON: number overflow parsing '8e594'."},
        {"deeply nested arrays",
         compress("SerialisableTrackData{\"x\": " + std::string(1000000, '[') + std::string(1000000, ']') + "}"),
         unknown},
    };
    TempDir dir;
    writeBytes(dir / "Kick.wav", silentWav(1000));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove(dir / "Kit.xtd");
        writeBytes(dir / "Kit.xtd", c.file);
        const Program p = scan(dir.path()).programs.at(0);
        // A program without an error compares as an empty string, which matches the rows that must
        // load.
        EXPECT_EQ(p.error.value_or(""), c.error);
    }
    {
        SCOPED_TRACE("malformed JSON gives the JSON reader's own description as a sentence");
        fs::remove(dir / "Kit.xtd");
        // Where a value should stand there is a control byte followed by one that is not valid
        // UTF-8. Both checks below on the message's content rely on these bytes.
        writeBytes(dir / "Kit.xtd", compress("SerialisableTrackData{\"data\": \x01\xFE; x"));
        const Program p = scan(dir.path()).programs.at(0);
        // Must stop the test when there is no error, because the next lines dereference it.
        ASSERT_TRUE(p.error);
        EXPECT_NE(p.error->find("parse error"), std::string::npos) << *p.error;
        // Neither the reader's tag nor the file's bytes it quotes reach the person.
        EXPECT_TRUE(p.error->starts_with("Cannot read the program\u2019s JSON: parse error at line 1, column "))
            << *p.error;
        EXPECT_TRUE(p.error->ends_with("."));
        // The JSON library puts a tag with this text in front of its messages, and it has to be
        // removed before the message is shown.
        EXPECT_EQ(p.error->find("json.exception"), std::string::npos) << *p.error;
        EXPECT_EQ(p.error->find('\xFE'), std::string::npos) << *p.error;
    }
    {
        SCOPED_TRACE("the compressed file must be under 32 MiB");
        // The converter is called directly here, with the bytes in memory, so no file of this size
        // is written.
        WavCatalogue catalogue({});
        Program p{.url = dir / "Big.xtd"};
        const Bytes big(mebibytes32, 0);
        // Exactly 32 MiB is already too large for the compressed file.
        EXPECT_FAILURE(programs::xtd(big, p, dir.path(), catalogue), "XTD is too large.");
        // One byte less passes the size check and fails later, since zeros are not a gzip stream.
        // The different message shows where the limit lies.
        EXPECT_FAILURE(programs::xtd(std::span(big).first(mebibytes32 - 1), p, dir.path(), catalogue),
                       cannotDecompress);
    }
}

}  // namespace
}  // namespace quorvane
