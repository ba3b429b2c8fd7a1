// SHA-256 of a byte span, for the reports that name a component's decoded data by its digest.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>

namespace torva::cli {

std::array<uint8_t, 32> sha256(std::span<const uint8_t> data);

// The digest as 64 lower-case hexadecimal digits.
std::string sha256Hex(std::span<const uint8_t> data);

}  // namespace torva::cli
