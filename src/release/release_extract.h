// The "release" and "extract" operands of a component option.
#pragma once

#include <string>
#include <string_view>

#include "image/run_state.h"

namespace torva::release {

// Removes the component that the option names from the image, or decodes it into a file whose
// name the user types. For VGA, PCI and ISA ROMs the filled slots are listed first and, when
// there are several, the user picks one with a single character; an answer that names no slot
// stops the argument loop. Records no errors.
void releaseOrExtract(image::RunContext& ctx, bool extract);

// The name offered for an extracted component, made from the name stored in its header: only
// the part after the last '/' or '\', without control characters, so that it always names a
// file in the current directory. DEFAULT_EXTRACT_NAME when nothing usable is left.
inline constexpr const char* DEFAULT_EXTRACT_NAME = "extract.bin";
std::string plainFileName(std::string_view storedName);

}  // namespace torva::release
