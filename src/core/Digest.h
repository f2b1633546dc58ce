#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace quorvane {

// SHA-256 of the bytes as 64 lower-case hexadecimal digits.
std::string digest(std::span<const std::uint8_t> bytes);

}  // namespace quorvane
