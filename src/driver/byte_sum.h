// The 8-bit sum that the checksum bytes balance, over bytes held in memory.
#pragma once

#include <cstdint>
#include <span>

namespace torva::driver {

// `initial` plus every byte of `bytes`, modulo 256.
uint8_t sumBytes(std::span<const uint8_t> bytes, uint8_t initial = 0);

}  // namespace torva::driver
