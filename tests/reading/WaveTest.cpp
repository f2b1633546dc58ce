/*
 * Builds WAV files byte by byte, reads them through WavCatalogue and checks the layout, peak, hash
 * or failure message that results. Chunks are made first, wrapped by a RIFF header whose size
 * matches, sometimes damaged on purpose, and then written to a temporary folder. Further tests
 * cover truncated and random input, the cache and the points at which a read can be cancelled. The
 * last two tests run sox as a child process and compare its view of a file with the reader's; they
 * are skipped when sox cannot be run.
 */
#include "reading/WavCatalogue.h"

#include "core/Digest.h"
#include "core/Files.h"
#include "support/Kit.h"
#include "support/Support.h"
#include "support/Wav.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <fmt/format.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <optional>
#include <random>

namespace quorvane {
namespace {

namespace fs = std::filesystem;
using test::chunk;
using test::float32;
using test::pcm16;

// The fields of a `fmt ` body; block alignment and byte rate follow from the others unless given.
struct Format {
    std::uint16_t tag = 1;
    std::uint16_t channels = 1;
    std::uint32_t rate = 44100;
    std::uint16_t bits = 16;
    // The two optional fields let a case contradict the other fields, which a derived value could
    // not do.
    std::optional<std::uint16_t> blockAlign;
    std::optional<std::uint32_t> byteRate;
    std::size_t extraBytes = 0;  // extension bytes after the 16 read ones
};

// The derived block size is channels times bits divided by 8, so stereo 24-bit gives 6. The
// division drops a remainder: 20 bits would give 2, which is why the 20-bit case sets 3 itself.
Bytes fmtChunk(const Format& format) {
    const std::uint16_t block =
        format.blockAlign.value_or(static_cast<std::uint16_t>(format.channels * format.bits / 8));
    Bytes body;
    add(body, format.tag);
    add(body, format.channels);
    add(body, format.rate, 4);
    // For the default format this is 44100 times 2, or 88200; the case with 88201 is wrong by one.
    add(body, format.byteRate.value_or(format.rate * block), 4);
    add(body, block);
    add(body, format.bits);
    // The added bytes are zero, and they count towards the size of the chunk.
    body.resize(body.size() + format.extraBytes);
    return chunk("fmt ", body);
}

// Unlike riff, this adds no header and adjusts no size, so it can place bytes after the end that
// the RIFF size declares.
Bytes joined(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& part : parts) out.insert(out.end(), part.begin(), part.end());
    return out;
}

// A RIFF/WAVE file holding the chunks, with a RIFF size that matches them.
Bytes riff(std::initializer_list<Bytes> chunks) {
    // The four zero bytes hold the place of the RIFF size until the total length is known.
    Bytes out = {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E'};
    for (const Bytes& part : chunks) out.insert(out.end(), part.begin(), part.end());
    // The size counts what follows the first 8 bytes. With a 24-byte fmt chunk and a 16-byte data
    // chunk the file has 52 bytes and the field holds 44.
    put(out, static_cast<std::int64_t>(out.size() - 8), 4, 4);
    return out;
}

// Works on its own copy, so the shared plain and audio bytes stay intact for the other cases.
// Offset 4 is the size field both in a RIFF file and in a single chunk.
Bytes withU32(Bytes bytes, std::size_t at, std::uint32_t value) {
    put(bytes, value, at, 4);
    return bytes;
}

Bytes bytesOf(std::initializer_list<int> values) {
    Bytes out;
    for (const int v : values) out.push_back(static_cast<std::uint8_t>(v));
    return out;
}

// Takes bit patterns instead of float values, so the exact NaN reaches the file without passing
// through a floating-point conversion.
Bytes floatBits(std::initializer_list<std::uint32_t> patterns) {
    Bytes out;
    for (const std::uint32_t p : patterns) add(out, p, 4);
    return out;
}

fs::path writeTo(const test::TempDir& folder, const std::string& name, const Bytes& bytes) {
    fs::path path = folder / name;
    test::kit::writeBytes(path, bytes);
    return path;
}

// In a 32-bit float, an exponent of all ones means infinity when the fraction is zero and NaN
// otherwise. The sign bit changes neither, hence the negative forms. The largest finite value has
// an exponent one below all ones, so it must still be accepted.
constexpr std::uint32_t quietNaN = 0x7FC00000;
constexpr std::uint32_t negativeNaN = 0xFFC00001;
constexpr std::uint32_t plusInfinity = 0x7F800000;
constexpr std::uint32_t minusInfinity = 0xFF800000;
constexpr std::uint32_t largestFinite = 0x7F7FFFFF;

// The message ends with the file name, so each case has to be written as crafted.wav.
const std::string unsupported = "Requires mono/stereo PCM 16/24/32-bit or IEEE Float32 WAV: crafted.wav";

TEST(Wave, readsCraftedFilesAndRefusesEachFaultWithItsMessage) {
    const Bytes mono16 = fmtChunk({});
    const Bytes audio = chunk("data", pcm16({1, -2, 3, -4}));
    const Bytes plain = riff({mono16, audio});
    const Bytes stereoFloat = fmtChunk({.tag = 3, .channels = 2, .bits = 32});

    // The encoding is the format tag, 1 for integer and 3 for float. The offset is that of the
    // first audio byte in the file, and a peak is expected for float audio only.
    struct Expected {
        int channels, bits, encoding;
        std::int64_t rate, frames, offset, length;
        std::optional<double> peak;
    };
    struct Case {
        const char* name;
        Bytes file;
        std::string failure;
        Expected expected;
    };
    // Offsets add up from the chunks: 12 bytes of RIFF header, 24 of fmt and 8 of data header give
    // 44. With an 18-byte fmt body and a fact chunk it is 12 + 26 + 12 + 8 = 58. Odd bodies take a
    // pad byte, so LIST with 3 bytes fills 12 and smpl with 9 fills 18. The size 0xFFFFFFF8 plus
    // an 8-byte header would wrap to 0 in 32 bits. The extensible case also has ragged data, yet
    // the format message is expected, so the format is judged before the alignment.
    const Case cases[] = {
        {"plain 16-bit mono", plain, "", {1, 16, 1, 44100, 4, 44, 8, {}}},
        {"11 bytes", Bytes(plain.begin(), plain.begin() + 11), "Not a WAV: crafted.wav", {}},
        {"empty file", {}, "Not a WAV: crafted.wav", {}},
        {"RIFX", joined({bytesOf({'R', 'I', 'F', 'X'}), Bytes(plain.begin() + 4, plain.end())}), "Not a WAV: crafted.wav", {}},
        {"AVI instead of WAVE", joined({Bytes(plain.begin(), plain.begin() + 8), bytesOf({'A', 'V', 'I', ' '}), Bytes(plain.begin() + 12, plain.end())}), "Not a WAV: crafted.wav", {}},
        {"header only", riff({}), "WAV has no audio.", {}},
        {"RIFF size one past the file", withU32(plain, 4, static_cast<std::uint32_t>(plain.size() - 7)), "Truncated RIFF.", {}},
        {"RIFF size at the 32-bit limit", withU32(plain, 4, 0xFFFFFFFF), "Truncated RIFF.", {}},
        {"RIFF size smaller than the file", withU32(plain, 4, 4), "", {1, 16, 1, 44100, 4, 44, 8, {}}},
        {"data body past the end", riff({mono16, withU32(audio, 4, 9)}), "Truncated WAV chunk.", {}},
        {"data size at the 32-bit limit", riff({mono16, withU32(audio, 4, 0xFFFFFFFF)}), "Truncated WAV chunk.", {}},
        {"skipped chunk at the 32-bit limit", riff({mono16, withU32(chunk("LIST", {}), 4, 0xFFFFFFF8), audio}), "Truncated WAV chunk.", {}},
        {"fmt of 14 bytes", riff({chunk("fmt ", Bytes(mono16.begin() + 8, mono16.begin() + 22)), audio}), "Invalid WAV fmt.", {}},
        {"second fmt", riff({mono16, audio, mono16}), "Invalid WAV fmt.", {}},
        {"fmt of 18 bytes", riff({fmtChunk({.tag = 3, .bits = 32, .extraBytes = 2}), chunk("fact", {4, 0, 0, 0}), chunk("data", float32({0.5f}))}),
         "", {1, 32, 3, 44100, 1, 58, 4, 0.5}},
        {"fmt of 40 bytes", riff({fmtChunk({.bits = 24, .extraBytes = 24}), chunk("data", Bytes(6, 0))}), "", {1, 24, 1, 44100, 2, 68, 6, {}}},
        {"second data chunk", riff({mono16, audio, audio}), "Multiple WAV data chunks.", {}},
        {"second data chunk after the RIFF size", joined({plain, audio}), "Multiple WAV data chunks.", {}},
        {"complete chunk after the RIFF size", joined({plain, chunk("junk", {1, 2})}), "", {1, 16, 1, 44100, 4, 44, 8, {}}},
        {"no data chunk", riff({mono16, chunk("LIST", {1})}), "WAV has no audio.", {}},
        {"no fmt chunk", riff({audio}), "WAV has no audio.", {}},
        {"identifiers match exactly", riff({mono16, chunk("DATA", pcm16({1}))}), "WAV has no audio.", {}},
        {"identifier that is not ASCII", riff({mono16, chunk("dat\xE1", pcm16({1}))}), "WAV has no audio.", {}},
        {"one stray byte", joined({plain, Bytes(1, 0)}), "Incomplete WAV chunk header.", {}},
        {"seven stray bytes", joined({plain, Bytes(7, 0)}), "Incomplete WAV chunk header.", {}},
        {"stray bytes before a missing data chunk", joined({riff({mono16}), Bytes(3, 0)}), "WAV has no audio.", {}},
        {"eight stray bytes make an empty chunk", joined({plain, Bytes(8, 0)}), "", {1, 16, 1, 44100, 4, 44, 8, {}}},
        {"odd last chunk without its pad byte", [&] { Bytes b = riff({mono16, audio, chunk("note", {7, 7, 7})}); b.pop_back(); put(b, static_cast<std::int64_t>(b.size() - 8), 4, 4); return b; }(),
         "", {1, 16, 1, 44100, 4, 44, 8, {}}},
        {"odd chunks skipped with their pad bytes", riff({mono16, chunk("LIST", {1, 2, 3}), chunk("smpl", Bytes(9, 0)), audio, chunk("cue ", {1})}),
         "", {1, 16, 1, 44100, 4, 44 + 12 + 18, 8, {}}},
        {"extensible format tag", riff({fmtChunk({.tag = 0xFFFE, .channels = 2, .bits = 24, .extraBytes = 24}), audio}), unsupported, {}},
        {"8-bit PCM", riff({fmtChunk({.bits = 8}), audio}), unsupported, {}},
        {"20-bit PCM", riff({fmtChunk({.bits = 20, .blockAlign = 3}), audio}), unsupported, {}},
        {"three channels", riff({fmtChunk({.channels = 3}), audio}), unsupported, {}},
        {"no channels", riff({fmtChunk({.channels = 0}), audio}), unsupported, {}},
        {"16-bit float", riff({fmtChunk({.tag = 3}), audio}), unsupported, {}},
        {"64-bit float", riff({fmtChunk({.tag = 3, .bits = 64}), audio}), unsupported, {}},
        {"lowest rate", riff({fmtChunk({.rate = 1000}), audio}), "", {1, 16, 1, 1000, 4, 44, 8, {}}},
        {"just below", riff({fmtChunk({.rate = 999}), audio}), "Unsupported WAV sample rate: 999 Hz (supported: 1000\u2013768000 Hz).", {}},
        {"highest rate", riff({fmtChunk({.channels = 2, .rate = 768000, .bits = 32}), chunk("data", Bytes(16, 0))}), "", {2, 32, 1, 768000, 2, 44, 16, {}}},
        {"just above", riff({fmtChunk({.rate = 768001}), audio}), "Unsupported WAV sample rate: 768001 Hz (supported: 1000\u2013768000 Hz).", {}},
        {"empty data", riff({mono16, chunk("data", {})}), "Invalid WAV alignment.", {}},
        {"stereo 24-bit stored with block 8", riff({fmtChunk({.channels = 2, .bits = 24, .blockAlign = 8}), chunk("data", Bytes(16, 0))}), "Invalid WAV alignment.", {}},
        {"byte rate one off", riff({fmtChunk({.byteRate = 88201}), audio}), "Invalid WAV alignment.", {}},
        {"ragged data", riff({mono16, chunk("data", {1, 2, 3})}), "Invalid WAV alignment.", {}},
        {"stereo 24-bit", riff({fmtChunk({.channels = 2, .rate = 48000, .bits = 24}), chunk("data", Bytes(12, 0))}), "", {2, 24, 1, 48000, 2, 44, 12, {}}},
        {"loudest sample negative", riff({stereoFloat, chunk("data", float32({0.5f, -1.25f, 1.0f, 0.0f}))}), "", {2, 32, 3, 44100, 2, 44, 16, 1.25}},
        {"silence", riff({stereoFloat, chunk("data", float32({0.0f, -0.0f}))}), "", {2, 32, 3, 44100, 1, 44, 8, 0.0}},
        {"largest finite float", riff({stereoFloat, chunk("data", floatBits({largestFinite, 1}))}), "", {2, 32, 3, 44100, 1, 44, 8, std::numeric_limits<float>::max()}},
        {"NaN in the last sample", riff({stereoFloat, chunk("data", floatBits({0, 0, 0, quietNaN}))}), "Float WAV contains NaN or infinity: crafted.wav", {}},
        {"negative NaN", riff({stereoFloat, chunk("data", floatBits({negativeNaN, 0}))}), "Float WAV contains NaN or infinity: crafted.wav", {}},
        {"plus infinity", riff({stereoFloat, chunk("data", floatBits({0, plusInfinity}))}), "Float WAV contains NaN or infinity: crafted.wav", {}},
        {"minus infinity", riff({stereoFloat, chunk("data", floatBits({minusInfinity, 0}))}), "Float WAV contains NaN or infinity: crafted.wav", {}},
        {"NaN bits in integer PCM are audio", riff({fmtChunk({.bits = 32}), chunk("data", floatBits({quietNaN}))}), "", {1, 32, 1, 44100, 1, 44, 4, {}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new folder and a new catalogue for each case let all of them use one file name without
        // meeting an earlier cached result.
        const test::TempDir folder;
        const fs::path path = writeTo(folder, "crafted.wav", c.file);
        WavCatalogue catalogue({});
        if (!c.failure.empty()) {
            EXPECT_FAILURE(catalogue.wave(path), c.failure);
            // A failed read must leave no entry behind.
            EXPECT_EQ(catalogue.size(), 0u);
            continue;
        }
        const Wave wave = catalogue.wave(path);
        const Expected& e = c.expected;
        EXPECT_EQ(wave.url, path);
        EXPECT_EQ(wave.channels, e.channels);
        EXPECT_EQ(wave.bits, e.bits);
        EXPECT_EQ(wave.encoding, e.encoding);
        EXPECT_EQ(wave.sampleRate, e.rate);
        EXPECT_EQ(wave.sourceFrames, e.frames);
        EXPECT_EQ(wave.offset, e.offset);
        EXPECT_EQ(wave.length, e.length);
        EXPECT_EQ(wave.floatPeak, e.peak);
        // The hash covers the whole file, including skipped chunks and bytes after the declared
        // RIFF size.
        EXPECT_EQ(wave.sourceHash, digest(c.file));
        // This has to stop the test on null, because the next line dereferences the pointer.
        ASSERT_NE(catalogue.cached(path), nullptr);
        EXPECT_EQ(*catalogue.cached(path), wave);
    }
}

TEST(Wave, survivesEveryTruncationAndRandomDamage) {
    // The odd LIST and cue bodies bring pad bytes into play, and float audio makes the reader go
    // through the samples too, so cuts and damage reach those paths.
    const Bytes good = riff({chunk("LIST", {1, 2, 3}), fmtChunk({.tag = 3, .channels = 2, .bits = 32, .extraBytes = 2}),
                             chunk("data", float32({0.25f, -0.5f, 1.0f, 0.0f})), chunk("cue ", Bytes(5, 9))});
    const test::TempDir folder;
    // Whatever the bytes, the reader either describes audio that lies inside the file or fails
    // with its own message; the sanitizer build catches any read past the mapping.
    const auto probe = [&](const Bytes& bytes, const std::string& name) {
        const fs::path path = writeTo(folder, name, bytes);
        WavCatalogue catalogue({});
        try {
            const Wave wave = catalogue.wave(path);
            EXPECT_LE(static_cast<std::uint64_t>(wave.offset + wave.length), bytes.size());
            EXPECT_GT(wave.length, 0);
        } catch (const Failure&) {
        }
        fs::remove(path);
    };
    // The last size is the full length, so the undamaged file is probed as well.
    for (std::size_t size = 0; size <= good.size(); ++size)
        probe(Bytes(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(size)), "cut.wav");

    // The seed is fixed and the standard defines the sequence of this generator, so a failing
    // trial comes back on the next run.
    std::mt19937 generator(20240611);
    for (int trial = 0; trial < 400; ++trial) {
        Bytes damaged = good;
        const int changes = 1 + static_cast<int>(generator() % 4);
        for (int i = 0; i < changes; ++i) {
            // The modulo needs a file that is not empty, which the refill at the end of each
            // change ensures.
            const std::size_t at = generator() % damaged.size();
            const std::uint32_t choice = generator() % 4;
            if (choice == 0) damaged[at] = static_cast<std::uint8_t>(generator());
            // Writes one of the 64 highest 32-bit values, aimed at size fields, where adding a
            // header or an offset could overflow.
            if (choice == 1 && at + 4 <= damaged.size())
                put(damaged, static_cast<std::int64_t>(0xFFFFFFFF - generator() % 64), at, 4);
            // Small values from 0 to 127 give sizes that are plausible but wrong, so chunks begin
            // in the middle of others.
            if (choice == 2 && at + 4 <= damaged.size())
                put(damaged, static_cast<std::int64_t>(generator() % 128), at, 4);
            // Cuts the file at the chosen byte. Position 0 leaves nothing, and the next line then
            // starts again from the good file.
            if (choice == 3) damaged.resize(at);
            if (damaged.empty()) damaged = good;
        }
        probe(damaged, "damaged.wav");
    }
}

TEST(Wave, secondReadOfAURLComesFromTheCache) {
    const test::TempDir folder;
    const fs::path path = writeTo(folder, "kick.wav", test::wavBytes({.channels = 2, .data = pcm16({1, 2, 3, 4})}));
    // Captured by reference below, so changing it later changes what the existing catalogue is
    // told.
    bool stop = false;
    WavCatalogue catalogue([&] { return stop; });
    const Wave first = catalogue.wave(path);
    fs::remove(path);
    stop = true;  // a cached answer needs neither the file nor a cancellation point
    EXPECT_EQ(catalogue.wave(path), first);
    // Four 16-bit values in two channels make two frames.
    EXPECT_EQ(first.sourceFrames, 2);

    // Failures are not cached: the same path is read again once it holds a WAV.
    const fs::path later = writeTo(folder, "later.wav", Bytes{'R', 'I', 'F', 'F'});
    // A second catalogue is needed because the first one is now told to stop.
    WavCatalogue fresh({});
    EXPECT_FAILURE(fresh.wave(later), "Not a WAV: later.wav");
    fs::remove(later);
    writeTo(folder, "later.wav", test::wavBytes({.data = pcm16({5})}));
    EXPECT_EQ(fresh.wave(later).sourceFrames, 1);

    // A missing file is the file system's error, passed on.
    EXPECT_THROW(fresh.wave(folder / "absent.wav"), fs::filesystem_error);
}

TEST(Wave, asksToStopBeforeReadingAndEvery65536BytesOfFloatAudio) {
    const test::TempDir folder;
    // Three stretches of float audio: polls at byte 0, 65,536 and 131,072 of the data.
    const std::size_t samples = 2 * 65536 / 4 + 1;
    // Writes the same quiet audio each time, with a NaN at the given sample index if there is one.
    const auto floatFile = [&](std::optional<std::size_t> nanAt) {
        std::vector<float> audio(samples, 0.25f);
        if (nanAt) audio[*nanAt] = std::numeric_limits<float>::quiet_NaN();
        return writeTo(folder, "float.wav", test::wavBytes({.formatTag = 3, .bits = 32, .data = float32(audio)}));
    };

    struct Case {
        const char* name;
        // Calls count from 1: the first comes before reading, and calls 2 to 4 are the polls at
        // the start of the three stretches. Zero matches no call.
        int stopAtCall;
        std::optional<std::size_t> nanAt;
        std::string failure;
    };
    const std::string nan = "Float WAV contains NaN or infinity: float.wav";
    // A stretch holds 16,384 floats. Index 16,383 is the last one in the first stretch, so its NaN
    // is met before call 3 can stop the read. Index 16,384 opens the second stretch, where call 3
    // comes first and the cancellation wins.
    const Case cases[] = {
        {"before reading", 1, {}, "Cancelled."},
        {"first stretch", 2, {}, "Cancelled."},
        {"second stretch", 3, {}, "Cancelled."},
        {"last sample's stretch", 4, {}, "Cancelled."},
        {"never", 0, {}, ""},
        {"NaN found before the next poll", 3, 65536 / 4 - 1, nan},
        {"NaN lies beyond the poll that stops", 3, 65536 / 4, "Cancelled."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path path = floatFile(c.nanAt);
        int calls = 0;
        WavCatalogue catalogue([&] { return ++calls == c.stopAtCall; });
        if (c.failure.empty()) {
            EXPECT_EQ(catalogue.wave(path).floatPeak, 0.25);
            // One question before reading and three polls; a changed stretch length would show
            // here.
            EXPECT_EQ(calls, 4);
        } else {
            EXPECT_FAILURE(catalogue.wave(path), c.failure);
            // A read that was stopped must not leave a partly checked entry in the cache.
            EXPECT_EQ(catalogue.size(), 0u);
        }
        fs::remove(path);
    }

    // Integer audio is not scanned: the one question is asked before reading.
    const fs::path pcm =
        writeTo(folder, "pcm.wav", test::wavBytes({.data = pcm16(std::vector<std::int16_t>(100000, 1))}));
    int calls = 0;
    // Any second question would cancel the read. The 200,000 bytes of audio span more than three
    // stretches, so a scan of them would certainly ask again.
    WavCatalogue catalogue([&] { return ++calls > 1; });
    EXPECT_EQ(catalogue.wave(pcm).sourceFrames, 100000);
    EXPECT_EQ(calls, 1);
}

// Runs a program with fixed arguments (no shell) and returns its exit status and standard output,
// with standard error too when `withErrors` is set. A program that cannot be started gives -1.
struct Run {
    // Stays at -1 unless the child ends normally, so a result of 0 always means that the program
    // ran and succeeded.
    int status = -1;
    std::string output;
};

// Starts the child with its output on a pipe, reads the pipe to its end and only then waits for
// the exit status.
Run run(const std::vector<std::string>& arguments, bool withErrors = false) {
    int pipeEnds[2];
    if (::pipe(pipeEnds) != 0) return {};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The child performs these actions in the order in which they are added. The pipe must be
    // copied to descriptor 1, and to 2 if wanted, before the two original ends are closed.
    posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], 1);
    if (withErrors) {
        posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], 2);
    } else {
        // Error output that was not asked for is thrown away, so it cannot mix with a value that
        // is compared.
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    }
    posix_spawn_file_actions_addclose(&actions, pipeEnds[0]);
    posix_spawn_file_actions_addclose(&actions, pipeEnds[1]);
    // The pointers refer to the caller's strings, which outlive the call. The list has to end with
    // a null pointer, and the cast only satisfies the signature of posix_spawnp.
    std::vector<char*> argv;
    argv.reserve(arguments.size());
    for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    pid_t pid = 0;
    const int error = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipeEnds[1]);
    Run result;
    char buffer[4096];
    ssize_t n = 0;
    // The loop ends once no write end is open, so the parent has closed its own copy first;
    // otherwise it would wait for itself. Reading before waitpid also keeps a child with much
    // output from blocking on a full pipe.
    while ((n = ::read(pipeEnds[0], buffer, sizeof buffer)) > 0)
        result.output.append(buffer, static_cast<std::size_t>(n));
    ::close(pipeEnds[0]);
    // After a failed start there is no child to wait for, so the function returns before waitpid.
    if (error != 0) return {};
    int status = 0;
    // A child killed by a signal has no exit status and is reported as -1 too.
    if (::waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return {};
    result.status = WEXITSTATUS(status);
    return result;
}

// A missing program shows up as -1 or, where the child itself finds that it cannot execute it, as
// status 127; neither equals 0.
bool haveSox() { return run({"sox", "--version"}).status == 0; }

// One field as soxi reports it, without the line break.
std::string soxi(const std::string& option, const fs::path& file) {
    const Run result = run({"soxi", option, file.string()});
    // A function that returns a value cannot use the ASSERT macros, so a failure is recorded here
    // and the text is still returned.
    EXPECT_EQ(result.status, 0) << "soxi " << option << " " << file;
    std::string text = result.output;
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    return text;
}

// sox's "stat" figure after `label`, e.g. "Maximum amplitude:".
double soxStat(const std::string& output, const std::string& label) {
    const auto at = output.find(label);
    EXPECT_NE(at, std::string::npos) << label;
    // Without the label there is no position to read from; the expectation above has already
    // failed the test.
    if (at == std::string::npos) return NAN;
    // The blanks that sox prints between the label and the figure need no handling, because strtod
    // skips them.
    return std::strtod(output.c_str() + at + label.size(), nullptr);
}

// Checks what the reader says about `file` against what sox reads from it: channels, rate, bits,
// frames, encoding, the audio bytes themselves and, for float audio, the peak.
void expectAsSoxReadsIt(const fs::path& file, const test::TempDir& scratch) {
    SCOPED_TRACE(file.string());
    WavCatalogue catalogue({});
    const Wave wave = catalogue.wave(file);
    // soxi prints text, so the numbers are turned into strings rather than its output being
    // parsed.
    EXPECT_EQ(std::to_string(wave.channels), soxi("-c", file));
    EXPECT_EQ(std::to_string(wave.sampleRate), soxi("-r", file));
    EXPECT_EQ(std::to_string(wave.bits), soxi("-b", file));
    EXPECT_EQ(std::to_string(wave.sourceFrames), soxi("-s", file));
    EXPECT_EQ(wave.encoding == 3 ? "Floating Point PCM" : "Signed Integer PCM", soxi("-e", file));

    // sox writes the decoded audio as raw bytes in the file's own encoding: they must be exactly
    // the bytes the reader located.
    const fs::path raw = scratch / "audio.raw";
    ASSERT_EQ(run({"sox", "-V1", file.string(), "-t", "raw", raw.string()}).status, 0);
    const Bytes audio = readFile(raw);
    const Bytes whole = readFile(file);
    // This must hold before the comparison below reads from the offset, or that would run past the
    // end of the file's bytes.
    ASSERT_LE(static_cast<std::uint64_t>(wave.offset + wave.length), whole.size());
    EXPECT_EQ(static_cast<std::int64_t>(audio.size()), wave.length);
    EXPECT_TRUE(std::equal(audio.begin(), audio.end(), whole.begin() + wave.offset));
    // Later calls with the same scratch folder use this name again.
    fs::remove(raw);
    EXPECT_EQ(wave.sourceHash, digest(whole));

    if (wave.encoding == 3) {
        // sox prints the figures of "stat" on standard error, hence the second argument.
        const Run stat = run({"sox", file.string(), "-n", "stat"}, true);
        // The peak is a magnitude, so a minimum of -0.9 counts as much as a maximum of 0.9.
        const double peak = std::max(std::fabs(soxStat(stat.output, "Maximum amplitude:")),
                                     std::fabs(soxStat(stat.output, "Minimum amplitude:")));
        ASSERT_TRUE(wave.floatPeak.has_value());
        // sox prints a rounded decimal figure, so equality would be too strict.
        EXPECT_NEAR(*wave.floatPeak, peak, 1e-6);
    } else {
        EXPECT_FALSE(wave.floatPeak.has_value());
    }
}

TEST(Wave, readsFilesWrittenBySox) {
    if (!haveSox()) GTEST_SKIP() << "sox is not installed (scripts/setup installs it)";
    const test::TempDir folder;
    // The values are kept as text because they go unchanged into the command line and the file
    // name.
    struct Case {
        const char* bits;
        const char* encoding;
        const char* channels;
        const char* rate;
    };
    const Case cases[] = {
        {"16", "signed-integer", "1", "22050"}, {"16", "signed-integer", "2", "48000"},
        {"24", "signed-integer", "2", "44100"}, {"24", "signed-integer", "1", "96000"},
        {"32", "signed-integer", "1", "48000"}, {"32", "signed-integer", "2", "22050"},
        {"32", "floating-point", "2", "96000"}, {"32", "floating-point", "1", "44100"},
    };
    for (const Case& c : cases) {
        const fs::path file = folder / fmt::format("sox-{}-{}-{}-{}.wav", c.bits, c.encoding, c.channels, c.rate);
        // "wavpcm" keeps the plain format tags 1 and 3; sox's default "wav" writes the
        // extensible tag for more than 16 bits.
        ASSERT_EQ(run({"sox",      "-V1", "-n",     "-r",          c.rate,  "-b",   c.bits, "-c",  c.channels, "-e",
                       c.encoding, "-t",  "wavpcm", file.string(), "synth", "0.05", "sine", "440", "vol",      "0.9"})
                      .status,
                  0);
        // The folder also serves as scratch space; audio.raw cannot clash with the names made
        // here, which start with "sox-".
        expectAsSoxReadsIt(file, folder);
    }

    // sox's default 24-bit output uses the extensible format tag, which is refused by design.
    const fs::path extensible = folder / "extensible.wav";
    ASSERT_EQ(run({"sox", "-V1", "-n", "-r", "48000", "-b", "24", "-c", "2", "-e", "signed-integer",
                   extensible.string(), "synth", "0.05", "sine", "440"})
                  .status,
              0);
    // Shows that the depth is one the reader accepts, so the refusal below is due to the format
    // tag alone.
    ASSERT_EQ(soxi("-b", extensible), "24");
    WavCatalogue catalogue({});
    EXPECT_FAILURE(catalogue.wave(extensible),
                   "Requires mono/stereo PCM 16/24/32-bit or IEEE Float32 WAV: extensible.wav");
}

TEST(Wave, readsRealFilesWithManyChunks) {
    if (!haveSox()) GTEST_SKIP() << "sox is not installed (scripts/setup installs it)";
    REQUIRE_CORPUS(oscar, "ol_dsp/Oscar.WAV");
    REQUIRE_CORPUS(dub, "ol_dsp/Dub Tao A Kit.WAV");
    REQUIRE_CORPUS(hat, "mpcmaid/chh.wav");
    const test::TempDir scratch;
    // Each file gets a catalogue of its own inside the helper. The blanks in one of the names need
    // no quoting, since no shell splits the arguments.
    for (const fs::path& file : {oscar, dub, hat}) expectAsSoxReadsIt(file, scratch);
}

}  // namespace
}  // namespace quorvane
