/*
 * Writes files into temporary directories and checks what the readers give back: whole contents,
 * kept ranges, digests, and an error for whatever cannot be read. Test bytes come from arithmetic
 * on their index, so expected contents are computed rather than stored. Two kinds of state outlive
 * a single call here: the spare block a thread keeps after a LoadedFile is released, and the
 * resource folder, which is set for the whole process. The remaining checks cover path containment
 * through symbolic links and the escaping of unprintable characters in text shown to people.
 */
#include "core/Digest.h"
#include "core/Failure.h"
#include "core/Files.h"
#include "core/Resources.h"
#include "core/Visible.h"
#include "support/Support.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <filesystem>
#include <functional>
#include <optional>
#include <thread>

namespace quorvane {
namespace {

namespace fs = std::filesystem;

TEST(Files, writesNewFilesOnlyAndReadsThemBack) {
    test::TempDir dir;
    const Bytes bytes = {1, 2, 3, 0, 255};
    writeNewFile(dir / "a.bin", bytes);
    EXPECT_EQ(readFile(dir / "a.bin"), bytes);
    // The refusal must come before the existing file is opened for truncation, which is why the
    // content is compared again afterwards.
    EXPECT_THROW(writeNewFile(dir / "a.bin", Bytes{9}), fs::filesystem_error);
    EXPECT_EQ(readFile(dir / "a.bin"), bytes);  // untouched
}

TEST(Files, loadsWholeFilesWithoutMappingThem) {
    test::TempDir dir;
    Bytes bytes(300001);
    // i * 7 alone repeats every 256 bytes, so the added i / 251 shifts the pattern: byte 0 is 0,
    // while byte 256 is 1792 + 1, stored as 1. A block copied to the wrong place therefore shows
    // up.
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(i * 7 + i / 251);
    writeNewFile(dir / "a.bin", bytes);
    writeNewFile(dir / "empty", Bytes{});
    const LoadedFile loaded(dir / "a.bin");
    EXPECT_EQ(Bytes(loaded.bytes().begin(), loaded.bytes().end()), bytes);
    EXPECT_TRUE(LoadedFile(dir / "empty").bytes().empty());
    EXPECT_TRUE(readFile(dir / "empty").empty());
    // A directory counts as unreadable just like a missing path, and both must give the same
    // exception type from both ways of reading.
    for (const fs::path& bad : {dir / "missing", dir.path()}) {
        EXPECT_THROW(LoadedFile{bad}, fs::filesystem_error);
        EXPECT_THROW(readFile(bad), fs::filesystem_error);
    }
    // What was read stays readable after the file is cut short (a mapping would fault on it).
    fs::resize_file(dir / "a.bin", 10);
    EXPECT_EQ(Bytes(loaded.bytes().begin(), loaded.bytes().end()), bytes);
    EXPECT_EQ(readFile(dir / "a.bin"), Bytes(bytes.begin(), bytes.begin() + 10));
}

// A released block is read into again by the next file of the thread that released it: it must
// hold that file's bytes only, whichever thread loaded it first and whether or not it still runs.
TEST(Files, loadedBlocksPassBetweenFilesAndThreadsIntact) {
    test::TempDir dir;
    Bytes large(1 << 20), small(70001);
    // The two patterns start 1, 6, 11 and 3, 14, 25, so bytes left in a reused block from the
    // other file would break the comparison.
    for (std::size_t i = 0; i < large.size(); ++i) large[i] = static_cast<std::uint8_t>(i * 5 + 1);
    for (std::size_t i = 0; i < small.size(); ++i) small[i] = static_cast<std::uint8_t>(i * 11 + 3);
    writeNewFile(dir / "large", large);
    writeNewFile(dir / "small", small);
    const auto bytesOf = [](const LoadedFile& f) { return Bytes(f.bytes().begin(), f.bytes().end()); };
    // The optional lets the object be built on one thread and destroyed on another at a chosen
    // moment, which is what moves its block between them.
    std::optional<LoadedFile> fromThread;
    std::thread([&] { fromThread.emplace(dir / "large"); }).join();  // its thread has ended
    EXPECT_EQ(bytesOf(*fromThread), large);
    fromThread.reset();  // handed to this thread's spare
    const LoadedFile first(dir / "small");
    const LoadedFile second(dir / "large");  // the spare is in use: a block of its own
    EXPECT_EQ(bytesOf(first), small);
    EXPECT_EQ(bytesOf(second), large);
    std::optional<LoadedFile> released(std::in_place, dir / "small");
    std::thread([&] { released.reset(); }).join();  // kept by a thread that then ends
    // The range is offset 5 and length 10, so bytes 5 to 14 are expected. The temporary lives
    // until the full expression ends, long enough for bytesOf to copy from it.
    EXPECT_EQ(bytesOf(LoadedFile(dir / "small", {}, {5, 10})), Bytes(small.begin() + 5, small.begin() + 15));
}

TEST(Files, digestOfAFileEqualsTheDigestOfItsBytes) {
    test::TempDir dir;
    // Sizes around the read block, so the last partial block and an exact multiple both count.
    for (const std::size_t size : {std::size_t{0}, std::size_t{1}, std::size_t{262144}, std::size_t{600001}}) {
        // Size 600001 is two blocks of 262144 with 75713 bytes left over; size 0 must give the
        // digest of no input.
        SCOPED_TRACE(size);
        Bytes bytes(size);
        for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<std::uint8_t>(i * 131 + i / 977);
        const fs::path path = dir.path() / fs::path(std::to_string(size));
        writeNewFile(path, bytes);
        EXPECT_EQ(digestFile(path), digest(bytes));
    }
    EXPECT_THROW(digestFile(dir / "missing"), fs::filesystem_error);
}

TEST(Files, pathsHiddenEntriesAndContainment) {
    EXPECT_EQ(standardise("/a/b/../c/./d/"), fs::path("/a/c/d"));
    // A parent step at the root stays at the root: /a/.. is /, the second .. changes nothing, and
    // b follows.
    EXPECT_EQ(standardise("/a/../../b"), fs::path("/b"));
    EXPECT_TRUE(isHidden("/x/.DS_Store"));
    // A dot in the middle of a folder name does not hide what lies in it.
    EXPECT_FALSE(isHidden("/x.y/kick.wav"));

    test::TempDir dir;
    fs::create_directories(dir / "root/sub");
    fs::create_directories(dir / "root 2");
    fs::create_directories(dir / "outside");
    test::writeFile(dir / "outside/secret.wav", "x");
    // This link lies inside the root by name but leads out of it, so containment has to be judged
    // on the link's target.
    fs::create_symlink(dir / "outside/secret.wav", dir / "root/sub/link.wav");
    fs::create_symlink(dir / "root", dir / "alias");
    const fs::path root = dir / "root";
    EXPECT_TRUE(isInside(dir / "root/sub", root));
    // x.wav does not exist: a path can be tested for containment before the file is created.
    EXPECT_TRUE(isInside(dir / "root/sub/../sub/x.wav", root));
    // Containment is strict, so the root does not count as inside itself.
    EXPECT_FALSE(isInside(root, root));
    EXPECT_FALSE(isInside(dir / "root 2", root));  // shares a prefix only
    EXPECT_FALSE(isInside(dir / "root/sub/link.wav", root));
    EXPECT_FALSE(isInside(dir / "root/../outside", root));
    EXPECT_TRUE(isInside(dir / "alias/sub", root));
    // Both sides are resolved because the temporary directory's own path may contain a link;
    // comparing with the plain path could then fail.
    EXPECT_EQ(resolveSymlinks(dir / "alias/sub"), resolveSymlinks(dir / "root/sub"));
}

TEST(Resources, foundInTheChosenFolder) {
    test::TempDir dir;
    setResourceFolder(dir.path());
    // The same lookup succeeds once the file exists, so a miss must not be remembered.
    EXPECT_FALSE(resource("pgm-fx", "bin").has_value());
    test::writeFile(dir / "pgm-fx.bin", "x");
    EXPECT_EQ(resource("pgm-fx", "bin"), dir / "pgm-fx.bin");
    // The folder is shared by the whole process, so it is set back for tests that run later.
    setResourceFolder(QUORVANE_RESOURCES_DIR);
}

// Opening a FIFO for reading waits for a writer; every reader refuses it at once instead.
TEST(Files, everyReaderRefusesAFifoWithoutWaitingForAWriter) {
    test::TempDir dir;
    const fs::path fifo = dir / "Expansion.xml";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
    // True only for a filesystem_error that carries the readers' own wording. A read that returns
    // normally gives false, and another type of exception leaves the lambda and fails the test.
    const auto refused = [](const std::function<void()>& read) {
        try {
            read();
        } catch (const fs::filesystem_error& error) {
            return std::string(error.what()).find("Cannot read file") != std::string::npos;
        }
        return false;
    };
    EXPECT_TRUE(refused([&] { readFile(fifo); }));
    // The braces matter: LoadedFile(fifo); as a statement would declare a new variable named fifo
    // instead of opening the file.
    EXPECT_TRUE(refused([&] { LoadedFile{fifo}; }));
    EXPECT_TRUE(refused([&] { FileReader{fifo}; }));
    EXPECT_TRUE(refused([&] { digestFile(fifo); }));
}

TEST(Files, aLoadedRangeKeepsItsBytesWhileEveryByteIsHandedOn) {
    test::TempDir dir;
    Bytes bytes(600001);
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(i * 13 + i / 509);
    writeNewFile(dir / "a.bin", bytes);
    struct Case {
        const char* name;
        // What the caller asks to keep, as offset and length; first and length below are what is
        // left of it after cutting at the end of the file.
        FileRange keep;
        std::size_t first, length;
    };
    const Case cases[] = {
        {"whole file", {}, 0, bytes.size()},
        {"across piece boundaries", {100, 400000}, 100, 400000},
        {"cut at the end", {599990, 1000}, 599990, 11},
        {"past the end", {700000, 10}, 600001, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // For the range past the end, first is 600001 and length 0, so both iterators are end()
        // and the expected bytes are empty.
        const Bytes expected(bytes.begin() + static_cast<std::ptrdiff_t>(c.first),
                             bytes.begin() + static_cast<std::ptrdiff_t>(c.first + c.length));
        Bytes seen;
        const LoadedFile pieces(
            dir / "a.bin", [&](std::span<const std::uint8_t> p) { seen.insert(seen.end(), p.begin(), p.end()); },
            c.keep);
        EXPECT_EQ(Bytes(pieces.bytes().begin(), pieces.bytes().end()), expected);
        // The callback receives the entire file in order, even when only part of it, or nothing,
        // is kept.
        EXPECT_EQ(seen, bytes);
        const LoadedFile direct(dir / "a.bin", {}, c.keep);
        EXPECT_EQ(Bytes(direct.bytes().begin(), direct.bytes().end()), expected);
    }
    // Asked once per 4 MiB: a file of 20 MiB asks five times and stops at the second.
    fs::resize_file(dir / "a.bin", 20 << 20);
    int polls = 0;
    Bytes seen;
    EXPECT_FAILURE(
        LoadedFile(
            dir / "a.bin", [&](std::span<const std::uint8_t> p) { seen.insert(seen.end(), p.begin(), p.end()); },
            {0, 0}, [&] { return ++polls == 2; }),
        "Cancelled.");
    EXPECT_EQ(polls, 2);
    // The second question is asked after two pieces of 4 MiB were handed on, so 8 MiB have arrived
    // when the load stops.
    EXPECT_EQ(seen.size(), std::size_t{8} << 20);
}

TEST(Visible, controlCharactersOfNamesArePrintedAsEscapes) {
    struct Case {
        const char* name;
        // These are std::string rather than const char* so that a text can hold a NUL; that case
        // passes its length of 4 explicitly.
        std::string text, shown;
    };
    const Case cases[] = {
        {"plain text and symbols stay", "Kit 01 \u00B7 A01 \u2192 S0000101 \u2014 \u201CBig\u201D\\x",
         "Kit 01 \u00B7 A01 \u2192 S0000101 \u2014 \u201CBig\u201D\\x"},
        {"line breaks and tab", "a\nb\rc\td", "a\\nb\\rc\\td"},
        {"escape sequence", "\x1b[2J\x1b]0;title\x07", "\\x1b[2J\\x1b]0;title\\x07"},
        {"NUL and DEL", std::string("a\0b\x7f", 4), "a\\x00b\\x7f"},
        {"C1 control CSI", "a\u009B2J", "a\\u009b2J"},
        {"first character after the C1 controls", "~\u00A0", "~\u00A0"},
        {"bytes that are not UTF-8", "a\x9b\xff\xc3", "a\\x9b\\xff\\xc3"},
        {"marks that turn the text around",
         "\u202EKit.wav \u202A\u202B\u202C\u202D\u2066\u2067\u2068\u2069\u200E\u200F\u061C",
         "\\u202eKit.wav \\u202a\\u202b\\u202c\\u202d\\u2066\\u2067\\u2068\\u2069\\u200e\\u200f\\u061c"},
        {"their neighbours stay", "\u200D\u2029\u2065\u206A\u2029\u202F\u061B",
         "\u200D\u2029\u2065\u206A\u2029\u202F\u061B"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(visible(c.text), c.shown);
    }
}

}  // namespace
}  // namespace quorvane
