// Hexadecimal text as the command lines and the member writer's load addresses give it: one
// digit rule for every parser, each with its own stop characters.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace torva::lzh {

// 0-9, A-F and a-f give 0 to 15; any other character gives none.
std::optional<unsigned> hexDigit(char c);

// The hexadecimal digits of `text` up to its end or the first character of `stops`, in 16 bits:
// only the last four digits count. None when another character comes first.
std::optional<uint16_t> parseHex16(std::string_view text, std::string_view stops = {});

}  // namespace torva::lzh
