// Reads the input as an XTD program inside an expansion with a few valid samples. An even first
// byte gzips the rest first, so that mutations reach the JSON instead of breaking the compression;
// an odd one passes the rest on as the file.

#include "Programs.h"

#include "reading/Xtd.h"

#include <nlohmann/json.hpp>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace quorvane;
    if (size == 0) return 0;
    const std::span<const std::uint8_t> rest(data + 1, size - 1);
    const Bytes file = data[0] % 2 == 0 ? fuzz::gzip(rest) : Bytes(rest.begin(), rest.end());
    try {
        fuzz::readProgram(&programs::xtd, "Kit.xtd", file);
    } catch (const nlohmann::json::parse_error&) {
        // Text that is no JSON.
    }
    return 0;
}
