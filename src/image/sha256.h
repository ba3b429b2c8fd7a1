// SHA-256 (FIPS 180-4) of data in memory, for telling decoded components apart.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>

namespace torva::image {

using Sha256Digest = std::array<uint8_t, 32>;

Sha256Digest sha256(std::span<const uint8_t> data);

// The digest as 64 lowercase hexadecimal digits.
std::string digestText(const Sha256Digest& digest);

}  // namespace torva::image
