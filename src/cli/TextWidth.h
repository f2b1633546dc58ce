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

}  // namespace quorvane::Cli
