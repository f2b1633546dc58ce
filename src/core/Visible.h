#pragma once

#include <string>
#include <string_view>

namespace quorvane {

// The text with its control characters made visible, for printing names that come from files:
// line feed, carriage return and tab as \n, \r and \t, other C0 controls and DEL as \xNN, C1
// controls and the marks that turn the direction of text (U+061C, U+200E, U+200F, U+202A–U+202E,
// U+2066–U+2069) as \uNNNN, and bytes that are not UTF-8 as \xNN. Everything else is kept, so a
// name can neither forge a line of its own, nor send escape sequences to a terminal, nor show
// itself or the rest of its line reversed.
std::string visible(std::string_view text);

}  // namespace quorvane
