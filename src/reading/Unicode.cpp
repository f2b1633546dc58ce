/*
 * Changes case and normalises UTF-8 text through ICU's UTF-16 strings. Each public conversion
 * first sorts out ASCII and malformed input, which never reaches ICU, and the rest goes through
 * fromUTF8 and back through toUTF8. fileKey chains two of these conversions into one lookup key.
 */
#include "reading/Unicode.h"

#include <unicode/locid.h>
#include <unicode/normalizer2.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <cstdint>

namespace quorvane::unicode {

namespace {

bool isASCII(std::string_view text) {
    // The cast matters where char is signed: bytes from 0x80 up would be negative and pass as
    // ASCII.
    return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

icu::UnicodeString fromUTF8(std::string_view text) {
    return icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<std::int32_t>(text.size())));
}

std::string toUTF8(const icu::UnicodeString& text) {
    std::string out;
    text.toUTF8String(out);
    return out;
}

// Moves the ASCII letters from..to onto the other case; every other byte stays. Used for ASCII
// text (the common case, without a conversion) and for bytes that are not UTF-8.
std::string mapASCII(std::string_view text, char from, char to, char base) {
    std::string out(text);
    for (char& c : out) {
        if (c >= from && c <= to) c = static_cast<char>(c - from + base);
    }
    return out;
}

}  // namespace

bool isUTF8(std::string_view text) {
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
    const auto length = static_cast<std::int64_t>(text.size());
    std::int64_t at = 0;
    while (at < length) {
        UChar32 c = 0;
        // U8_NEXT moves `at` past the sequence and sets `c` negative if it is ill-formed.
        U8_NEXT(bytes, at, length, c);
        if (c < 0) return false;
    }
    return true;
}

std::string upper(std::string_view text) {
    // Malformed text changes in its ASCII letters only; ICU would replace the bad bytes with
    // U+FFFD, and different names could become equal.
    if (isASCII(text) || !isUTF8(text)) return mapASCII(text, 'a', 'z', 'A');
    return toUTF8(fromUTF8(text).toUpper(icu::Locale::getRoot()));
}

std::string lower(std::string_view text) {
    if (isASCII(text) || !isUTF8(text)) return mapASCII(text, 'A', 'Z', 'a');
    return toUTF8(fromUTF8(text).toLower(icu::Locale::getRoot()));
}

std::string composed(std::string_view text) {
    // ASCII text is already in NFC.
    if (isASCII(text) || !isUTF8(text)) return std::string(text);
    UErrorCode status = U_ZERO_ERROR;
    // ICU owns this shared instance, so it must not be deleted.
    const icu::Normalizer2* nfc = icu::Normalizer2::getNFCInstance(status);
    if (U_FAILURE(status)) return std::string(text);
    const icu::UnicodeString normal = nfc->normalize(fromUTF8(text), status);
    if (U_FAILURE(status)) return std::string(text);
    return toUTF8(normal);
}

// Composing comes last because lower-casing can leave a decomposed sequence: "İ" becomes "i" plus
// a combining dot. Maps searched with this key must be filled with it too.
std::string fileKey(std::string_view text) { return composed(lower(text)); }

}  // namespace quorvane::unicode
