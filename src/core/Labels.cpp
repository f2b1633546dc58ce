/*
 * Turns pad numbers and byte counts into display text; in banks of 12, pad 13 has quotient 1 and
 * remainder 0: B01.
 */
#include "core/Labels.h"

#include <fmt/format.h>

namespace quorvane {

std::string bankLabel(int pad, int padsPerBank) {
    const char letter = static_cast<char>('A' + (pad - 1) / padsPerBank);
    return fmt::format("{}{:02d}", letter, (pad - 1) % padsPerBank + 1);
}

std::string sizeLabel(std::int64_t bytes) { return fmt::format("{:.2f} MB", static_cast<double>(bytes) / 1000000.0); }

}  // namespace quorvane
