// --verify: every check of an image's integrity, each problem found as one value.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "cli/image_report.h"

namespace torva::cli {

enum class Check {
  Chain,      // the chain's structure
  HeaderSum,  // a member header's checksum byte
  Data,       // a member's data: decoding and its CRC
  Area,       // a component inside the component area and the file
  FreeSpace,  // the space after the chain is erased flash
  Checksum,   // the checksum bytes against the sum of the compressed area
  OptionRom,  // an option ROM's signature, size and 8-bit sum
  Microcode,  // a microcode record's checksum
};

struct Problem {
  Check check;
  std::optional<size_t> component;  // the component's index, when the problem is one's
  uint32_t offset = 0;              // where in the image
  std::string message;              // what is wrong, without the component's name
};

struct Verification {
  std::vector<Problem> problems;
  size_t membersDecoded = 0;
  size_t optionRomsChecked = 0;
  size_t microcodeRecordsChecked = 0;
};

Verification verifyImage(const ImageReport& report);

// "chain", "header-sum", "data", ...: the names --json uses.
const char* checkName(Check check);

}  // namespace torva::cli
