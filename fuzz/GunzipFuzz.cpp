// Inflates the input after its first byte into an output buffer of 256 times that byte.

#include "reading/Gunzip.h"

#include <cstdlib>
#include <memory>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const std::size_t capacity = std::size_t{data[0]} * 256;
    // Exactly the capacity, so that a write past it is caught.
    const auto output = std::make_unique<unsigned char[]>(capacity == 0 ? 1 : capacity);
    std::size_t produced = capacity + 1;
    const int result = expansion_gunzip(data + 1, size - 1, output.get(), capacity, &produced);
    if ((result != 0 && result != -1) || produced > capacity) std::abort();
    return 0;
}
