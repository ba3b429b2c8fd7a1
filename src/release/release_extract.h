// The "release" and "extract" operands of a component option: finding the component, and doing
// it, with the legacy prompts as one front end.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "chain/action.h"
#include "image/chain_view.h"

namespace torva::release {

// The legacy front end: removes the component that the option names from the image, or decodes
// it into a file whose name the user types. For VGA, PCI and ISA ROMs the filled slots are
// listed first and, when there are several, the user picks one with a single character; an
// answer that names no slot stops the argument loop. A release or extract that finds nothing, is
// refused or cannot write fails (an error with /err); an extract whose data fails its CRC check
// writes the file and ends Damaged.
chain::ActionOutcome releaseOrExtract(chain::ActionContext& ctx,
                                      const chain::OptionRequest& request, bool extract);

// The first member of `view` (a walk over the whole chain) with the type code.
std::optional<size_t> findComponent(const image::ChainView& view, uint16_t typeCode);

// Decodes `member` in memory into the file `target` (a fresh file renamed to its name, or data
// written into a device or FIFO); no work file is written. False (a message printed) when the
// target is refused or cannot be written. Data that fails its CRC check is written all the same,
// with a warning, and sets *damaged.
bool extractComponent(chain::ActionContext& ctx, const image::ChainMember& member,
                      const std::string& target, bool* damaged = nullptr);

// Decodes `member` of the image in memory. Data that fails its CRC check is kept all the same,
// with a warning, and sets *damaged; a method the codec does not know gives no data.
std::vector<uint8_t> decodeComponent(chain::ActionContext& ctx, const image::ChainMember& member,
                                     bool* damaged = nullptr);

enum class ReleaseResult {
  Released,
  Refused,      // the component lies beyond the area; a message printed, nothing changed
  WriteFailed,  // a message printed
};
// Removes member `index` of `view` (a view of the image as it is now) from the image.
ReleaseResult releaseComponent(chain::ActionContext& ctx, const image::ChainView& view,
                               size_t index);

// The name offered for an extracted member: its stored name made a plain file name.
std::string offeredName(const image::BiosImage& image, const image::ChainMember& member);

// The name offered for an extracted component, made from the name stored in its header: only
// the part after the last '/' or '\', without control characters, so that it always names a
// file in the current directory. DEFAULT_EXTRACT_NAME when nothing usable is left.
inline constexpr const char* DEFAULT_EXTRACT_NAME = "extract.bin";
std::string plainFileName(std::string_view storedName);

}  // namespace torva::release
