/*
 * Checks the small building blocks the rest of the converter rests on: byte order, digests,
 * labels, frame arithmetic, summaries of missing samples, cancellation and the wording of errors.
 * Most tests walk a table of cases whose name is put in the trace, so a failure tells which row
 * broke. The threaded digest is compared with the one-shot digest, which is itself pinned to known
 * SHA-256 values first. The error tests throw real exceptions and compare the sentence messageOf
 * makes of them, so they fix both the wording and how the cause is told apart.
 */
#include "core/Bytes.h"
#include "core/Cancellation.h"
#include "core/Digest.h"
#include "core/Failure.h"
#include "core/Files.h"
#include "core/Labels.h"
#include "core/Records.h"
#include "support/Support.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <new>
#include <system_error>
#include <thread>
#include <vector>

namespace quorvane {
namespace {

namespace fs = std::filesystem;

Wave waveOf(std::int64_t sourceFrames, std::int64_t rate) {
    Wave wave;
    wave.sourceFrames = sourceFrames;
    wave.sampleRate = rate;
    wave.channels = 2;
    return wave;
}

TEST(Bytes, readsAndWritesLittleEndian) {
    // All bits set shows that the readers return unsigned values: a sign extended on the way would
    // not give 4294967295.
    const Bytes ones = {0xFF, 0xFF, 0xFF, 0xFF};
    EXPECT_EQ(u32(ones, 0), 4294967295u);
    EXPECT_EQ(u16(ones, 2), 65535u);
    const Bytes mixed = {0x01, 0x02, 0x03, 0x04};
    // Offset 1 is odd on purpose: bytes 02 03 are read as 0x0302 without needing alignment.
    EXPECT_EQ(u16(mixed, 1), 0x0302u);
    EXPECT_EQ(u32(mixed, 0), 0x04030201u);

    struct Case {
        const char* name;
        std::int64_t value;
        std::size_t count;
        Bytes expected;
    };
    // A count narrower than the value keeps its low bytes, so 0x12345 in two bytes is 45 23. A
    // count beyond eight is filled with the sign, which cannot come from shifting a 64-bit value
    // that far, as such a shift is undefined.
    const Case cases[] = {
        {"minus one in 16 bits", -1, 2, {0xFF, 0xFF}},
        {"258 in 32 bits", 258, 4, {0x02, 0x01, 0x00, 0x00}},
        {"low bytes only", 0x12345, 2, {0x45, 0x23}},
        {"sign repeats past eight bytes", -2, 10, {0xFE, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}},
        {"positive past eight bytes", 1, 9, {0x01, 0, 0, 0, 0, 0, 0, 0, 0}},
        {"one byte", 0x1FF, 1, {0xFF}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The byte already there shows that add appends and leaves earlier content alone.
        Bytes out = {0xAA};
        add(out, c.value, c.count);
        ASSERT_EQ(out.size(), c.count + 1);
        EXPECT_EQ(out[0], 0xAA);
        EXPECT_EQ(Bytes(out.begin() + 1, out.end()), c.expected);
    }
    Bytes buffer(6, 0x00);
    // The arguments are value, offset and count: put overwrites bytes 3 and 4 in place, low byte
    // first, and the buffer keeps its size.
    put(buffer, 0x0A0B, 3, 2);
    EXPECT_EQ(buffer, (Bytes{0, 0, 0, 0x0B, 0x0A, 0}));
}

TEST(Digest, isLowerCaseSha256) {
    // Empty input has a digest of its own; it is not an error and not an empty string.
    EXPECT_EQ(digest({}), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    const std::string abc = "abc";
    EXPECT_EQ(digest(std::span(reinterpret_cast<const std::uint8_t*>(abc.data()), abc.size())),
              "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

// Bytes handed over in pieces of any size, across chunk boundaries and more than the ring holds at
// once, hash to what the one-shot digest gives; an object dropped with chunks still queued returns
// without waiting for them, and the next one on the thread (reusing its chunks) is not affected.
TEST(Digest, onItsOwnThreadEqualsTheOneShotDigest) {
    constexpr std::size_t chunk = Sha256Thread::chunkBytes;
    // Three times what the ring holds, so chunks have to be emptied and filled again, and 12345
    // bytes more so that the last chunk is only partly full.
    Bytes bytes(3 * Sha256Thread::chunks * chunk + 12345);
    std::uint32_t state = 7;
    // The state wraps at 32 bits, which unsigned arithmetic defines, and its top byte is taken
    // because the low bits of such a generator repeat quickly. The first byte is 1025555898 >> 24
    // = 61. The fixed start makes each run hash the same data.
    for (std::uint8_t& b : bytes) b = static_cast<std::uint8_t>((state = state * 1664525 + 1013904223) >> 24);
    struct Case {
        const char* name;
        std::size_t length;
        // At least one piece must be longer than 0 for a case that has bytes, or the loop below
        // would never advance.
        std::vector<std::size_t> pieces;  // taken in turn until the bytes run out
    };
    const Case cases[] = {
        {"nothing", 0, {1}},
        {"one byte", 1, {1}},
        {"one chunk exactly", chunk, {chunk}},
        {"a chunk and a byte", chunk + 1, {chunk}},
        {"one piece of many chunks", bytes.size(), {bytes.size()}},
        {"pieces across chunk boundaries", bytes.size(), {1, chunk - 1, 100000, 3, chunk + 7}},
        {"empty pieces between", 5 * chunk, {0, chunk / 2, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::span<const std::uint8_t> all(bytes.data(), c.length);
        Sha256Thread hash;
        // For a length of 0 the loop is not entered, so finish() is also tested without any update
        // before it.
        for (std::size_t at = 0, i = 0; at < all.size(); ++i) {
            // The list is used in rotation and the last piece is cut to what remains: a chunk and
            // a byte, taken by whole chunks, ends with a piece of 1.
            const std::size_t n = std::min(c.pieces[i % c.pieces.size()], all.size() - at);
            hash.update(all.subspan(at, n));
            at += n;
        }
        EXPECT_EQ(hash.finish(), digest(all));
    }
    {
        Sha256Thread dropped;
        // Far more chunks than the ring holds are handed over, and finish() is never called; the
        // destructor runs at the closing brace with work possibly left.
        for (int i = 0; i < 100; ++i) dropped.update({bytes.data(), chunk});
    }
    Sha256Thread again;
    again.update(bytes);
    EXPECT_EQ(again.finish(), digest(bytes));
    // One on another thread at the same time gets chunks of its own.
    std::string other;
    // Both threads only read bytes, and other is written by this thread alone until it is joined.
    std::thread beside([&] {
        Sha256Thread hash;
        hash.update({bytes.data(), 2 * chunk});
        other = hash.finish();
    });
    Sha256Thread here;
    here.update(bytes);
    EXPECT_EQ(here.finish(), digest(bytes));
    // The join comes after this thread's own digest so that the two can run side by side, and
    // before other is read, which it makes visible here.
    beside.join();
    EXPECT_EQ(other, digest({bytes.data(), 2 * chunk}));
}

TEST(Labels, padAndSizeLabels) {
    struct Case {
        int pad;
        const char* label;
    };
    for (const Case& c :
         {Case{1, "A01"}, Case{12, "A12"}, Case{16, "A16"}, Case{17, "B01"}, Case{48, "C16"}, Case{64, "D16"}}) {
        EXPECT_EQ(label(c.pad), c.label) << c.pad;
    }
    EXPECT_EQ(sizeLabel(0), "0.00 MB");
    EXPECT_EQ(sizeLabel(1457664), "1.46 MB");
    EXPECT_EQ(sizeLabel(4405248), "4.41 MB");
    // Sizes are in decimal megabytes with two places: 134217728 bytes are 134.22 MB rather than
    // 128. A negative size keeps its sign, -0.005 being shown as -0.01.
    EXPECT_EQ(sizeLabel(-5000), "-0.01 MB");
    EXPECT_EQ(sizeLabel(134217728), "134.22 MB");
}

TEST(Labels, padNotesCoverEveryNoteOnce) {
    std::vector<int> notes(padNotes.begin(), padNotes.end());
    std::sort(notes.begin(), notes.end());
    // After sorting, entry i must be exactly 35 + i. A duplicate or a gap would shift the entries
    // after it, so this proves that the notes 35 to 98 each occur once.
    for (int i = 0; i < 64; ++i) EXPECT_EQ(notes[static_cast<std::size_t>(i)], 35 + i);
    // Sorting hides which pad has which note, so the first and last pads are checked in the
    // original order.
    EXPECT_EQ(padNotes[0], 37);
    EXPECT_EQ(padNotes[63], 98);
}

TEST(Wave, framesOnTheCdTimeline) {
    // A wave is never shorter than one frame: an empty source gives 1, and so does one frame at 96
    // kHz, which is 0.46 of a frame and would round to 0.
    EXPECT_EQ(waveOf(0, 44100).frames(), 1);
    EXPECT_EQ(waveOf(1, 96000).frames(), 1);
    EXPECT_EQ(waveOf(48000, 48000).frames(), 44100);
    EXPECT_EQ(waveOf(48000, 48000).frameAt44100(24000), 22050);
    // 1 frame at 88.2 kHz is half a frame: halves round away from zero.
    EXPECT_EQ(waveOf(0, 88200).frameAt44100(1), 1);
    EXPECT_EQ(waveOf(0, 88200).frameAt44100(-1), -1);
    // Three frames at 88.2 kHz are 1.5 on this timeline, rounded up to 2.
    EXPECT_EQ(waveOf(3, 88200).frames(), 2);
}

TEST(StoredAudio, geometryAfterPitchShift) {
    // A source of `sourceFrames` at `rate` with the sound's positions, stored `pitch` tenths higher.
    struct Case {
        const char* name;
        // The positions are given on the 44.1 kHz timeline, while sourceFrames counts at the
        // source's own rate.
        std::int64_t sourceFrames, rate, start, end, loopStart;
        int pitch;
        std::int64_t frames, storedStart, storedEnd, storedLoopStart;
        double effectiveRate;
    };
    // Lengths and positions are divided by 2^(pitch / 120), and the effective rate is multiplied
    // by it. An octave up turns 1001 frames into 500.5, stored as 501, and position 1000 into 500.
    // With no shift the rate stays the source's 48000 even though the length is counted at 44.1
    // kHz.
    const Case cases[] = {
        {"unshifted: the length on the 44.1 kHz timeline", 48000, 48000, 100, 44100, 200, 0, 44100, 100, 44100, 200,
         48000.0},
        {"an octave up: 500.5 frames round up", 1001, 44100, 1000, 1001, 1000, 120, 501, 500, 501, 500, 88200.0},
        {"one frame stays one frame", 1, 44100, 0, 1, 0, 120, 1, 0, 1, 0, 88200.0},
        // Rounding pushes start and end to the stored length: the clamps keep start < end <= frames.
        {"clamped to the stored length", 3, 44100, 2, 3, 2, 120, 2, 1, 2, 1, 88200.0},
        {"a downward shift stretches positions", 1000, 44100, 10, 500, 20, -120, 2000, 20, 1000, 40, 22050.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Sound sound;
        sound.wave = waveOf(c.sourceFrames, c.rate);
        sound.start = c.start;
        sound.end = c.end;
        sound.loopStart = c.loopStart;
        const StoredAudio stored(sound, c.pitch);
        EXPECT_EQ(stored.frames, c.frames);
        EXPECT_EQ(stored.start, c.storedStart);
        EXPECT_EQ(stored.end, c.storedEnd);
        EXPECT_EQ(stored.loopStart, c.storedLoopStart);
        // Comparing doubles exactly holds here because the cases shift by whole octaves or not at
        // all, so the factors are 0.5, 1 and 2.
        EXPECT_EQ(stored.effectiveRate, c.effectiveRate);
    }
}

TEST(MissingSample, descriptionAndSummary) {
    MissingSample kick{.pad = 17, .name = "Kick", .reason = "Sample not found."};
    EXPECT_EQ(kick.description(), "B01 \u00B7 Kick: Sample not found.");

    struct Case {
        const char* name;
        std::vector<MissingSample> missing;
        const char* summary;
    };
    // A record without any flag is what the summary counts as unavailable.
    const MissingSample plain{};
    const MissingSample tooLong{.tooLongForDisk = true};
    const MissingSample ram{.omittedForRAM = true};
    const MissingSample padLimit{.omittedForPadLimit = true};
    const MissingSample diskSet{.omittedForDiskSet = true};
    // Flags are counted one by one, so this single record appears under two causes and not under
    // unavailable.
    const MissingSample ramAndDiskSet{.omittedForRAM = true, .omittedForDiskSet = true};
    // The order in the summary is fixed and does not follow the order of the records: the last row
    // lists them almost reversed. Causes with a count of 0 are left out, so no records give an
    // empty text. The wording for the disk set changes from sample to samples at 2.
    const Case cases[] = {
        {"none", {}, ""},
        {"two flags on one record", {ramAndDiskSet}, "1 omitted for RAM \u00B7 1 sample omitted for 3-HFE limit"},
        {"unavailable and too long", {plain, tooLong, plain}, "1 too long for HFE \u00B7 2 unavailable"},
        {"every cause in order",
         {plain, diskSet, diskSet, padLimit, ram, tooLong},
         "1 too long for HFE \u00B7 1 omitted for RAM \u00B7 1 beyond 48 pads \u00B7 2 samples omitted for 3-HFE limit "
         "\u00B7 1 unavailable"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Program program;
        program.missing = c.missing;
        EXPECT_EQ(program.missingSummary(), c.summary);
    }
}

TEST(Cancellation, staysSetForEveryThread) {
    Cancellation flag;
    EXPECT_FALSE(flag.check());
    flag.cancel();
    bool seen = false;
    // The join makes the other thread's write to seen visible before it is checked.
    std::thread([&] { seen = flag.check(); }).join();
    EXPECT_TRUE(seen);
    EXPECT_TRUE(flag.check());
    // checkCancelled takes a function to ask and turns a true answer into the exception, which
    // lets a long task stop from deep inside its calls.
    EXPECT_FAILURE(checkCancelled([&] { return flag.check(); }), "Cancelled.");
    EXPECT_NO_THROW(checkCancelled([] { return false; }));
}

TEST(Failure, requireThrowsTheMessage) {
    EXPECT_NO_THROW(require(true, "never"));
    EXPECT_FAILURE(require(false, "Invalid MPC filename."), "Invalid MPC filename.");
    EXPECT_STREQ(Failure("Cancelled.").what(), "Cancelled.");
}

std::error_code code(std::errc error) { return std::make_error_code(error); }

// Every error reaches the person as a plain sentence: the platform's description, the file's own
// name and the step that failed, never the library's decoration.
TEST(Failure, messagesAreSentencesWithoutTheLibrarysDecoration) {
    const fs::path kick = "/tmp/create/Samples/Kick.wav";  // "create" in a folder name says nothing
    struct Case {
        const char* name;
        // A function that throws, so that each case can raise its own exception type, including
        // ones the standard library produces itself.
        std::function<void()> raise;
        std::string message;
    };
    // The same error code can lead to different sentences: resource_unavailable_try_again without
    // a file means that no thread could be started and is told as lack of memory, while with a
    // file it stays that file's problem. The verb comes from the exception's text, with open, read
    // and listing all told as read. The 18 in the first case is the full length including the NUL,
    // which a plain literal would cut at 15.
    const Case cases[] = {
        {"a Failure keeps its sentence, NUL and all", [] { throw Failure(std::string("Missing WAV: Ki\0ck", 18)); },
         std::string("Missing WAV: Ki\0ck", 18)},
        {"open refused",
         [&] { throw fs::filesystem_error("Cannot open file", kick, code(std::errc::permission_denied)); },
         "Cannot read \u201CKick.wav\u201D: Permission denied."},
        {"read failed", [&] { throw fs::filesystem_error("Cannot read file", kick, code(std::errc::io_error)); },
         "Cannot read \u201CKick.wav\u201D: Input/output error."},
        {"folder listing",
         [] {
             // The trailing slash leaves this path without a last component, so the whole path is
             // shown; the folder below, written without one, is named just Kits.
             throw fs::filesystem_error("directory iterator cannot open directory", "/media/Kits/",
                                        code(std::errc::no_such_file_or_directory));
         },
         "Cannot read \u201C/media/Kits/\u201D: No such file or directory."},
        {"folder creation",
         [] {
             throw fs::filesystem_error("cannot create directory", "/media/usb/Kits",
                                        code(std::errc::read_only_file_system));
         },
         "Cannot create \u201CKits\u201D: Read-only file system."},
        {"write",
         [] { throw fs::filesystem_error("Cannot write file", "A01.SND", code(std::errc::no_space_on_device)); },
         "Cannot write \u201CA01.SND\u201D: No space left on device."},
        {"rename", [] { throw fs::filesystem_error("cannot rename", "Kit", "Kit 2", code(std::errc::file_exists)); },
         "Cannot move \u201CKit\u201D: File exists."},
        {"remove", [] { throw fs::filesystem_error("cannot remove", "Kit", code(std::errc::device_or_resource_busy)); },
         "Cannot remove \u201CKit\u201D: Device or resource busy."},
        {"a name with a line break is shown escaped",
         [] { throw fs::filesystem_error("Cannot open file", "Two\nLines.wav", code(std::errc::permission_denied)); },
         "Cannot read \u201CTwo\\nLines.wav\u201D: Permission denied."},
        {"a platform error without a file", [] { throw std::system_error(code(std::errc::no_space_on_device)); },
         "No space left on device."},
        {"memory", [] { throw std::bad_alloc(); }, "Not enough memory."},
        {"no thread to be had", [] { throw std::system_error(code(std::errc::resource_unavailable_try_again)); },
         "Not enough memory."},
        {"a drive pulled out of its FUSE driver",
         [&] { throw fs::filesystem_error("Cannot read file", kick, code(std::errc::not_connected)); },
         "Cannot read \u201CKick.wav\u201D: The drive was disconnected."},
        {"a drive pulled out while it was written",
         [] { throw std::system_error(code(std::errc::connection_aborted)); }, "The drive was disconnected."},
        {"a file that cannot be had for now stays the file's",
         [&] { throw fs::filesystem_error("Cannot read file", kick, code(std::errc::resource_unavailable_try_again)); },
         "Cannot read \u201CKick.wav\u201D: Resource temporarily unavailable."},
        {"a size beyond any memory", [] { std::vector<int>().reserve(std::vector<int>().max_size() + 1); },
         "Not enough memory."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            c.raise();
            // Reached only when nothing was thrown. It records a failure without throwing, so the
            // remaining cases still run.
            ADD_FAILURE() << "nothing thrown";
        } catch (const std::exception& error) {
            EXPECT_EQ(messageOf(error), c.message);
        }
    }

    // A FIFO where a file belongs is refused with "Invalid argument", which is told as what it is.
    test::TempDir dir;
    // An assertion, since without the FIFO the read below would fail as a missing file and the
    // sentence compared would be about something else.
    ASSERT_EQ(::mkfifo((dir / "Kick.wav").c_str(), 0644), 0);
    try {
        readFile(dir / "Kick.wav");
        ADD_FAILURE() << "a FIFO was read";
    } catch (const std::exception& error) {
        EXPECT_EQ(messageOf(error), "Cannot read \u201CKick.wav\u201D: Not a regular file.");
    }
}

}  // namespace
}  // namespace quorvane
