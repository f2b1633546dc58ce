#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace quorvane {

struct Options;

// One source WAV file as the WAV reader found it. Positions derived from it are 44.1 kHz frames.
struct Wave {
    std::filesystem::path url;
    int channels = 0;                 // 1 or 2
    int bits = 0;                     // 16, 24 or 32
    int encoding = 0;                 // WAV format tag: 1 integer PCM, 3 IEEE float
    std::optional<double> floatPeak;  // float files only: largest absolute sample value
    std::int64_t sourceFrames = 0;    // frames in the data chunk
    std::int64_t sampleRate = 0;      // frames per second, 1000–768000
    std::int64_t offset = 0;          // byte offset of the first audio byte in the file
    std::int64_t length = 0;          // byte length of the data chunk's payload
    std::string sourceHash;           // digest of the whole file

    // The source length in 44.1 kHz frames, at least 1.
    std::int64_t frames() const;
    // A source-rate frame position on the 44.1 kHz timeline, rounded half away from zero.
    std::int64_t frameAt44100(std::int64_t n) const;

    bool operator==(const Wave&) const = default;
};

// One source pad to convert. start, end (exclusive) and loopStart are 44.1 kHz frames from the
// first frame of the source audio; tune is in tenths of a semitone.
struct Sound {
    int pad = 0;
    std::string name;
    std::string output;
    Wave wave;
    std::int64_t start = 0;
    std::int64_t end = 0;
    std::int64_t loopStart = 0;
    bool loop = false;
    int tune = 0;
    bool monoVoice = false;
    int group = 0;
    // Frames of silence stored after the playback range of an MPC 2000XL sample, so that the
    // sampler, which stops a one-shot short of its range's end, plays all of it. Decided by the
    // planner; 0 everywhere else.
    std::int64_t silenceFrames = 0;

    bool operator==(const Sound&) const = default;
};

// The geometry of a sound's audio as stored on the target, raised by `pitchTenths` tenths of a
// semitone. Always start < end <= frames and start <= loopStart < end.
struct StoredAudio {
    std::int64_t frames = 0;
    std::int64_t start = 0;
    std::int64_t end = 0;
    std::int64_t loopStart = 0;
    double effectiveRate = 0.0;

    StoredAudio() = default;
    StoredAudio(const Sound& sound, int pitchTenths);

    bool operator==(const StoredAudio&) const = default;
};

// A source pad that is not (or not completely) converted. With no flag set it is simply unavailable.
struct MissingSample {
    int pad = 0;
    std::string name;
    std::string reason;
    bool tooLongForDisk = false;
    bool omittedForRAM = false;
    bool omittedForPadLimit = false;
    bool omittedForDiskSet = false;

    // "A01 · Kick: reason".
    std::string description() const;

    bool operator==(const MissingSample&) const = default;
};

// One source drum program. `id` (the file path) is its identity.
struct Program {
    std::string id;
    std::filesystem::path url;
    std::string sourceHash;
    std::string name;
    std::string code;
    std::vector<Sound> sounds;
    std::vector<MissingSample> missing;
    std::vector<std::string> warnings;
    std::optional<std::string> error;

    // The missing samples counted by cause, "1 too long for HFE · 2 unavailable"; empty when none.
    std::string missingSummary() const;
    // Bytes of the program file plus every sample file written for the given options.
    std::int64_t size(const Options& options) const;

    bool operator==(const Program&) const = default;
};

// A program planned for the current options. Its identity is program.id.
struct Planned {
    Program program;
    std::vector<std::vector<int>> groups;  // indexes into program.sounds, one list per disk part
    std::map<int, int> mute;               // source mute group → mute setting written
    std::vector<std::string> warnings;
    std::optional<std::string> error;
    std::int64_t bytes = 0;

    const std::string& id() const { return program.id; }

    bool operator==(const Planned&) const = default;
};

// The scanned expansion folder.
struct Expansion {
    std::filesystem::path root;
    std::string title;
    std::optional<std::filesystem::path> artwork;
    std::vector<Program> programs;

    bool operator==(const Expansion&) const = default;
};

}  // namespace quorvane
