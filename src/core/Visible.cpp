#include "core/Visible.h"

#include <fmt/format.h>

#include <cstdint>

namespace quorvane {

namespace {

// The length of the well-formed UTF-8 sequence at `at` (shortest form, no surrogates, at most
// U+10FFFF), or 0.
std::size_t sequenceLength(std::string_view text, std::size_t at) {
    const auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(text[i]); };
    const std::uint8_t lead = byte(at);
    if (lead < 0x80) return 1;
    std::size_t length = 0;
    // Bounds for the second byte only, narrowed below for four leads: E0 and F0 raise low against
    // overlong forms, ED lowers high against surrogates (ED A0 80 would be U+D800), F4 against
    // values past U+10FFFF.
    std::uint8_t low = 0x80, high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        if (lead == 0xE0) low = 0xA0;
        if (lead == 0xED) high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0) low = 0x90;
        if (lead == 0xF4) high = 0x8F;
    } else {
        return 0;
    }
    // The size test must come first, as it stops the reads of a sequence cut off by the end of the
    // text.
    if (text.size() - at < length || byte(at + 1) < low || byte(at + 1) > high) return 0;
    for (std::size_t i = 2; i < length; ++i) {
        if (byte(at + i) < 0x80 || byte(at + i) > 0xBF) return 0;
    }
    return length;
}

// The code point of the well-formed sequence of `length` bytes at `at`.
char32_t codePoint(std::string_view text, std::size_t at, std::size_t length) {
    const auto byte = [&](std::size_t i) { return static_cast<char32_t>(static_cast<std::uint8_t>(text[at + i])); };
    if (length == 1) return byte(0);
    char32_t c = byte(0) & (0x7F >> length);
    for (std::size_t i = 1; i < length; ++i) c = c << 6 | (byte(i) & 0x3F);
    return c;
}

// The invisible marks that change the direction of the text around them (the Bidi_Control
// characters): one of them turns the rest of a terminal line around, so "Kit.wav" can show as
// "vaw.tiK" and a table row scrambles.
bool turnsText(char32_t c) {
    return c == 0x061C || c == 0x200E || c == 0x200F || (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069);
}

}  // namespace

std::string visible(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t at = 0; at < text.size();) {
        const auto lead = static_cast<std::uint8_t>(text[at]);
        const std::size_t length = sequenceLength(text, at);
        if (length == 0) {
            out += fmt::format("\\x{:02x}", lead);
            ++at;
            continue;
        }
        if (length == 1 && (lead < 0x20 || lead == 0x7F)) {
            out += lead == '\n' ? "\\n" : lead == '\r' ? "\\r" : lead == '\t' ? "\\t" : fmt::format("\\x{:02x}", lead);
        } else if (length == 2 && lead == 0xC2 && static_cast<std::uint8_t>(text[at + 1]) < 0xA0) {
            // U+0080–U+009F: C1 controls, among them CSI, which some terminals obey like ESC [.
            out += fmt::format("\\u{:04x}", static_cast<std::uint8_t>(text[at + 1]));
        } else if (length > 1 && turnsText(codePoint(text, at, length))) {
            out += fmt::format("\\u{:04x}", static_cast<std::uint32_t>(codePoint(text, at, length)));
        } else {
            out.append(text.substr(at, length));
        }
        at += length;
    }
    return out;
}

}  // namespace quorvane
