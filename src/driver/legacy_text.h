// The legacy line's console text of what the operations report: each message as the line the
// legacy tool prints for it, shown at once so that it stands in its place among the rest of the
// console text.
#pragma once

#include <string>

#include "chain/messages.h"

namespace torva::platform {
class Console;
}

namespace torva::driver {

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
