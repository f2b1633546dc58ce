#pragma once

#include <chrono>
#include <cstddef>
#include <mutex>
#include <optional>
#include <ostream>
#include <string>

namespace quorvane::Cli {

// Shows the run's progress on the error stream the way scripts and people expect it: a live bar
// redrawn in place on a terminal, one plain line per status otherwise, nothing when quiet. Errors
// are always shown. Every text is printed with its control characters made visible (names come
// from files), so each call shows exactly one line. Safe to call from several threads; calls are
// serialised.
class Console {
public:
    enum class Mode { live, lines, quiet };

    // `width` is the terminal's width in columns and `redraw` the least time between two redraws
    // of the bar (live mode only; a status always redraws).
    Console(std::ostream& err, Mode mode, std::size_t width = 80,
            std::chrono::milliseconds redraw = std::chrono::milliseconds(50));

    // The mode for the process's stderr: live on a terminal (unless TERM is "dumb"), lines when it
    // is redirected, quiet when asked.
    static Mode modeFor(int fd, bool quiet);
    // The width of the terminal on `fd`, 80 when it cannot be told.
    static std::size_t widthOf(int fd);

    // A passing status ("Reading 3 of 9: Kit"): replaces the live line, or is printed as a line.
    void status(const std::string& text);
    // The export's fraction (0 to 1) and text: a bar with the text on a terminal, a line otherwise.
    void progress(double fraction, const std::string& text);
    // A line that stays ("3 of 4 programs available · …"), after clearing the live line.
    void note(const std::string& text);
    // Shows "Cancelling…" once; later progress no longer replaces it.
    void cancelling();
    // A failure's message, shown in every mode after clearing the live line; each of its lines
    // (a message may add help on a line of its own) is shown as one line.
    void error(const std::string& message);
    // Clears the live line so that whatever follows starts on a clean line.
    void finish();

    // The text shortened to `columns` terminal columns, ending in "…" when something was cut.
    static std::string fit(const std::string& text, std::size_t columns);

private:
    void draw(const std::string& line);
    void clearLive();
    void writeLine(const std::string& line);

    std::ostream& err_;
    Mode mode_;
    std::size_t width_;
    std::mutex mutex_;
    std::size_t liveColumns_ = 0;  // columns of the live line on screen, 0 when none
    std::string lastLine_;
    bool cancelling_ = false;
    std::chrono::milliseconds redraw_;
    std::optional<std::chrono::steady_clock::time_point> lastBar_;  // when the bar was last drawn
};

}  // namespace quorvane::Cli
