#pragma once

#include <string>
#include <string_view>

// Unicode text rules of the reading subsystem, over ICU. Texts are UTF-8; bytes that are not
// valid UTF-8 never make these functions fail.
namespace quorvane::unicode {

// True when the bytes are well-formed UTF-8.
bool isUTF8(std::string_view text);

// Full Unicode upper-casing ("ß" becomes "SS"), locale-independent.
std::string upper(std::string_view text);

// Full Unicode lower-casing, locale-independent; the case-insensitive key of file names.
std::string lower(std::string_view text);

// The text in canonical composition (NFC). Bytes that are not UTF-8 are returned unchanged, so
// names that cannot be normalised still compare by their bytes.
std::string composed(std::string_view text);

// The key under which a file name is found: lower-cased, then composed, so that a name stored in
// a program matches the file whatever case and whichever canonical form (NFC or NFD) each uses.
std::string fileKey(std::string_view text);

}  // namespace quorvane::unicode
