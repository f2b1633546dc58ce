/*
 * Derives the limits, labels and file sizes of an export from the chosen model and a few stored
 * settings. The model key is looked up in one table on each call, so nothing derived is cached and
 * a changed setting takes effect at once. Only an HFE export can leave the standard floppy
 * geometry. A program's size is its program file plus the stored size of each of its sounds.
 */
#include "core/Options.h"

#include "core/Failure.h"
#include "core/Labels.h"
#include "core/Layouts.h"

#include <fmt/format.h>

#include <algorithm>

#include <array>
#include <string_view>

namespace quorvane {

namespace {

// The sample memory each model can be fitted with, in MB: as delivered first, the largest expansion
// (what a plan assumes unless told otherwise) last.
constexpr std::array<std::int64_t, 5> classicMemory = {2, 4, 8, 16, 32};
constexpr std::array<std::int64_t, 4> mpc1000Memory = {16, 32, 64, 128};
constexpr std::array<std::int64_t, 3> mpc5000Memory = {64, 128, 192};

// Everything that depends on the model alone, one row per target.
struct Profile {
    TargetModel target;
    bool usesWavProgram;
    bool legacyImport;
    std::span<const std::int64_t> memory;
    int padsPerBank;
    int padCount;
    std::string_view sampleExtension;
};

// The first row doubles as the fallback of profileOf, and the order here is the order models()
// returns.
constexpr std::array<Profile, 4> profiles = {{
    {{"classic", "MPC 2000 / MPC 2000XL", {"2000", "2000xl"}}, false, false, classicMemory, 16, 64, "SND"},
    {{"1000", "MPC 1000 / MPC 2500", {"2500", ""}}, true, false, mpc1000Memory, 16, 64, "WAV"},
    {{"500", "MPC 500", {"", ""}}, true, false, mpc1000Memory, 12, 48, "WAV"},
    {{"5000", "MPC 5000", {"", ""}}, true, true, mpc5000Memory, 16, 64, "WAV"},
}};

// Copied out at compile time because models() returns a span, which needs the targets next to each
// other in memory.
constexpr std::array<TargetModel, profiles.size()> targetModels = [] {
    std::array<TargetModel, profiles.size()> models{};
    for (std::size_t i = 0; i < profiles.size(); ++i) models[i] = profiles[i].target;
    return models;
}();

// The file sizes are counted in signed bytes, as every size of a plan is.
constexpr auto classicProgramBytes = static_cast<std::int64_t>(Layout::Program::classicFixedBytes);
constexpr auto classicProgramBytesPerSound = static_cast<std::int64_t>(Layout::Program::classicBytesPerSound);
constexpr auto mpc1000ProgramBytes = static_cast<std::int64_t>(Layout::Program::mpc1000Bytes);
constexpr auto sndHeaderBytes = static_cast<std::int64_t>(Layout::Snd::headerBytes);
constexpr auto wavHeaderBytes = static_cast<std::int64_t>(Layout::Wav::headerBytes);
constexpr auto wavLoopChunkBytes = static_cast<std::int64_t>(Layout::Wav::samplerChunkBytes);

const Profile& profileOf(std::string_view model) {
    for (const Profile& profile : profiles) {
        if (profile.target.key == model) return profile;
    }
    return profiles[0];  // unknown strings never reach here from the pickers; treat as classic
}

}  // namespace

std::span<const TargetModel> Options::models() { return targetModels; }

// A WAV-program model overrides the selection without erasing it, so switching back to the classic
// model brings the selected format back.
std::string Options::format() const { return usesWavProgram() ? std::string(filesFormat) : selectedFormat; }

void Options::setFormat(const std::string& value) {
    selectedFormat = usesWavProgram() ? std::string(filesFormat) : value;
}

bool Options::hfe() const { return format() == hfeFormat; }

bool Options::usesWavProgram() const { return profileOf(model).usesWavProgram; }

bool Options::legacyImport() const { return profileOf(model).legacyImport; }

std::string Options::modelName() const { return std::string(profileOf(model).target.name); }

// 0 is in no model's list and so stands for the largest size, as does a size the current model
// cannot hold.
std::int64_t Options::ramMB() const { return holdsMemory(memoryMB) ? memoryMB : memorySizes().back(); }

std::int64_t Options::ramBytes() const { return ramMB() * 1048576; }

std::span<const std::int64_t> Options::memorySizes(std::string_view model) { return profileOf(model).memory; }

std::span<const std::int64_t> Options::memorySizes() const { return memorySizes(model); }

bool Options::holdsMemory(std::int64_t mb) const {
    const std::span<const std::int64_t> sizes = memorySizes();
    return std::find(sizes.begin(), sizes.end(), mb) != sizes.end();
}

std::string Options::memorySizesText() const {
    const std::span<const std::int64_t> sizes = memorySizes();
    std::string list = std::to_string(sizes.front());
    for (std::size_t i = 1; i < sizes.size(); ++i) {
        list += (i + 1 == sizes.size() ? " or " : ", ") + std::to_string(sizes[i]);
    }
    return fmt::format("The {} holds {} MB of sample RAM.", modelName(), list);
}

void Options::setMemory(std::int64_t mb) {
    // Checked before anything is stored, so a refused size leaves the old one in place.
    require(holdsMemory(mb), memorySizesText());
    // Storing the largest as 0 lets it follow the model: 32 chosen on "classic" becomes 128 after
    // a change to "1000".
    memoryMB = mb == memorySizes().back() ? 0 : mb;
}

void Options::setModel(const std::string& key) {
    model = key;
    // The new model must be set first, since both checks read its list. 16 survives a change from
    // "classic" to "1000"; 8 is not offered there and falls back to the largest.
    if (!holdsMemory(memoryMB) || memoryMB == memorySizes().back()) memoryMB = 0;
}

bool Options::expandedMemory() const { return ramMB() > memorySizes().front(); }

int Options::padsPerBank() const { return profileOf(model).padsPerBank; }

int Options::padCount() const { return profileOf(model).padCount; }

bool Options::remapsPads() const { return padsPerBank() != 16; }

std::string Options::sampleExtension() const { return std::string(profileOf(model).sampleExtension); }

std::string Options::fileLabel() const { return "PGM + " + sampleExtension(); }

std::int64_t Options::programSize(std::int64_t sounds) const {
    if (usesWavProgram()) return mpc1000ProgramBytes;
    return classicProgramBytes + classicProgramBytesPerSound * sounds;
}

std::string Options::outputPadLabel(int pad) const { return bankLabel(pad, padsPerBank()); }

std::string Options::padMappingLabel(int pad) const {
    if (!remapsPads()) return label(pad);
    // With 12 pads per bank, pad 17 reads "B01 → B05", and pads from 49 on have no place.
    return label(pad) + " \u2192 " + (pad <= padCount() ? outputPadLabel(pad) : std::string("not available"));
}

std::int64_t Options::sampleSize(const Sound& sound) const {
    const std::int64_t channels = mono ? 1 : sound.wave.channels;
    if (usesWavProgram()) {
        // The WAV holds only the played range, with a sampler chunk when the sound loops.
        const std::int64_t header = sound.loop ? wavHeaderBytes + wavLoopChunkBytes : wavHeaderBytes;
        // 1000 stereo frames take 4000 bytes plus 44, or plus 112 with a loop.
        return (sound.end - sound.start) * channels * 2 + header;
    }
    // The silence is added before multiplying, so it is counted in each channel.
    return (storedAudio(sound).frames + sound.silenceFrames) * channels * 2 + sndHeaderBytes;
}

StoredAudio Options::storedAudio(const Sound& sound) const { return StoredAudio(sound, storedPitch(sound)); }

bool Options::compressSamples() const { return !usesWavProgram() && octaveCompression; }

// storedPitch and programTune must always add up to the sound's tune: with compression, a tune of
// 30 splits into 150 and -120; without it, into 0 and 30.
int Options::storedPitch(const Sound& sound) const { return compressSamples() ? sound.tune + 120 : 0; }

int Options::programTune(const Sound& sound) const { return compressSamples() ? -120 : sound.tune; }

bool Options::extended() const { return hfe() && modded && capacity == extendedCapacity; }

bool Options::nativeMute() const { return hfe() && modded; }

const Layout::FloppyGeometry& Options::floppy() const {
    return extended() ? Layout::extendedFloppy : Layout::standardFloppy;
}

std::int64_t Options::cluster() const { return static_cast<std::int64_t>(floppy().clusterBytes); }

// Counts the data area only: 512 * 2847 = 1457664 bytes on the standard floppy, 2048 * 2151 =
// 4405248 on the extended one.
std::int64_t Options::diskBytes() const { return static_cast<std::int64_t>(floppy().dataBytes()); }

// Sums exact file lengths, not rounded up to whole clusters; on the classic model three sounds
// make a program file of 2290 + 3 * 17 = 2341 bytes before their audio.
std::int64_t Program::size(const Options& options) const {
    std::int64_t total = options.programSize(static_cast<std::int64_t>(sounds.size()));
    for (const Sound& sound : sounds) total += options.sampleSize(sound);
    return total;
}

}  // namespace quorvane
