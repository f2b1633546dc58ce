// Verifies the input as the HFE file of a fixed one-cylinder raw image.

#include "Fuzz.h"

#include "core/Failure.h"
#include "disk/VerifyHfe.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    try {
        quorvane::Disk::verifyHFE({data, size}, quorvane::fuzz::hfeRaw(), [] { return false; });
    } catch (const quorvane::Failure&) {
        // The file does not read back as the raw image.
    }
    return 0;
}
