#include "convert/PadSheetFile.h"

#include "convert/WholeFile.h"
#include "sheet/PadSheet.h"

#include <fmt/format.h>

namespace quorvane::Convert {

void savePadSheet(const std::filesystem::path& file, const std::vector<Planned>& rows, const std::string& title,
                  const Options& options, const std::string& taken) {
    const Bytes pdf = Sheet::padSheet(rows, title, options);
    writeWhole(file, pdf, taken);
}

std::string padSheetName(const std::string& title) {
    std::string name = title.empty() ? std::string("Expansion") : title;
    for (char& c : name) {
        // A slash would make a folder of it; control characters have no place in a name shown.
        if (c == '/' || (static_cast<unsigned char>(c) < 0x20)) c = '_';
    }
    if (name.starts_with('.')) name.front() = '_';
    return name + " Pad Sheet.pdf";
}

std::string padSheetSaved(const std::filesystem::path& file) {
    return fmt::format("Saved the pad sheet \u201C{}\u201D.", file.filename().string());
}

}  // namespace quorvane::Convert
