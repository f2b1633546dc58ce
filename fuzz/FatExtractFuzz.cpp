// Extracts the files of the input as a FAT12 volume image.

#include "core/Failure.h"
#include "disk/Fat.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    try {
        std::size_t total = 0;
        for (const auto& [name, bytes] : quorvane::Disk::extract({data, size})) total += bytes.size();
        // Every file is read from distinct clusters of the image.
        if (total > size) std::abort();
    } catch (const quorvane::Failure&) {
        // Not a volume whose files can be read back.
    }
    return 0;
}
