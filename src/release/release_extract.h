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
#include "image/option_table.h"

namespace torva::release {

// The component a legacy release or extract is about: the option's kind and, for a slot kind,
// its family and the slot chosen.
struct Chosen {
  image::OptionKind kind = image::OptionKind::None;
  const image::SlotFamilyRow* family = nullptr;
  int slotIndex = 0;
};

// Why an extract wrote nothing.
struct ExtractFailure {
  enum class Reason : uint8_t {
    AnswerRefused,  // the name cannot be the extracted file's: `detail` says why
    TargetRefused,  // an existing file of that name is never replaced: `detail` says why
    PastImageEnd,   // the component at `offset` runs past the end of the image
    WriteFailed,    // `detail`: why the file could not be written
  };
  Reason reason = Reason::WriteFailed;
  std::string target;
  std::string detail;
  uint32_t offset = 0;
};

// What the legacy release and extract ask and tell: its front end words it, reads the answers and
// shows them in their place.
class ReleaseDialogue {
 public:
  virtual ~ReleaseDialogue() = default;
  // A filled slot of `family`, listed before the choice.
  virtual void filledSlot(const image::SlotFamilyRow& family, int slotIndex,
                          const std::string& storedName) = 0;
  // Asks which of the listed slots: the answer character, or platform::END_OF_INPUT.
  virtual int slotChoice() = 0;
  // Asks the name to extract to (`offered` for an empty answer); nullopt when the typed line was
  // too long to take.
  virtual std::optional<std::string> extractName(const std::string& offered) = 0;
  virtual void extractFailed(const ExtractFailure& failure) = 0;
  virtual void extracted(const Chosen& chosen, const std::string& target) = 0;
  virtual void released(const Chosen& chosen) = 0;
  // Nothing of the kind (or in the chosen slot) is in the image.
  virtual void notFound(const Chosen& chosen) = 0;
};

// The legacy release or extract: removes the component that the option names from the image, or
// decodes it into a file whose name the user gives. For VGA, PCI and ISA ROMs the filled slots
// are listed first and, when there are several, the user picks one with a single character; an
// answer that names no slot stops the argument loop. A release or extract that finds nothing, is
// refused or cannot write fails (an error with /err); an extract whose data fails its CRC check
// writes the file and ends Damaged.
chain::ActionOutcome releaseOrExtract(chain::ActionContext& ctx,
                                      const chain::OptionRequest& request, bool extract,
                                      ReleaseDialogue& dialogue);

// The first member of `view` (a walk over the whole chain) with the type code.
std::optional<size_t> findComponent(const image::ChainView& view, uint16_t typeCode);

// Decodes `member` in memory into the file `target` (a fresh file renamed to its name, or data
// written into a device or FIFO); no work file is written. Why not, when the target is refused or
// cannot be written. Data that fails its CRC check is written all the same, with a warning, and
// sets *damaged.
std::optional<ExtractFailure> extractComponent(chain::ActionContext& ctx,
                                               const image::ChainMember& member,
                                               const std::string& target, bool* damaged = nullptr);

// Decodes `member` of the image in memory. Data that fails its CRC check is kept all the same,
// with a warning, and sets *damaged; a method the codec does not know gives no data.
std::vector<uint8_t> decodeComponent(chain::ActionContext& ctx, const image::ChainMember& member,
                                     bool* damaged = nullptr);

enum class ReleaseResult {
  Released,
  Refused,      // the component lies beyond the area (a message reported); nothing changed
  WriteFailed,  // a message reported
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
