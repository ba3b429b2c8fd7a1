// The legacy line's release and extract prompts: the filled slots listed, the choice and the file
// name read from standard input, and what became of it, as its console text.
#pragma once

#include <optional>
#include <string>

#include "release/release_extract.h"

namespace torva::platform {
class Console;
class InputSource;
}  // namespace torva::platform

namespace torva::driver {

class LegacyReleaseDialogue final : public release::ReleaseDialogue {
 public:
  LegacyReleaseDialogue(platform::Console& console, platform::InputSource& input)
      : console_(console), input_(input) {}
  void filledSlot(const image::SlotFamilyRow& family, int slotIndex,
                  const std::string& storedName) override;
  int slotChoice() override;
  std::optional<std::string> extractName(const std::string& offered) override;
  void extractFailed(const release::ExtractFailure& failure) override;
  void extracted(const release::Chosen& chosen, const std::string& target) override;
  void released(const release::Chosen& chosen) override;
  void notFound(const release::Chosen& chosen) override;

 private:
  platform::Console& console_;
  platform::InputSource& input_;
};

}  // namespace torva::driver
