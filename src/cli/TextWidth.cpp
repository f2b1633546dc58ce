#include "cli/TextWidth.h"

#include <unicode/brkiter.h>
#include <unicode/uchar.h>
#include <unicode/utext.h>
#include <unicode/utf8.h>

#include <memory>
#include <utility>
#include <vector>

namespace quorvane::Cli {

namespace {

// The columns of one grapheme cluster, given as UTF-8.
std::size_t clusterColumns(std::string_view cluster) {
    bool shown = false, wide = false, emoji = false, picture = false;
    for (std::size_t at = 0; at < cluster.size();) {
        UChar32 c = 0;
        std::int32_t next = static_cast<std::int32_t>(at);
        U8_NEXT(cluster.data(), next, static_cast<std::int32_t>(cluster.size()), c);
        at = static_cast<std::size_t>(next);
        if (c < 0) c = 0xFFFD;
        const auto width = static_cast<UEastAsianWidth>(u_getIntPropertyValue(c, UCHAR_EAST_ASIAN_WIDTH));
        if (width == U_EA_WIDE || width == U_EA_FULLWIDTH) wide = true;
        if (u_hasBinaryProperty(c, UCHAR_EMOJI_PRESENTATION)) wide = true;
        if (u_hasBinaryProperty(c, UCHAR_EMOJI)) emoji = true;
        // A variation selector 16 asks for the picture form of the emoji before it.
        if (c == 0xFE0F) picture = true;
        if (u_charType(c) != U_FORMAT_CHAR && u_charType(c) != U_CONTROL_CHAR) shown = true;
    }
    if (!shown) return 0;
    return wide || (emoji && picture) ? 2 : 1;
}

// Calls `visit(start, end)` with the byte range of each grapheme cluster of `text` until it
// returns false. Without a break iterator (ICU's data missing) every code point is its own cluster.
template <typename Visit>
void eachCluster(std::string_view text, Visit visit) {
    UErrorCode status = U_ZERO_ERROR;
    UText* utext = utext_openUTF8(nullptr, text.data(), static_cast<std::int64_t>(text.size()), &status);
    const std::unique_ptr<UText, decltype(&utext_close)> closer(utext, utext_close);
    std::unique_ptr<icu::BreakIterator> clusters(
        icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    if (U_SUCCESS(status)) clusters->setText(utext, status);
    if (U_FAILURE(status) || !clusters) {
        for (std::size_t at = 0, end; at < text.size(); at = end) {
            for (end = at + 1; end < text.size() && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80;) ++end;
            if (!visit(at, end)) return;
        }
        return;
    }
    // With UTF-8 text the iterator's positions are byte offsets.
    for (std::int32_t start = clusters->first(), end = clusters->next(); end != icu::BreakIterator::DONE;
         start = end, end = clusters->next()) {
        if (!visit(static_cast<std::size_t>(start), static_cast<std::size_t>(end))) return;
    }
}

}  // namespace

std::size_t columns(std::string_view text) {
    std::size_t total = 0;
    eachCluster(text, [&](std::size_t start, std::size_t end) {
        total += clusterColumns(text.substr(start, end - start));
        return true;
    });
    return total;
}

std::string_view leading(std::string_view text, std::size_t limit) {
    std::size_t used = 0, kept = 0;
    eachCluster(text, [&](std::size_t start, std::size_t end) {
        used += clusterColumns(text.substr(start, end - start));
        if (used > limit) return false;
        kept = end;
        return true;
    });
    return text.substr(0, kept);
}

std::string_view trailing(std::string_view text, std::size_t limit) {
    std::vector<std::pair<std::size_t, std::size_t>> clusters;
    eachCluster(text, [&](std::size_t start, std::size_t end) {
        clusters.emplace_back(start, end);
        return true;
    });
    std::size_t used = 0, from = text.size();
    for (auto cluster = clusters.rbegin(); cluster != clusters.rend(); ++cluster) {
        used += clusterColumns(text.substr(cluster->first, cluster->second - cluster->first));
        if (used > limit) break;
        from = cluster->first;
    }
    return text.substr(from);
}

std::string elideMiddle(std::string_view text, std::size_t limit) {
    if (columns(text) <= limit) return std::string(text);
    if (limit == 0) return {};
    // The start keeps the larger half: it tells the names of a series apart first.
    const std::size_t room = limit - 1, tail = room / 2;
    const std::string_view end = trailing(text, tail);
    const std::string_view start = leading(text, room - columns(end));
    return std::string(start) + "\u2026" + std::string(end);
}

}  // namespace quorvane::Cli
