// Reads the input as an XML document, then asks every element for the values of its children the
// way the program readers do.

#include "core/Failure.h"
#include "reading/XMLReader.h"

#include <cstddef>
#include <cstdint>

namespace {

void query(const quorvane::XMLNode& node) {
    for (const auto& child : node.children) {
        (void)node.value(child->name);
        (void)node.yes(child->name);
        try {
            (void)node.integer(child->name);
        } catch (const quorvane::Failure&) {
            // Text that is no number is refused with the child's message.
        }
        query(*child);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    try {
        const auto root = quorvane::XMLReader::read({data, size});
        query(*root);
    } catch (const quorvane::Failure&) {
        // Malformed, oversized or DTD-carrying documents are refused.
    }
    return 0;
}
