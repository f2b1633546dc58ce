#include "core/Options.h"

#include "core/Labels.h"

#include <array>
#include <string_view>

namespace quorvane {

namespace {

// Everything that depends on the model alone, one row per target.
struct Profile {
    std::string_view model;
    std::string_view modelName;
    bool usesWavProgram;
    std::int64_t ramMB;
    int padsPerBank;
    int padCount;
    std::string_view sampleExtension;
};

constexpr std::array<Profile, 4> profiles = {{
    {"classic", "MPC 2000 / MPC 2000XL", false, 32, 16, 64, "SND"},
    {"1000", "MPC 1000 / MPC 2500", true, 128, 16, 64, "WAV"},
    {"500", "MPC 500", true, 128, 12, 48, "WAV"},
    {"5000", "MPC 5000", true, 192, 16, 64, "WAV"},
}};

// Fixed bytes of an MPC 2000XL program and its bytes per sample name; MPC1000 programs have one size.
constexpr std::int64_t classicProgramBytes = 2290;
constexpr std::int64_t classicProgramBytesPerSound = 17;
constexpr std::int64_t mpc1000ProgramBytes = 10756;

constexpr std::int64_t sndHeaderBytes = 42;
constexpr std::int64_t wavHeaderBytes = 44;
constexpr std::int64_t wavLoopChunkBytes = 68;

constexpr std::int64_t standardCluster = 512;
constexpr std::int64_t standardClusters = 2847;
constexpr std::int64_t extendedCluster = 2048;
constexpr std::int64_t extendedClusters = 2151;

const Profile& profileOf(const std::string& model) {
    for (const Profile& profile : profiles) {
        if (profile.model == model) return profile;
    }
    return profiles[0];  // unknown strings never reach here from the pickers; treat as classic
}

}  // namespace

std::string Options::format() const { return usesWavProgram() ? "FILES" : selectedFormat; }

void Options::setFormat(const std::string& value) { selectedFormat = usesWavProgram() ? "FILES" : value; }

bool Options::usesWavProgram() const { return model == "500" || model == "1000" || model == "5000"; }

std::string Options::modelName() const { return std::string(profileOf(model).modelName); }

std::int64_t Options::ramMB() const { return profileOf(model).ramMB; }

std::int64_t Options::ramBytes() const { return ramMB() * 1048576; }

int Options::padsPerBank() const { return profileOf(model).padsPerBank; }

int Options::padCount() const { return profileOf(model).padCount; }

std::string Options::sampleExtension() const { return std::string(profileOf(model).sampleExtension); }

std::string Options::fileLabel() const { return "PGM + " + sampleExtension(); }

std::int64_t Options::programSize(std::int64_t sounds) const {
    if (usesWavProgram()) return mpc1000ProgramBytes;
    return classicProgramBytes + classicProgramBytesPerSound * sounds;
}

std::string Options::outputPadLabel(int pad) const { return bankLabel(pad, padsPerBank()); }

std::string Options::padMappingLabel(int pad) const {
    if (model != "500") return label(pad);
    return label(pad) + " \u2192 " + (pad <= 48 ? outputPadLabel(pad) : std::string("not available"));
}

std::int64_t Options::sampleSize(const Sound& sound) const {
    const std::int64_t channels = mono ? 1 : sound.wave.channels;
    if (usesWavProgram()) {
        // The WAV holds only the played range, with a sampler chunk when the sound loops.
        const std::int64_t header = sound.loop ? wavHeaderBytes + wavLoopChunkBytes : wavHeaderBytes;
        return (sound.end - sound.start) * channels * 2 + header;
    }
    return storedAudio(sound).frames * channels * 2 + sndHeaderBytes;
}

StoredAudio Options::storedAudio(const Sound& sound) const { return StoredAudio(sound, storedPitch(sound)); }

bool Options::compressSamples() const { return model == "classic" && octaveCompression; }

int Options::storedPitch(const Sound& sound) const { return compressSamples() ? sound.tune + 120 : 0; }

int Options::programTune(const Sound& sound) const { return compressSamples() ? -120 : sound.tune; }

bool Options::extended() const { return format() == "HFE" && modded && capacity == "4.42 MB"; }

bool Options::nativeMute() const { return format() == "HFE" && modded; }

std::int64_t Options::cluster() const { return extended() ? extendedCluster : standardCluster; }

std::int64_t Options::diskBytes() const {
    return extended() ? extendedCluster * extendedClusters : standardCluster * standardClusters;
}

std::int64_t Program::size(const Options& options) const {
    std::int64_t total = options.programSize(static_cast<std::int64_t>(sounds.size()));
    for (const Sound& sound : sounds) total += options.sampleSize(sound);
    return total;
}

}  // namespace quorvane
