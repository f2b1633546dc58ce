// What the progress display writes: a bar redrawn in place on a terminal, plain lines when stderr
// is a file or a pipe, nothing but errors when quiet, and never a colour or other escape sequence.

#include "cli/Console.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>

namespace quorvane::Cli {
namespace {

// Drives a console through one whole run: scan texts, an availability note, export progress, a
// cancellation, more progress (no longer shown) and the failure.
std::string run(Console::Mode mode, std::size_t width = 80) {
    std::ostringstream err;
    // The bar is redrawn at most once an hour here, so only its first state shows.
    Console console(err, mode, width, std::chrono::hours(1));
    console.status("Reading expansion\u2026");
    console.status("Reading 1 of 2: Funk");
    console.status("Reading 1 of 2: Funk");
    console.note("2 of 2 programs available \u00B7 0 with missing samples.");
    console.progress(0.0, "Funk Kit \u00B7 A01");
    console.progress(0.5, "Funk Kit \u00B7 B01 \u2192 B05");
    console.cancelling();
    console.progress(0.75, "Long \u00B7 A01");
    console.cancelling();
    console.error("Cancelled. No incomplete export was kept.");
    return err.str();
}

TEST(Console, writesPlainLinesWhenNotOnATerminal) {
    EXPECT_EQ(
        run(Console::Mode::lines),
        "Reading expansion\u2026\nReading 1 of 2: Funk\n2 of 2 programs available \u00B7 0 with missing samples.\n"
        "  0% Funk Kit \u00B7 A01\n 50% Funk Kit \u00B7 B01 \u2192 B05\nCancelling\u2026\n"
        "Cancelled. No incomplete export was kept.\n");
}

TEST(Console, writesOnlyErrorsWhenQuiet) {
    EXPECT_EQ(run(Console::Mode::quiet), "Cancelled. No incomplete export was kept.\n");
}

// The help a message adds on a line of its own stays a line; a name's own control characters and
// the marks that turn text around are shown escaped.
TEST(Console, showsEachLineOfAMessageWithNamesEscaped) {
    for (const auto mode : {Console::Mode::lines, Console::Mode::quiet, Console::Mode::live}) {
        std::ostringstream err;
        Console console(err, mode);
        console.error("Read-back verification failed: K\x1b[2JIT.PGM\nThe drive may be failing.");
        console.error("Cannot read \u201C\u202Ekit\u201D: Permission denied.");
        EXPECT_EQ(err.str(),
                  "Read-back verification failed: K\\x1b[2JIT.PGM\nThe drive may be failing.\n"
                  "Cannot read \u201C\\u202ekit\u201D: Permission denied.\n");
    }
}

TEST(Console, redrawsOneLineInPlaceOnATerminal) {
    const std::string shown = run(Console::Mode::live);
    // Each redraw returns to the start of the line and blanks what the longer text before left.
    EXPECT_EQ(shown,
              "\rReading expansion\u2026"
              "\rReading 1 of 2: Funk"
              "\rReading 1 of 2: Funk"
              "\r                    \r"
              "2 of 2 programs available \u00B7 0 with missing samples.\n"
              "\r[------------------------]   0% Funk Kit \u00B7 A01"
              "\rCancelling\u2026" +
                  std::string(35, ' ') +
                  "\r           \r"
                  "Cancelled. No incomplete export was kept.\n");
    EXPECT_EQ(shown.find('\x1b'), std::string::npos) << "no escape sequences, so no colour";
}

TEST(Console, showsTheBarAndKeepsTheLineWithinTheTerminal) {
    std::ostringstream err;
    Console console(err, Console::Mode::live, 40);
    console.progress(1.0, "A program with a long name \u00B7 D16");
    EXPECT_EQ(err.str(), "\r[########################] 100% A prog\u2026");
    console.finish();
    EXPECT_EQ(err.str(), "\r[########################] 100% A prog\u2026\r                                       \r");
}

TEST(Console, fitsTextByTerminalColumnsNotBytes) {
    struct Case {
        std::string text;
        std::size_t columns;
        std::string fitted;
    };
    const Case cases[] = {
        {"Caf\u00E9 \u00B7 A01", 10, "Caf\u00E9 \u00B7 A01"},
        {"Caf\u00E9 \u00B7 A01", 9, "Caf\u00E9 \u00B7 A\u2026"},
        {"B01 \u2192 B05", 4, "B01\u2026"},
        {"", 3, ""},
        {"abc", 1, "\u2026"},
        // A wide character is never split across the limit, nor a letter from its accent.
        {"\u30C9\u30E9\u30E0 Kit", 6, "\u30C9\u30E9\u2026"},
        {"\u30C9\u30E9\u30E0 Kit", 5, "\u30C9\u30E9\u2026"},
        {"Cafe\u0301s", 5, "Cafe\u0301s"},
        {"Cafe\u0301s", 4, "Caf\u2026"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text + " in " + std::to_string(c.columns));
        EXPECT_EQ(Console::fit(c.text, c.columns), c.fitted);
    }
}

}  // namespace
}  // namespace quorvane::Cli
