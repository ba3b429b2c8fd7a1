/*
 * Converts hexadecimal characters to numbers, one digit at a time.
 */
#include "lzh/hex_text.h"

namespace torva::lzh {

std::optional<unsigned> hexDigit(char c) {
  if (c >= '0' && c <= '9') return static_cast<unsigned>(c - '0');
  if (c >= 'A' && c <= 'F') return static_cast<unsigned>(c - 'A' + 10);
  if (c >= 'a' && c <= 'f') return static_cast<unsigned>(c - 'a' + 10);
  return std::nullopt;
}

std::optional<uint16_t> parseHex16(std::string_view text, std::string_view stops) {
  uint16_t value = 0;
  for (char c : text) {
    if (stops.find(c) != std::string_view::npos) break;
    const std::optional<unsigned> digit = hexDigit(c);
    if (!digit) return std::nullopt;
    // The cast drops the oldest digit: "12345" gives 0x2345. Empty text, or a stop character in
    // front, gives 0 rather than none.
    value = static_cast<uint16_t>(value << 4 | *digit);
  }
  return value;
}

}  // namespace torva::lzh
