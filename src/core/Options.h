#pragma once

#include "core/Layouts.h"
#include "core/Records.h"

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace quorvane {

// One target model as the pickers and the command line offer it.
struct TargetModel {
    std::string_view key;   // the value of Options::model
    std::string_view name;  // what the user reads: "MPC 2000 / MPC 2000XL"
    // Further names the command line accepts for the model ("2000xl"); empty ones are unused.
    std::array<std::string_view, 2> aliases;
};

// The values of Options::selectedFormat and Options::capacity.
inline constexpr std::string_view filesFormat = "FILES";
inline constexpr std::string_view hfeFormat = "HFE";
inline constexpr std::string_view standardCapacity = "1.44 MB";
inline constexpr std::string_view extendedCapacity = "4.42 MB";
inline constexpr std::array<std::string_view, 2> formatValues = {filesFormat, hfeFormat};
inline constexpr std::array<std::string_view, 2> capacityValues = {standardCapacity, extendedCapacity};

// The user's choice of target. Every decision of planning and export is derived from these fields
// through the members below; nothing else interprets the option strings.
struct Options {
    std::string model = "classic";                          // a TargetModel key
    std::string selectedFormat = std::string(filesFormat);  // the user's last pick, a formatValues entry
    bool octaveCompression = false;
    bool modded = false;
    std::string capacity = std::string(standardCapacity);  // a capacityValues entry
    bool mono = false;
    // The sampler's sample memory in MB, one of memorySizes(); 0 (or a size the model cannot hold)
    // means the model's default, its largest expansion.
    std::int64_t memoryMB = 0;

    bool operator==(const Options&) const = default;

    // Every target model, in the order the pickers show them.
    static std::span<const TargetModel> models();

    // "FILES" for a WAV model, otherwise the selected format. Pickers bind to this pair.
    std::string format() const;
    // Stores "FILES" under a WAV model, otherwise the given value.
    void setFormat(const std::string& value);

    // Floppy images are written: the HFE format under a model that has it.
    bool hfe() const;
    // The WAV models ("500", "1000", "5000") get MPC1000-format programs and WAV samples.
    bool usesWavProgram() const;
    // The target reads MPC1000-format programs only through its legacy import (the MPC 5000).
    bool legacyImport() const;
    std::string modelName() const;
    // The sample memory the plan is made for: the chosen memoryMB, otherwise the model's default.
    std::int64_t ramMB() const;
    // Sample memory in bytes (megabytes of 1,048,576 bytes).
    std::int64_t ramBytes() const;

    // The sample memory sizes in MB that a model can hold, smallest (as delivered) first; the last,
    // its largest expansion, is the default. An unknown model has those of "classic".
    static std::span<const std::int64_t> memorySizes(std::string_view model);
    std::span<const std::int64_t> memorySizes() const;
    bool holdsMemory(std::int64_t mb) const;
    // The sizes this model holds, as a sentence: "The MPC 1000 / MPC 2500 holds 16, 32, 64 or 128 MB
    // of sample RAM."
    std::string memorySizesText() const;
    // Chooses the sampler's memory. Throws Failure(memorySizesText()) for a size the model cannot
    // hold. The model's default is stored as 0, so that it keeps following the model and equal
    // choices compare equal.
    void setMemory(std::int64_t mb);
    // Chooses the model. A memory the new model cannot hold falls back to the new model's default; one
    // it holds stays.
    void setModel(const std::string& key);
    // The memory is more than the model has as delivered.
    bool expandedMemory() const;
    int padsPerBank() const;
    int padCount() const;
    // Source pads move to other positions on this target, whose banks hold 12 pads (the MPC 500).
    bool remapsPads() const;
    std::string sampleExtension() const;
    std::string fileLabel() const;
    // Bytes of one program file holding `sounds` pads.
    std::int64_t programSize(std::int64_t sounds) const;

    // The destination label of a pad on this target (banks of 12 on the MPC 500).
    std::string outputPadLabel(int pad) const;
    // How a source pad is shown: its label, and on the MPC 500 where it lands ("B01 → B05").
    std::string padMappingLabel(int pad) const;

    // Bytes of the sample file written for the sound.
    std::int64_t sampleSize(const Sound& sound) const;
    StoredAudio storedAudio(const Sound& sound) const;
    bool compressSamples() const;
    // Tenths of a semitone by which the sound's audio is raised when stored.
    int storedPitch(const Sound& sound) const;
    // The TUNE value (tenths of a semitone) written into the program for the sound.
    int programTune(const Sound& sound) const;

    // The 4.42 MB floppy geometry: HFE, modded and 4.42 MB chosen.
    bool extended() const;
    // Native mute targets 1–4 are written: HFE on a modded sampler.
    bool nativeMute() const;
    // The floppy volume each image holds: 4.42 MB when extended(), otherwise 1.44 MB.
    const Layout::FloppyGeometry& floppy() const;
    // Floppy allocation unit in bytes.
    std::int64_t cluster() const;
    // Usable bytes of one floppy image's data area.
    std::int64_t diskBytes() const;
};

}  // namespace quorvane
