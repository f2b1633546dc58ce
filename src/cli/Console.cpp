/*
 * Turns status, progress and message calls into output on one stream, either redrawing a single
 * line in place or appending whole lines. Public calls take the mutex and then use the private
 * drawing helpers, which don't lock: the mutex isn't recursive, so a helper calling back into a
 * public method would deadlock. Text goes through `visible` before it is measured or cut, so
 * widths match what is printed. Once cancelling is announced, statuses and progress are dropped,
 * while notes and errors still appear.
 */
#include "cli/Console.h"

#include "cli/TextWidth.h"
#include "convert/Steps.h"
#include "core/Visible.h"

#include <fmt/format.h>

#include <sys/ioctl.h>
#include <unistd.h>
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string_view>

namespace quorvane::Cli {

namespace {

constexpr std::size_t barCells = 24;

int percent(double fraction) {
    // Rounded down, so that 100 % appears only when the work is done.
    const double clamped = std::clamp(std::isfinite(fraction) ? fraction : 0.0, 0.0, 1.0);
    // The small addition offsets binary rounding: 0.29 * 100.0 comes out just under 29 and would
    // otherwise floor to 28.
    return static_cast<int>(std::floor(clamped * 100.0 + 1e-9));
}

}  // namespace

// A terminal redraw costs far more than a progress call, and a few redraws per second read as live.
Console::Console(std::ostream& err, Mode mode, std::size_t width, std::chrono::milliseconds redraw)
    : err_(err), mode_(mode), width_(std::max<std::size_t>(width, 20)), redraw_(redraw) {}

Console::Mode Console::modeFor(int fd, bool quiet) {
    if (quiet) return Mode::quiet;
    const char* term = std::getenv("TERM");
    // An unset TERM still counts as live; only the exact value "dumb" rules it out.
    if (::isatty(fd) == 1 && !(term != nullptr && std::string_view(term) == "dumb")) return Mode::live;
    return Mode::lines;
}

std::size_t Console::widthOf(int fd) {
    winsize size{};
    if (::ioctl(fd, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) return size.ws_col;
    return 80;
}

std::string Console::fit(const std::string& text, std::size_t limit) {
    if (columns(text) <= limit) return text;
    // Must come before the subtraction below, which would wrap around for an unsigned zero.
    if (limit == 0) return {};
    return std::string(leading(text, limit - 1)) + "\u2026";
}

void Console::status(const std::string& given) {
    const std::string text = visible(given);
    std::lock_guard lock(mutex_);
    if (cancelling_ || mode_ == Mode::quiet) return;
    if (mode_ == Mode::lines) {
        // Drops a status only when it equals the last line written, so a note in between lets it
        // appear again.
        if (text != lastLine_) writeLine(text);
        return;
    }
    draw(text);
}

void Console::progress(double fraction, const std::string& given) {
    const std::string text = visible(given);
    std::lock_guard lock(mutex_);
    if (cancelling_ || mode_ == Mode::quiet) return;
    const int done = percent(fraction);
    if (mode_ == Mode::lines) {
        writeLine(fmt::format("{:3d}% {}", done, text));
        return;
    }
    const auto now = std::chrono::steady_clock::now();
    // 100 % is exempt from the time limit, so the full bar is drawn even right after another
    // redraw.
    if (done < 100 && lastBar_ && now - *lastBar_ < redraw_) return;
    lastBar_ = now;
    // Integer division rounds down: 50 % fills 12 of 24 cells, 99 % fills 23.
    const std::size_t filled = static_cast<std::size_t>(done) * barCells / 100;
    draw(fmt::format("[{}{}] {:3d}% {}", std::string(filled, '#'), std::string(barCells - filled, '-'), done, text));
}

void Console::note(const std::string& text) {
    std::lock_guard lock(mutex_);
    if (mode_ == Mode::quiet) return;
    clearLive();
    writeLine(visible(text));
}

void Console::cancelling() {
    std::lock_guard lock(mutex_);
    if (cancelling_) return;
    if (mode_ == Mode::lines) writeLine(Convert::cancellingStep);
    if (mode_ == Mode::live) draw(Convert::cancellingStep);
    // Set in quiet mode too, and only after the text is out.
    cancelling_ = true;
}

void Console::error(const std::string& message) {
    std::lock_guard lock(mutex_);
    clearLive();
    // A message may add help on lines of its own; whatever a name inside holds stays escaped.
    for (std::size_t at = 0;;) {
        const std::size_t end = message.find('\n', at);
        writeLine(visible(std::string_view(message).substr(at, end - at)));
        if (end == std::string::npos) return;
        at = end + 1;
    }
}

void Console::finish() {
    std::lock_guard lock(mutex_);
    clearLive();
}

void Console::draw(const std::string& line) {
    // The last column stays free: writing into it makes some terminals wrap.
    const std::string shown = fit(line, width_ - 1);
    const std::size_t shownColumns = columns(shown);
    err_ << '\r' << shown;
    // Spaces cover the rest of a longer predecessor: 12 columns after 30 need 18.
    if (liveColumns_ > shownColumns) err_ << std::string(liveColumns_ - shownColumns, ' ');
    err_.flush();
    // At least 1, because 0 means no live line and `clearLive` would then skip it.
    liveColumns_ = std::max(shownColumns, std::size_t{1});
}

void Console::clearLive() {
    if (liveColumns_ == 0) return;
    err_ << '\r' << std::string(liveColumns_, ' ') << '\r';
    err_.flush();
    liveColumns_ = 0;
}

void Console::writeLine(const std::string& line) {
    err_ << line << '\n';
    err_.flush();
    lastLine_ = line;
}

}  // namespace quorvane::Cli
