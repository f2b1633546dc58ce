#pragma once

#include "core/Bytes.h"

#include <string_view>

namespace quorvane::Formats {

// The 17-byte MPC 2000XL name field of a classic name: its ASCII bytes, spaces up to 16 bytes,
// then 0x00. A classic name is 1–8 characters from 0–9 and A–Z; anything else throws
// Failure("Invalid MPC filename.").
Bytes name(std::string_view text);

}  // namespace quorvane::Formats
