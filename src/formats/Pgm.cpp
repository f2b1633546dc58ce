/*
 * Builds the binary program file of one planned program by appending its sections to a growing
 * buffer, so the order of the statements is the file layout. WAV models are handed over to
 * pgm1000() at once. For the classic target, the note records are filled in a separate table
 * first, because sounds arrive in their own order while records are stored by MIDI note. A final
 * size check covers all sections together.
 */
#include "formats/Pgm.h"

#include "core/Failure.h"
#include "core/Files.h"
#include "core/Labels.h"
#include "core/Layouts.h"
#include "core/Resources.h"
#include "formats/Name.h"
#include "formats/Pgm1000.h"

#include <array>

namespace quorvane::Formats {

namespace {

constexpr std::array<std::uint8_t, 2> signature = {0x07, 0x04};
constexpr std::array<std::uint8_t, 2> programNameMark = {0x1E, 0x00};
// The program settings between the program name and the note records.
constexpr std::array<std::uint8_t, 15> programBlock = {0x00, 0x88, 0x78, 0x0C, 0x2D, 0x00, 0x14, 0xCE,
                                                       0x32, 0x00, 0x23, 0x40, 0x00, 0x19, 0x00};

// One record per MIDI note 35–98. A note without a sound keeps the template: sample 0xFF (none).
constexpr int firstNote = 35;
constexpr std::size_t noteRecords = 64;
constexpr std::array<std::uint8_t, 25> noteTemplate = {0xFF, 0x00, 0x2C, 0x00, 0x58, 0x00, 0x00, 0x00, 0x00,
                                                       0x00, 0x00, 0x00, 0x00, 0x00, 0x64, 0x00, 0x00, 0x00,
                                                       0x00, 0x64, 0x00, 0x00, 0x00, 0x00, 0x00};
constexpr std::size_t sampleAt = 0;
constexpr std::size_t muteAt = 1;  // native mute: 3 + MUTE 1–4
constexpr std::size_t voiceOverlapAt = 6;
constexpr std::size_t muteTargetsAt = 7;  // stock firmware: up to two notes
constexpr std::size_t maxMuteTargets = 2;
constexpr std::size_t tuneAt = 9;  // tenths of a semitone, 2 bytes
constexpr int maxTuneTenths = 120;

constexpr std::uint8_t mixerMark = 0x06;
constexpr std::array<std::uint8_t, 6> mixerEntry = {0x00, 0x64, 0x32, 0x64, 0x00, 0x00};
constexpr std::size_t mixerEntries = 64;
constexpr std::array<std::uint8_t, 3> padTableMark = {0x00, 0x40, 0x00};

using Layout::Program::classicBytesPerSound;
using Layout::Program::classicFixedBytes;
constexpr std::size_t resourceBytes = 200;

void append(Bytes& out, std::span<const std::uint8_t> bytes) { out.insert(out.end(), bytes.begin(), bytes.end()); }

// Goes from pad to MIDI note to record index: a pad playing note 37 uses record 2. The pad must
// already be known to lie in 1–64, since it indexes padNotes unchecked.
std::size_t recordOf(int pad) {
    return static_cast<std::size_t>(padNotes[static_cast<std::size_t>(pad - 1)] - firstNote);
}

}  // namespace

Bytes pgm(const Planned& planned, const std::vector<Sound>& sounds, const Options& options) {
    if (options.usesWavProgram()) return pgm1000(planned, sounds, options);

    Bytes out;
    append(out, signature);
    // The count takes two bytes: the other fixed sections add up to 2,288 of the 2,290 fixed
    // bytes.
    add(out, static_cast<std::int64_t>(sounds.size()));
    for (const Sound& sound : sounds) append(out, name(sound.output));
    append(out, programNameMark);
    append(out, name(planned.program.code));
    append(out, programBlock);

    // Every source pad has its own note, so a pad outside 1–64 has no record to go to.
    for (const Sound& sound : sounds) {
        // All pads are checked before the first record is filled, because a record may also look
        // up the notes of other sounds in its group. Pad 0 would otherwise index far outside
        // padNotes.
        require(sound.pad >= 1 && sound.pad <= static_cast<int>(padNotes.size()),
                "Pad exceeds " + options.modelName() + " capacity.");
    }
    std::array<std::array<std::uint8_t, noteTemplate.size()>, noteRecords> records;
    records.fill(noteTemplate);
    for (std::size_t s = 0; s < sounds.size(); ++s) {
        const Sound& sound = sounds[s];
        auto& record = records[recordOf(sound.pad)];
        record[sampleAt] = static_cast<std::uint8_t>(s);
        const auto mute = planned.mute.find(sound.group);
        // MUTE 1 is stored as 4 and MUTE 4 as 7; a group that is not in the plan, or is planned as
        // 0, stores 0.
        record[muteAt] =
            mute != planned.mute.end() && mute->second != 0 ? static_cast<std::uint8_t>(3 + mute->second) : 0;
        record[voiceOverlapAt] = sound.monoVoice ? 1 : 0;
        if (!options.nativeMute() && sound.group > 0) {
            // Stock firmware: a pad of a group of two or three silences the other members' notes.
            std::vector<int> others;
            for (const Sound& other : sounds) {
                // Sounds on the same pad are left out, so a pad never becomes its own mute target.
                if (other.group == sound.group && other.pad != sound.pad) others.push_back(other.pad);
            }
            // For a group on pads 1, 2 and 3, the record of pad 1 gets the notes of pads 2 and 3.
            // With four such pads there are three others for two places, so both targets keep the
            // template's 0 instead of a partial list.
            if (others.size() <= maxMuteTargets) {
                for (std::size_t j = 0; j < others.size(); ++j) {
                    record[muteTargetsAt + j] =
                        static_cast<std::uint8_t>(padNotes[static_cast<std::size_t>(others[j] - 1)]);
                }
            }
        }
        const int tune = options.programTune(sound);
        // The limit of 120 tenths is 12 semitones either way. A tuning beyond it ends the export
        // of the program instead of being clamped.
        require(tune >= -maxTuneTenths && tune <= maxTuneTenths, "Program tuning exceeds the Classic MPC range.");
        put(record, tune, tuneAt, 2);
    }
    // Records go out in note order, 35 first, including the untouched ones: the section is always
    // 64 × 25 = 1,600 bytes.
    for (const auto& record : records) append(out, record);

    out.push_back(mixerMark);
    for (std::size_t i = 0; i < mixerEntries; ++i) append(out, mixerEntry);
    append(out, padTableMark);
    // One byte per pad, in pad order: the way back from pads to the records stored by note.
    for (const int note : padNotes) out.push_back(static_cast<std::uint8_t>(note));

    const auto path = resource("pgm-fx", "bin");
    require(path.has_value(), "Missing PGM resource.");
    const Bytes effects = readFile(*path);
    require(effects.size() == resourceBytes, "Invalid PGM resource.");
    append(out, effects);

    // With 16 sounds this expects 2,290 + 17 × 16 = 2,562 bytes, so a section that grew or shrank
    // is caught here.
    require(out.size() == classicFixedBytes + classicBytesPerSound * sounds.size(), "Invalid PGM size.");
    return out;
}

}  // namespace quorvane::Formats
