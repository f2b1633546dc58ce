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

// The base cut at a character boundary (no trailing "-") so that every name made from it, the
// suffixed folder name being the longest, stays within `nameMax` bytes.
std::string fittedBase(const std::string& base, long nameMax);

// True when the two names are equal after canonical normalisation and Unicode case folding, so
// "Déjà-Vu" composed and decomposed, in any case, are one name.
bool sameNameIgnoringCase(std::string_view a, std::string_view b);

// base + "-" + the local time as "yyyyMMdd-HHmmss" + "-" + the first 6 characters of a fresh
// random UUID in upper case.
std::string suffixedName(const std::string& base);

// True for a name that Windows cannot open, whatever the drive: a device name (CON, PRN, AUX,
// NUL, COM0–COM9, LPT0–LPT9 and COM/LPT with a superscript ¹, ² or ³), in any letter case, alone
// or before a dot ("NUL.kit"), and any name ending in a dot or a space.
bool unusableOnWindows(std::string_view name);

// The result folder's name: the base, or its suffixedName when an entry of `existing` is the
// same name as the base (sameNameIgnoringCase) or when Windows could not open the base
// (unusableOnWindows): a drive carried to a Windows computer must open there too.
std::string folderName(const std::string& base, const std::vector<std::string>& existing);

// A fresh random UUID in its canonical upper-case text form (36 characters).
std::string randomUUID();

}  // namespace quorvane::Exporter
