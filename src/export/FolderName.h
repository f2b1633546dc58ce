#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace quorvane::Exporter {

// The folder base of a title: the runs of letters, marks and digits (Unicode categories L, M, N)
// joined with "-", or "Expansion" when there are none. A mark directly after a character that is
// dropped is dropped with it, so an emoji's variation selector or a keycap mark never becomes a
// piece of its own ("Love ❤️ Kit" gives "Love-Kit"); marks after a kept character stay ("Café"
// is kept whole, composed or decomposed). Bytes that are not UTF-8 count as dropped characters.
std::string folderBase(std::string_view title);

// True when the two names are equal after Unicode case folding.
bool sameNameIgnoringCase(std::string_view a, std::string_view b);

// The result folder's name: the base, or when an entry of `existing` equals the base ignoring
// case, base + "-" + the local time as "yyyyMMdd-HHmmss" + "-" + the first 6 characters of a
// fresh random UUID in upper case.
std::string folderName(const std::string& base, const std::vector<std::string>& existing);

// A fresh random UUID in its canonical upper-case text form (36 characters).
std::string randomUUID();

}  // namespace quorvane::Exporter
