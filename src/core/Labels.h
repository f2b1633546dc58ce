#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace quorvane {

// The MIDI note of each source pad position; entry 0 is pad A01. Every note 35–98 occurs once.
inline constexpr std::array<int, 64> padNotes = {
    37, 36, 42, 82, 40, 38, 46, 44, 48, 47, 45, 43, 49, 55, 51, 53,  // A
    54, 69, 81, 80, 65, 66, 76, 77, 56, 62, 63, 64, 73, 74, 71, 39,  // B
    52, 57, 58, 59, 60, 61, 67, 68, 70, 72, 75, 78, 79, 35, 41, 50,  // C
    83, 84, 85, 86, 87, 88, 89, 90, 91, 92, 93, 94, 95, 96, 97, 98,  // D
};

// The label of a 1-based pad in banks of `padsPerBank`: bank letter, then the two-digit number
// within the bank (pad 17 in banks of 16 is B01).
std::string bankLabel(int pad, int padsPerBank);

// The source pad label in banks of 16: A01–D16.
inline std::string label(int pad) { return bankLabel(pad, 16); }

// A byte count in decimal megabytes with two decimals: "1.46 MB".
std::string sizeLabel(std::int64_t bytes);

// The share of `capacity` that `used` takes, in whole percent: rounded down while it fits, so
// nothing that fits reads over 100 %, and up once it does not, so nothing over full reads as 100 %.
// A little is "< 1%".
std::string shareLabel(std::int64_t used, std::int64_t capacity);

}  // namespace quorvane
