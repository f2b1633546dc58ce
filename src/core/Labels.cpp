/*
 * Turns pad numbers and byte counts into the short texts shown to the user.
 */
#include "core/Labels.h"

#include <fmt/format.h>

namespace quorvane {

std::string bankLabel(int pad, int padsPerBank) {
    const char letter = static_cast<char>('A' + (pad - 1) / padsPerBank);
    return fmt::format("{}{:02d}", letter, (pad - 1) % padsPerBank + 1);
}

std::string sizeLabel(std::int64_t bytes) { return fmt::format("{:.2f} MB", static_cast<double>(bytes) / 1000000.0); }

std::string shareLabel(std::int64_t used, std::int64_t capacity) {
    if (capacity <= 0) return "0%";
    if (used > 0 && used * 100 < capacity) return "< 1%";
    // 999 of 1000 gives 99%, while 1001 of 1000 gives (100100 + 999) / 1000 = 101%.
    const std::int64_t whole = used <= capacity ? used * 100 / capacity : (used * 100 + capacity - 1) / capacity;
    return fmt::format("{}%", whole);
}

}  // namespace quorvane
