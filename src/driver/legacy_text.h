// The legacy line's console text of what the operations report: each message as the line the
// legacy tool prints for it, shown at once so that it stands in its place among the rest of the
// console text.
#pragma once

#include <string>

#include "chain/messages.h"
#include "image/bios_image.h"
#include "image/image_file.h"

namespace torva::platform {
class Console;
}

namespace torva::driver {

// How a legacy run goes on after opening its image.
enum class OpenOutcome {
  Opened,    // image read and laid out
  NotFound,  // "%s file not found" printed; the run ends with status 0
  Failed,    // a clear message printed; the run ends with status 1, nothing written
};

// The legacy line's text for `result` on the console (nothing when it is opened), and how the
// run goes on.
OpenOutcome printOpenProblem(platform::Console& console, const std::string& shownName,
                             const image::OpenResult& result);

// Reads the image as the legacy line does (image::readImageFile) and prints the message of a
// failure on the console. The file itself is left untouched.
OpenOutcome openImage(const std::string& imageName, platform::Console& console,
                      image::BiosImage& image);

// The warning line of `message` as the legacy line prints it: its mark, then its line.
std::string warningLineText(const chain::Message& message);

// Shows each message through the console the moment it is reported, as the legacy line's text:
// a warning line bright, on its line; the steps and failures it words from their data.
class LegacyMessageSink final : public chain::MessageSink {
 public:
  explicit LegacyMessageSink(platform::Console& console) : console_(console) {}
  void report(const chain::Message& message) override;

 private:
  void showWarningLine(const chain::Message& message);
  void showWorded(const chain::Message& message);

  platform::Console& console_;
};

}  // namespace torva::driver
