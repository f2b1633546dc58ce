#include "reading/Xtd.h"

#include "core/Failure.h"
#include "core/Labels.h"
#include "reading/Gunzip.h"
#include "reading/Pads.h"
#include "reading/Unicode.h"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <memory>
#include <optional>
#include <string_view>

namespace quorvane::programs {

namespace fs = std::filesystem;

namespace {

using Json = nlohmann::json;

// Decompressed XTD content is produced into one buffer of this size; compressed files must be smaller.
constexpr std::size_t maxPayload = maxXtdBytes;

// A body nested deeper than this, or holding more strings, containers and values than this, is
// refused as not being a drum track: a few kilobytes of gzip inflate to millions of brackets, and
// every value costs tens of bytes in the parsed tree. Drum tracks nest about ten levels and hold a few tens of
// thousands of values.
constexpr int maxJsonDepth = 128;
constexpr std::size_t maxJsonItems = 1000000;

const Json& emptyObject() {
    static const Json empty = Json::object();
    return empty;
}

// A JSON number, or true and false as 1 and 0; none for any other value.
std::optional<double> numeric(const Json& value) {
    if (value.is_boolean()) return value.get<bool>() ? 1.0 : 0.0;
    if (value.is_number()) return value.get<double>();
    return std::nullopt;
}

// The value of `key` as a finite number below 1e10 in magnitude, or `fallback` when absent.
// Throws Failure("Invalid XTD {key}.").
double num(const Json& object, const std::string& key, double fallback) {
    const auto found = object.find(key);
    if (found == object.end()) return fallback;
    const auto value = numeric(*found);
    require(value && std::isfinite(*value) && std::fabs(*value) < 1e10, "Invalid XTD " + key + ".");
    return *value;
}

// num() that must also be whole. Throws Failure("Non-integer {key}.").
std::int64_t whole(const Json& object, const std::string& key, std::int64_t fallback) {
    const double value = num(object, key, static_cast<double>(fallback));
    require(value == std::round(value), "Non-integer " + key + ".");
    return static_cast<std::int64_t>(value);
}

// The object under `key`, or an empty object when it is absent or not an object.
const Json& objectAt(const Json& object, const std::string& key) {
    const auto found = object.find(key);
    return found != object.end() && found->is_object() ? *found : emptyObject();
}

// The object under `key` of `object`, or nullptr when either is missing or not an object.
const Json* member(const Json* object, const std::string& key) {
    if (object == nullptr || !object->is_object()) return nullptr;
    const auto found = object->find(key);
    return found != object->end() && found->is_object() ? &*found : nullptr;
}

bool isTrue(const Json& object, const std::string& key) {
    const auto found = object.find(key);
    return found != object.end() && found->is_boolean() && found->get<bool>();
}

std::string text(const Json& object, const std::string& key) {
    const auto found = object.find(key);
    return found != object.end() && found->is_string() ? found->get<std::string>() : std::string();
}

// Semitones plus cents; coarse is read before fine, so its message wins when both are invalid.
double tuning(const Json& object) {
    const double coarse = num(object, "coarseTune", 0);
    return coarse + num(object, "fineTune", 0) / 100.0;
}

// Refuses a JSON text nested deeper than maxJsonDepth or with more than maxJsonItems strings,
// containers and separators, in one pass over its bytes before it is parsed. Malformed text is
// left to the parser.
void requireBounded(std::string_view body) {
    int depth = 0;
    std::size_t items = 0;
    bool inString = false, escaped = false;
    for (const char c : body) {
        if (inString) {
            if (escaped) {
                escaped = false;
            } else if (c == '\\') {
                escaped = true;
            } else if (c == '"') {
                inString = false;
            }
            continue;
        }
        if (c == '{' || c == '[') ++depth;
        if (c == '}' || c == ']') --depth;
        if (c == '"') inString = true;
        if (c == '{' || c == '[' || c == '"' || c == ',') ++items;
        require(depth <= maxJsonDepth && items <= maxJsonItems, "Unknown XTD drum structure.");
    }
}

// The JSON reader's description as a sentence: without the reader's tag ("[json.exception…] ") and
// without what follows "; last read: ", which quotes bytes of the file (any binary).
std::string jsonMessage(std::string_view text) {
    if (text.starts_with('[')) text.remove_prefix(std::min(text.find("] ") + 2, text.size()));
    text = text.substr(0, text.find("; last read: "));
    return "Cannot read the program\u2019s JSON: " + std::string(text) + ".";
}

// The decompressed content of an XTD file.
struct Payload {
    std::unique_ptr<std::uint8_t[]> bytes;
    std::size_t size = 0;
};

// The size the payload announces: the length a gzip file stores in its last four bytes (that of
// its last member, modulo 2^32), believed only where deflate could have produced it from `bytes`
// (at most 1,032 bytes out per byte in). Otherwise, and for small files, a guess that fits most.
std::size_t expectedPayload(std::span<const std::uint8_t> bytes) {
    constexpr std::size_t least = 64 << 10;
    std::size_t stated = 0;
    if (bytes.size() >= 18) {
        const std::uint8_t* end = bytes.data() + bytes.size();
        stated =
            std::size_t{end[-4]} | std::size_t{end[-3]} << 8 | std::size_t{end[-2]} << 16 | std::size_t{end[-1]} << 24;
    }
    const std::size_t possible = bytes.size() * 1032;
    const std::size_t guess = stated > 0 && stated <= possible ? stated : std::min(possible, 4 * bytes.size());
    return std::clamp(guess, std::max<std::size_t>(std::min(least, possible), 1), maxPayload);
}

// Inflates the file into a buffer sized to its payload. A buffer that fills up before the data
// ends is replaced by one twice as large, up to the 32 MiB the payload may take, and the file is
// inflated again: the result is the same as with one buffer of the largest size, while a small
// program never costs more than twice its own size. Throws Failure.
Payload inflated(std::span<const std::uint8_t> bytes) {
    for (std::size_t capacity = expectedPayload(bytes);; capacity = std::min(2 * capacity, maxPayload)) {
        // Left uninitialised: inflating writes every byte that is read afterwards.
        Payload payload{std::make_unique_for_overwrite<std::uint8_t[]>(capacity), 0};
        const int result = expansion_gunzip(bytes.data(), bytes.size(), payload.bytes.get(), capacity, &payload.size);
        if (result == 0) return payload;
        require(payload.size == capacity && capacity < maxPayload, "Cannot decompress XTD, or XTD exceeds 32 MB.");
    }
}

// The drum program's JSON from the decompressed payload: a UTF-8 header naming the data type,
// then one JSON object from the first "{" on.
Json parsePayload(std::span<const std::uint8_t> payload) {
    const std::string_view content(reinterpret_cast<const char*>(payload.data()), payload.size());
    const auto brace = content.find('{');
    const std::string_view header = content.substr(0, brace == std::string_view::npos ? 0 : brace);
    require(brace != std::string_view::npos && unicode::isUTF8(header) &&
                header.find("SerialisableTrackData") != std::string_view::npos,
            "Unknown XTD drum structure.");
    const std::string_view body = content.substr(brace);
    requireBounded(body);
    try {
        return Json::parse(body.begin(), body.end());
    } catch (const Json::exception& error) {
        // Malformed text, and also well-formed text the reader cannot hold, such as a number
        // beyond the range of a double ("number overflow parsing '8e594'").
        throw Failure(jsonMessage(error.what()));
    }
}

// The single active layer of an instrument, or nullptr. Several fail the program.
const Json* activeLayer(const Json& instrument) {
    const auto layers = instrument.find("layersv");
    if (layers == instrument.end() || !layers->is_array()) return nullptr;
    for (const Json& layer : *layers) {
        if (!layer.is_object()) return nullptr;
    }
    const Json* active = nullptr;
    for (const Json& layer : *layers) {
        const auto enabled = layer.find("active");
        if (enabled != layer.end() && enabled->is_boolean() && !enabled->get<bool>()) continue;
        if (text(layer, "sampleName").empty()) continue;
        require(active == nullptr, "Multiple active layers are not supported.");
        active = &layer;
    }
    return active;
}

// Only plain forward playback of the whole slice converts.
void requirePlainPlayback(const Json& layer) {
    for (const std::string key :
         {"direction", "offset", "playbackOffset", "sliceIncrement", "mute", "oscillatorMode"}) {
        const auto found = layer.find(key);
        if (found == layer.end()) continue;
        const auto value = numeric(*found);
        require(value && std::isfinite(*value) && std::fabs(*value) < 1e10, "Invalid XTD " + key + ".");
        require(*value == 0, "Unsupported XTD " + key + ".");
    }
    const std::int64_t slices = whole(layer, "sliceIndex", 129);
    require(slices == 128 || slices == 129, "Unsupported slice map.");
}

// Adds "{label}: {key} omitted." when the target object under `key` holds a non-zero entry.
void noteTargets(const Json& instrument, const std::string& key, const std::string& padLabel,
                 std::vector<std::string>& warnings) {
    const auto targets = instrument.find(key);
    if (targets == instrument.end() || !targets->is_object()) return;
    for (const auto& [entry, value] : targets->items()) {
        const auto number = numeric(value);
        require(number && std::isfinite(*number) && std::fabs(*number) < 1e10, "Invalid XTD " + entry + ".");
        if (*number != 0) {
            warnings.push_back(fmt::format("{}: {} omitted.", padLabel, key));
            return;
        }
    }
}

}  // namespace

void requireXtdSize(std::uint64_t bytes) { require(bytes < maxXtdBytes, "XTD is too large."); }

void xtd(std::span<const std::uint8_t> bytes, Program& program, const fs::path& root, Samples& samples) {
    requireXtdSize(bytes.size());
    const Payload payload = inflated(bytes);
    const Json top = parsePayload({payload.bytes.get(), payload.size});

    const Json* data = member(&top, "data");
    const Json* drumProgram = member(data, "program");
    const Json* drum = member(drumProgram, "drum");
    const Json* instruments = nullptr;
    if (drum != nullptr) {
        const auto found = drum->find("instruments");
        if (found != drum->end() && found->is_array() &&
            std::all_of(found->begin(), found->end(), [](const Json& x) { return x.is_object(); })) {
            instruments = &*found;
        }
    }
    require(instruments != nullptr, "Unknown XTD drum structure.");

    require(whole(*drumProgram, "type", 0) == 0 && num(*drumProgram, "transpose", 0) == 0 &&
                num(*data, "transposition", 0) == 0,
            "Unsupported XTD type/transpose.");
    if (const auto name = drumProgram->find("name"); name != drumProgram->end() && name->is_string())
        program.name = name->get<std::string>();

    // Pad k must play note (k + 36) mod 128, the default map; a missing entry reads as -1.
    const Json& notes = objectAt(objectAt(*drumProgram, "padNoteMap"), "noteForPad");
    for (int pad = 0; pad < 128; ++pad) {
        require(whole(notes, "value" + std::to_string(pad), -1) == (pad + 36) % 128,
                "Custom XTD pad map is not supported.");
    }

    const fs::path near = program.url.parent_path() / (program.url.stem().string() + "_[TrackData]");
    std::int64_t index = 0;
    for (const Json& instrument : *instruments) {
        const std::int64_t pad = ++index;
        const Json* layer = activeLayer(instrument);
        if (layer == nullptr) continue;
        requirePlainPlayback(*layer);
        const Json& slice = objectAt(*layer, "sliceInfo");
        require(whole(slice, "LoopMode", 0) == 0 && !isTrue(*layer, "loop") && whole(*layer, "loopMode", 0) == 0,
                "XTD loop mode is not supported yet.");

        const std::string name = text(*layer, "sampleName");
        Wave wave;
        try {
            wave = samples.sample(name, text(*layer, "sampleFile"), near, root);
        } catch (const std::exception& error) {
            samples.check();
            program.missing.push_back({.pad = static_cast<int>(pad), .name = name, .reason = messageOf(error)});
            continue;
        }

        const std::int64_t start = whole(slice, "Start", 0);
        const std::int64_t last = whole(slice, "End", 0);
        const double drumTune = tuning(*drum);
        const double instrumentTune = tuning(instrument);
        const double semitones = tuning(*layer) + (instrumentTune + drumTune);
        const auto monophonic = instrument.find("monophonic");
        const bool mono = monophonic != instrument.end() && monophonic->is_boolean() && monophonic->get<bool>();
        const std::int64_t group = whole(instrument, "whichMuteGroup", 0);

        pads::requireUnique(program.sounds, pad);
        const std::int64_t frames = wave.sourceFrames;
        const std::int64_t end = last != 0 ? std::min(last + 1, frames) : frames;
        require(start >= 0 && start < end && last <= frames, "Invalid sample range.");
        pads::requireTuning(semitones);
        const int muteGroup = pads::requireGroup(group);

        const Sound& added = program.sounds.emplace_back(pads::sound({.pad = static_cast<int>(pad),
                                                                      .name = name,
                                                                      .wave = wave,
                                                                      .first = start,
                                                                      .end = end,
                                                                      .loopStart = start,
                                                                      .semitones = semitones,
                                                                      .mono = mono,
                                                                      .group = muteGroup},
                                                                     program.code));
        pads::addSourceWarnings(program.warnings, added);
        const std::string padLabel = label(added.pad);
        if (isTrue(instrument, "warpEnable")) program.warnings.push_back(padLabel + ": warp omitted.");
        if (whole(instrument, "triggerMode", 0) != 0)
            program.warnings.push_back(padLabel + ": trigger mode changed to one-shot.");
        noteTargets(instrument, "muteTargets", padLabel, program.warnings);
        noteTargets(instrument, "simultPlayTargets", padLabel, program.warnings);
    }
}

}  // namespace quorvane::programs
