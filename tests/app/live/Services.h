#pragma once

// Private desktop services for the tests that need real ones: an X server with a window manager,
// and a sound server with a sink that plays into nothing but can be recorded. Each runs as a child
// of the test process, in folders of its own, reads no system or user configuration, and is ended
// when the test program ends. Where one cannot be started, `unavailable` says why, for a skip.

#include <cstdint>
#include <string>
#include <vector>

namespace quorvane::test {

struct Display {
    std::string name;         // ":N", for DISPLAY
    std::string unavailable;  // why there is none, or empty
};

// Xvfb with a 1920 × 1080 screen and openbox managing it, started on first use.
const Display& privateDisplay();

struct SoundServer {
    std::string server;       // for PULSE_SERVER
    std::string sink;         // the null sink every stream plays into
    std::string unavailable;  // why there is none, or empty
};

// A PulseAudio daemon with one null sink as its default, started on first use. It runs as root
// too (as CI does), without a session bus, a system configuration or the user's.
const SoundServer& privateSoundServer();

// Records what the private sound server's sink plays (its monitor), mono 16-bit at 44.1 kHz, from
// construction until stop().
class Recording {
public:
    Recording();
    ~Recording();
    Recording(const Recording&) = delete;
    Recording& operator=(const Recording&) = delete;

    // True once the recorder delivers frames.
    bool started() const;
    // Stops recording and returns the samples recorded.
    std::vector<std::int16_t> stop();
    // The samples recorded so far.
    std::vector<std::int16_t> sofar() const;

private:
    std::string file_;
    int pid_ = 0;
};

// Runs `command` through the shell and returns its exit status; its output goes to `output` when
// given.
int run(const std::string& command, std::string* output = nullptr);

}  // namespace quorvane::test
