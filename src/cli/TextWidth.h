#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace quorvane::Cli {

// The columns UTF-8 text takes on a terminal: one per grapheme cluster, two for a wide or
// fullwidth East Asian character and for an emoji shown as a picture, none for a cluster of
// invisible format characters. Combining marks join the character before them.
std::size_t columns(std::string_view text);

// The longest start of `text` that ends between two grapheme clusters and takes at most `limit`
// columns.
std::string_view leading(std::string_view text, std::size_t limit);

// The longest end of `text` that starts between two grapheme clusters and takes at most `limit`
// columns.
std::string_view trailing(std::string_view text, std::size_t limit);

// The text in at most `limit` columns: whole when it fits, otherwise its start and its end joined
// by "…", so that both the series and the number that end many names stay legible.
std::string elideMiddle(std::string_view text, std::size_t limit);

}  // namespace quorvane::Cli
