/*
 * Turns a short sample or program name into a fixed-width field, refusing unfit text before any
 * byte of the field is built.
 */
#include "formats/Name.h"

#include "core/Failure.h"

namespace quorvane::Formats {

namespace {

constexpr std::size_t maxNameLength = 8;
constexpr std::size_t nameFieldLength = 17;

bool isClassicByte(unsigned char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z'); }

}  // namespace

Bytes name(std::string_view text) {
    bool valid = !text.empty() && text.size() <= maxNameLength;
    for (const char c : text) valid = valid && isClassicByte(static_cast<unsigned char>(c));
    require(valid, "Invalid MPC filename.");
    Bytes field(text.begin(), text.end());
    // Checked text only grows here: KICK gets 12 spaces, then the zero.
    field.resize(nameFieldLength - 1, ' ');
    field.push_back(0x00);
    return field;
}

}  // namespace quorvane::Formats
