// The options of the command line: text, type code, load-address text and short name.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

namespace torva::image {

// 1 to 52 for the options of the table, 0 for an argument that is no option.
using OptionKind = int;

inline constexpr OptionKind OPTION_KIND_COUNT = 52;

struct OptionRow {
  // Matched against a whole argument, ignoring letter case; empty for the unused kind 6.
  std::string_view text;
  uint16_t typeCode;
  // Stored into loadAddressText when the option is processed; null when the option leaves it
  // unchanged (/D, /btvga) or takes it from its operand (/other).
  const char* loadAddressText;
  // Used in the error report and in the messages of release and extract.
  std::string_view shortName;
};

// Indexed by OptionKind; row 0 stands for "no option".
extern const std::array<OptionRow, OPTION_KIND_COUNT + 1> optionTable;

// The kind of an argument: the row whose text equals it ignoring case, or 0.
OptionKind lookupOption(std::string_view text);

// The row of a kind; row 0 for kinds outside 0 to 52.
const OptionRow& optionRow(OptionKind kind);

// ASCII comparison ignoring letter case.
bool equalsIgnoringCase(std::string_view a, std::string_view b);

}  // namespace torva::image
