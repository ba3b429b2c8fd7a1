#include "driver/legacy_text.h"

#include "platform/console.h"

namespace torva::driver {
namespace {

std::string_view markText(chain::Mark mark) {
  switch (mark) {
    case chain::Mark::None:
      break;
    case chain::Mark::Warning:
      return "WARNING : ";
    case chain::Mark::WarningTight:
      return "WARNING: ";
    case chain::Mark::Caution:
      return "CAUTION : ";
    case chain::Mark::CautionTight:
      return "CAUTION: ";
  }
  return {};
}

}  // namespace

std::string warningLineText(const chain::Message& message) {
  std::string line(markText(message.mark));
  line += message.text;
  return line;
}

void LegacyMessageSink::report(const chain::Message& message) {
  if (!message.warningLine) {
    // The messages the legacy line words here; the others it words in the operation's own text.
    switch (message.code) {
      case chain::MessageCode::ReleaseRefused:
        console_.printf("Can't release: the component at %X lies beyond the component area\n",
                        static_cast<unsigned>(message.numbers.at(0)));
        break;
      case chain::MessageCode::ImageWriteFailed:
        console_.printf("Can't write the BIOS image\n");
        break;
      default:
        break;
    }
    return;
  }
  if (message.ownLine && console_.column() != 1) console_.print("\n");
  // Bright to the end of the wording, its own line ends included, as the legacy line has it.
  console_.setAttribute(platform::ATTRIBUTE_BRIGHT);
  console_.print(warningLineText(message));
  console_.print(std::string(message.blankLinesAfter, '\n'));
  console_.setAttribute(platform::ATTRIBUTE_NORMAL);
  console_.print("\n");
}

}  // namespace torva::driver
