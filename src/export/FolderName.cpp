#include "export/FolderName.h"

#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>
#include <uuid/uuid.h>

#include <ctime>

namespace quorvane::Exporter {

namespace {

constexpr std::uint32_t keptCategories = U_GC_L_MASK | U_GC_N_MASK;
constexpr std::uint32_t markCategories = U_GC_M_MASK;

}  // namespace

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
        if (piece.empty()) continue;
        if (!base.empty()) base += '-';
        base += piece;
    }
    return base.empty() ? "Expansion" : base;
}

bool sameNameIgnoringCase(std::string_view a, std::string_view b) {
    const icu::UnicodeString first = icu::UnicodeString::fromUTF8(icu::StringPiece(a.data(), static_cast<std::int32_t>(a.size())));
    const icu::UnicodeString second = icu::UnicodeString::fromUTF8(icu::StringPiece(b.data(), static_cast<std::int32_t>(b.size())));
    return first.caseCompare(second, U_FOLD_CASE_DEFAULT) == 0;
}

std::string randomUUID() {
    uuid_t uuid;
    uuid_generate_random(uuid);
    char text[37];
    uuid_unparse_upper(uuid, text);
    return text;
}

std::string folderName(const std::string& base, const std::vector<std::string>& existing) {
    bool taken = false;
    for (const std::string& name : existing) taken = taken || sameNameIgnoringCase(name, base);
    if (!taken) return base;
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &local);
    return base + "-" + stamp + "-" + randomUUID().substr(0, 6);
}

}  // namespace quorvane::Exporter
