// The checks of an add's input as the scripting interface reads them: the file named by
// KIND=FILE, or for a member archive its decoded data.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "adding/input_checks.h"
#include "image/option_table.h"

namespace torva::cli {

// What the checks of `kind` find in `file`; none when the file cannot be read (the add itself
// then says why).
std::vector<adding::Finding> additionFindings(image::OptionKind kind, const std::string& file);

// The first refusal among `findings`, naming the file: "isa.rom: no 55 AA signature at offset 0";
// a bitmap the conversion cannot take is left to the conversion's own message.
std::optional<std::string> refusalText(const std::string& file,
                                       const std::vector<adding::Finding>& findings);

// "option-rom-signature", "microcode-checksum", ...: the name of a check in the JSON report.
std::string inputCheckName(adding::InputCheck check);

}  // namespace torva::cli
