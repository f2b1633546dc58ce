// Reads the input as an XPM program inside an expansion with a few valid samples.

#include "Programs.h"

#include "reading/Xpm.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    quorvane::fuzz::readProgram(&quorvane::programs::xpm, "Kit.xpm", {data, size});
    return 0;
}
