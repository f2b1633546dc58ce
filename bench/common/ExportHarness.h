#pragma once

// The harness of the export benchmarks: a generated expansion of more than 1 GB of WAVs in mixed
// formats, quorvane-convert run on it as its own process (time and peak memory from wait4), and
// sox converting the same WAVs to 44.1 kHz 16-bit two at a time, in the same run.

#include "common/Peer.h"

#include <fmt/format.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace quorvane::bench {

namespace fs = std::filesystem;

// One kind of source: every fourth WAV is of each.
struct SourceKind {
    std::uint32_t rate;
    std::uint16_t channels;
    std::uint16_t bits;
    bool isFloat;
    double seconds;  // the longest; others are shorter by up to a third
};
inline constexpr SourceKind sourceKinds[] = {
    {48000, 2, 24, false, 5.0},  // 24-bit 48 kHz stereo
    {44100, 2, 16, false, 6.0},  // 16-bit 44.1 kHz, copied without resampling
    {96000, 2, 32, true, 4.0},   // float 96 kHz stereo
    {48000, 1, 24, false, 8.0},  // mono
};
inline constexpr std::uint64_t wantedBytes = 1'050'000'000;
// Eight pads per program: a program's samples then take two or three 4.42 MB floppies, and far
// less than the MPC 2000XL's 32 MB, so every WAV is converted exactly once on either target.
inline constexpr int padsPerProgram = 8;

struct GeneratedExpansion {
    fs::path root;
    std::vector<fs::path> waves;
    std::uint64_t waveBytes = 0;
    std::uint64_t largestSource = 0;
    int programs = 0;
};

inline void put(std::string& out, std::uint32_t value, int bytes) {
    for (int b = 0; b < bytes; ++b) out += static_cast<char>((value >> (8 * b)) & 0xFF);
}

// A WAV of pseudo-random audio below full scale.
inline std::string waveFile(const SourceKind& kind, std::size_t frames, std::uint64_t& state) {
    const std::uint32_t block = kind.channels * kind.bits / 8u;
    const auto dataBytes = static_cast<std::uint32_t>(frames * block);
    std::string out = "RIFF";
    put(out, 36 + dataBytes, 4);
    out += "WAVEfmt ";
    put(out, 16, 4);
    put(out, kind.isFloat ? 3 : 1, 2);
    put(out, kind.channels, 2);
    put(out, kind.rate, 4);
    put(out, kind.rate * block, 4);
    put(out, block, 2);
    put(out, kind.bits, 2);
    out += "data";
    put(out, dataBytes, 4);
    out.reserve(out.size() + dataBytes);
    const std::uint32_t sampleBytes = kind.bits / 8u;
    for (std::size_t i = 0; i < frames * kind.channels; ++i) {
        state ^= state << 13, state ^= state >> 7, state ^= state << 17;
        std::uint32_t word = static_cast<std::uint32_t>(state >> 11);
        if (kind.isFloat) {
            // A finite value within full scale: any sign and mantissa, exponent below 127.
            word = (word & 0x807FFFFFu) | (static_cast<std::uint32_t>(110 + (state >> 50) % 16) << 23);
        } else {
            // Three quarters of full scale at most, centred on zero.
            const std::uint32_t range = 1u << (kind.bits - 1);
            word = static_cast<std::uint32_t>(static_cast<std::int64_t>(word % (range + range / 2)) - range * 3 / 4);
        }
        put(out, word, static_cast<int>(sampleBytes));
    }
    return out;
}

inline void writeFile(const fs::path& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out) throw std::runtime_error("cannot write " + path.string());
}

// Writes the expansion below `root`: WAVs in four folders of kinds, programs of eight pads that
// each use their own WAVs, one WAV per pad.
inline GeneratedExpansion makeExpansion(const fs::path& root) {
    GeneratedExpansion made{root, {}, 0, 0, 0};
    fs::create_directories(root);
    writeFile(root / "Expansion.xml", "<expansion><title>Bench Export</title></expansion>");
    std::uint64_t state = 0x9E3779B97F4A7C15ull;
    std::string instruments;
    for (int index = 0; made.waveBytes < wantedBytes || index % padsPerProgram != 0; ++index) {
        const SourceKind& kind = sourceKinds[index % 4];
        const double seconds = kind.seconds * (1.0 - static_cast<double>(index % 7) / 21.0);
        const auto frames = static_cast<std::size_t>(seconds * kind.rate);
        const fs::path folder = root / "Samples" / fmt::format("Kind{}", index % 4);
        fs::create_directories(folder);
        const fs::path path = folder / fmt::format("W{:04d}.wav", index);
        const std::string bytes = waveFile(kind, frames, state);
        writeFile(path, bytes);
        made.waves.push_back(path);
        made.waveBytes += bytes.size();
        made.largestSource = std::max<std::uint64_t>(made.largestSource, bytes.size());
        const int pad = index % padsPerProgram + 1;
        instruments += fmt::format(
            "<Instrument number=\"{}\"><MuteGroup>{}</MuteGroup><Layers><Layer><SampleName>W{:04d}"
            "</SampleName></Layer></Layers></Instrument>",
            pad, pad % 3, index);
        if (pad == padsPerProgram) {
            ++made.programs;
            writeFile(
                root / fmt::format("Kit {:03d}.xpm", made.programs),
                "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<MPCVObject><Program type=\"Drum\"><ProgramName>Kit " +
                    std::to_string(made.programs) + "</ProgramName><Instruments>" + instruments +
                    "</Instruments></Program></MPCVObject>\n");
            instruments.clear();
        }
    }
    return made;
}

struct Measured {
    double seconds = 0;
    double peakRssMB = 0;  // the process's largest resident set, in 1,000,000-byte megabytes
};

// Runs a program with stdout and stderr discarded and returns its wall-clock time and peak
// resident set from wait4; throws when it fails.
inline Measured runMeasured(const std::vector<std::string>& argv) {
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", 1 /* O_WRONLY */, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", 1 /* O_WRONLY */, 0);
    pid_t pid = 0;
    int status = 0;
    rusage usage{};
    Measured measured;
    measured.seconds = seconds([&] {
        if (posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environ) != 0)
            throw std::runtime_error("cannot start " + argv[0]);
        while (wait4(pid, &status, 0, &usage) < 0) {
        }
    });
    posix_spawn_file_actions_destroy(&actions);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) throw std::runtime_error(argv[0] + " failed");
    measured.peakRssMB = static_cast<double>(usage.ru_maxrss) * 1024.0 / 1e6;
    return measured;
}

// sox converting every WAV to 44.1 kHz 16-bit, two processes at a time, into `out`, and then
// `sync -f` of `out`: our export says "Created" only once every byte is on the medium, so the peer
// is timed until its bytes are there too.
inline double soxAll(const GeneratedExpansion& expansion, const fs::path& out, const fs::path& list) {
    fs::remove_all(out);
    fs::create_directories(out);
    {
        std::ofstream pairs(list, std::ios::binary);
        for (const fs::path& wave : expansion.waves) {
            pairs << wave.string() << '\0' << (out / wave.filename()).string() << '\0';
        }
    }
    // sox's warnings (clipping after resampling full-scale noise) are discarded like its output.
    return runCommand({"sh", "-c",
                       "xargs -0 -n 2 -P 2 sh -c 'exec sox -V1 \"$0\" -b 16 -r 44100 \"$1\"' < '" + list.string() +
                           "' && sync -f '" + out.string() + "'"});
}

// dd writing `bytes` to one file in `out`, flushing it to the medium, and reading it back from the
// medium (O_DIRECT, past the page cache): what putting that many bytes on the drive and checking
// them costs at the least, whatever the files hold.
inline double ddWriteAndReadBack(std::uint64_t bytes, const fs::path& out) {
    fs::remove_all(out);
    fs::create_directories(out);
    const std::string file = (out / "dd.bin").string();
    const std::uint64_t mebibytes = (bytes + (1 << 20) - 1) >> 20;
    return runCommand({"sh", "-c",
                       "dd if=/dev/zero of='" + file + "' bs=1M count=" + std::to_string(mebibytes) +
                           " conv=fdatasync status=none && dd if='" + file +
                           "' of=/dev/null bs=1M iflag=direct status=none"});
}

// quorvane-convert of the expansion into a fresh `out` with the given flags.
inline Measured convertAll(const GeneratedExpansion& expansion, const fs::path& out,
                           const std::vector<std::string>& flags) {
    fs::remove_all(out);
    fs::create_directories(out);
    std::vector<std::string> argv = {QUORVANE_CONVERT, expansion.root.string(), out.string(), "--quiet"};
    argv.insert(argv.end(), flags.begin(), flags.end());
    return runMeasured(argv);
}

// The bytes of the files with `extension` in the one folder an export created inside `out`.
inline std::uint64_t bytesCreated(const fs::path& out, const std::string& extension) {
    std::uint64_t bytes = 0;
    for (const auto& folder : fs::directory_iterator(out))
        for (const auto& entry : fs::directory_iterator(folder))
            if (entry.path().extension() == extension) bytes += entry.file_size();
    return bytes;
}

// The bytes of every file in the one folder an export created inside `out`: what it wrote to the
// drive and read back.
inline std::uint64_t bytesCreated(const fs::path& out) {
    std::uint64_t bytes = 0;
    for (const auto& folder : fs::directory_iterator(out))
        for (const auto& entry : fs::directory_iterator(folder)) bytes += entry.file_size();
    return bytes;
}

// Files with `extension` in the one folder an export created inside `out`.
inline std::size_t countCreated(const fs::path& out, const std::string& extension) {
    std::size_t count = 0;
    for (const auto& folder : fs::directory_iterator(out))
        for (const auto& entry : fs::directory_iterator(folder)) count += entry.path().extension() == extension;
    return count;
}

}  // namespace quorvane::bench
