/*
 * Turns a title into a folder name that clashes with none of the names it is given. The title is
 * reduced to letters, numbers and their marks joined by hyphens, cut to the file system's byte
 * limit, and compared with the existing names; a clash, or a name Windows reserves, gains a time
 * stamp and random digits. The cut has to come before the comparison, because it reserves the room
 * that the suffix may take. No state is kept between calls.
 */
#include "export/FolderName.h"

#include <unicode/brkiter.h>
#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utext.h>
#include <unicode/utf8.h>
#include <uuid/uuid.h>

#include <ctime>
#include <memory>

namespace quorvane::Exporter {

namespace {

constexpr std::uint32_t keptCategories = U_GC_L_MASK | U_GC_N_MASK;
constexpr std::uint32_t markCategories = U_GC_M_MASK;

// What suffixedName adds to the base: "-yyyyMMdd-HHmmss-XXXXXX". The reports add less ("-Report.json").
constexpr long suffixBytes = 23;

icu::UnicodeString unicode(std::string_view text) {
    return icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<std::int32_t>(text.size())));
}

// The canonical caseless form: decomposed, case folded, decomposed again (folding can compose).
icu::UnicodeString caseless(std::string_view text) {
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* nfd = icu::Normalizer2::getNFDInstance(status);
    if (U_FAILURE(status)) return unicode(text).foldCase(U_FOLD_CASE_DEFAULT);
    icu::UnicodeString folded = nfd->normalize(unicode(text), status).foldCase(U_FOLD_CASE_DEFAULT);
    return nfd->normalize(folded, status);
}

}  // namespace

// Kept characters collect in pieces and a run of dropped ones ends a piece, so "Café & Bar!"
// becomes "Café-Bar". The result holds no slash, dot or blank and is never empty.
std::string folderBase(std::string_view title) {
    std::vector<std::string> pieces(1);
    // A mark at the very start has no character of its own to belong to: it goes like a dropped one.
    bool previousDropped = true;
    const auto* text = reinterpret_cast<const std::uint8_t*>(title.data());
    const auto length = static_cast<std::int32_t>(title.size());
    for (std::int32_t at = 0; at < length;) {
        const std::int32_t start = at;
        UChar32 c = 0;
        U8_NEXT(text, at, length, c);
        // U8_NEXT gives a negative value for ill-formed UTF-8; category 0 makes such bytes
        // separate pieces as punctuation does.
        const std::uint32_t category = c < 0 ? 0 : U_GET_GC_MASK(c);
        const bool keep = (category & keptCategories) != 0 || ((category & markCategories) != 0 && !previousDropped);
        if (keep) {
            pieces.back().append(title.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(at - start)));
        } else if (!pieces.back().empty()) {
            pieces.emplace_back();
        }
        previousDropped = !keep;
    }
    std::string base;
    for (const std::string& piece : pieces) {
        // A title that ends in a dropped character leaves an empty last piece, which must not add
        // a hyphen.
        if (piece.empty()) continue;
        if (!base.empty()) base += '-';
        base += piece;
    }
    return base.empty() ? "Expansion" : base;
}

// Lengths are bytes, not characters: with a nameMax of 255, a base of up to 232 bytes passes
// unchanged.
std::string fittedBase(const std::string& base, long nameMax) {
    const long room = nameMax - suffixBytes;
    if (static_cast<long>(base.size()) <= room) return base;
    // Cut between user-perceived characters, so no letter loses its accent and no emoji its parts.
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::BreakIterator> characters(
        icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    UText* text = utext_openUTF8(nullptr, base.data(), static_cast<std::int64_t>(base.size()), &status);
    std::int32_t cut = 0;
    if (U_SUCCESS(status)) {
        characters->setText(text, status);
        // preceding() finds the last boundary strictly before its argument, so room + 1 lets the
        // cut fall exactly at room. Over UTF-8 text the boundaries are byte offsets, as substr
        // needs.
        cut = U_SUCCESS(status) && room > 0 ? characters->preceding(static_cast<std::int32_t>(room) + 1) : 0;
    }
    utext_close(text);
    std::string fitted = base.substr(0, static_cast<std::size_t>(std::max(cut, 0)));
    while (!fitted.empty() && fitted.back() == '-') fitted.pop_back();
    return fitted.empty() ? "Expansion" : fitted;
}

// Full case folding makes "Straße" equal "STRASSE", and decomposition makes a precomposed é equal
// e with a combining accent.
bool sameNameIgnoringCase(std::string_view a, std::string_view b) { return caseless(a) == caseless(b); }

std::string randomUUID() {
    uuid_t uuid;
    uuid_generate_random(uuid);
    char text[37];
    uuid_unparse_upper(uuid, text);
    return text;
}

// "nul .txt" is refused, as its stem trims to "nul", while "COM10" passes because only a single
// digit or superscript counts.
bool unusableOnWindows(std::string_view name) {
    if (name.empty() || name.back() == '.' || name.back() == ' ') return true;
    // Windows takes the part before the first dot, with trailing blanks ignored, as the device.
    std::string_view stem = name.substr(0, name.find('.'));
    while (!stem.empty() && stem.back() == ' ') stem.remove_suffix(1);
    std::string upper;
    // Only ASCII letters change, so the UTF-8 bytes of a superscript digit reach the comparison
    // below intact.
    for (const char c : stem) upper += c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
    if (upper == "CON" || upper == "PRN" || upper == "AUX" || upper == "NUL") return true;
    if (!upper.starts_with("COM") && !upper.starts_with("LPT")) return false;
    const std::string_view number = std::string_view(upper).substr(3);
    return (number.size() == 1 && number[0] >= '0' && number[0] <= '9') || number == "\u00B9" || number == "\u00B2" ||
           number == "\u00B3";
}

std::string folderName(const std::string& base, const std::vector<std::string>& existing) {
    bool taken = unusableOnWindows(base);
    for (const std::string& name : existing) taken = taken || sameNameIgnoringCase(name, base);
    return taken ? suffixedName(base) : base;
}

// The result is not compared with existing names; it relies on the local second and six random
// hexadecimal digits to differ.
std::string suffixedName(const std::string& base) {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &local);
    return base + "-" + stamp + "-" + randomUUID().substr(0, 6);
}

}  // namespace quorvane::Exporter
