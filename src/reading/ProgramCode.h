#pragma once

#include <string>

// The names a program and its sounds get on the target: 8 characters from A–Z and 0–9.
namespace quorvane::codes {

// The code a program holds while its reader runs: "P" and the 1-based program number as seven
// digits (program 1 is P0000001).
std::string provisional(int number);

// The final code: four letters or digits taken from the program's name (after "-Kit-" and the
// next space when the name has them), upper-cased, padded with "X", then the program number as
// four hexadecimal digits. "Funk-Kit-01 Big Drums" as program 1 gives BIGD0001.
std::string program(const std::string& name, int number);

// A sound's output base name: "S", the last five digits of the provisional code and the pad as
// two hexadecimal digits (program 1, pad 64 gives S0000140).
std::string soundOutput(const std::string& provisionalCode, int pad);

}  // namespace quorvane::codes
