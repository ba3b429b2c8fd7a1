/*
 * Turns results and messages into the console lines of the legacy tool. openImage reads the file
 * and passes the result to printOpenProblem, which both prints the failure and picks the outcome
 * the run goes on with. LegacyMessageSink sends a message down one of two paths: a warning line is
 * printed from its mark and ready text with the requested line ends, and the others are worded
 * here by their code from their names and numbers.
 */
#include "driver/legacy_text.h"

#include <cinttypes>
#include <cstdint>

#include "platform/console.h"

namespace torva::driver {
namespace {

// The tight marks differ only in the missing space before the colon. None yields an empty view, so
// the text then stands alone.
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

OpenOutcome openImage(const std::string& imageName, platform::Console& console,
                      image::BiosImage& image) {
  // shownName goes by reference and is read only after readImageFile has returned, so the message
  // shows the name that the read left in the image, whichever argument is evaluated first.
  return printOpenProblem(console, image.shownName, image::readImageFile(imageName, image, true));
}

OpenOutcome printOpenProblem(platform::Console& console, const std::string& shownName,
                             const image::OpenResult& result) {
  const char* shown = shownName.c_str();
  switch (result.problem) {
    case image::OpenProblem::None:
      return OpenOutcome::Opened;
    case image::OpenProblem::Missing:
      console.printf("%s file not found", shown);
      // Returns here instead of breaking, because the shared return below would turn a missing
      // file into Failed.
      return OpenOutcome::NotFound;
    case image::OpenProblem::NotRegular:
      console.printf("%s is not a regular file; a BIOS image must be one.\n", shown);
      break;
    case image::OpenProblem::WorkFileName:
      console.printf(
          "%s is the work file %s of this tool, which a run may overwrite; rename the "
          "image first.\n",
          shown, result.workFile);
      break;
    case image::OpenProblem::Unreadable:
      // It exists, so it cannot be read by this user: "not found" and a status of 0 would hide
      // that nothing was done.
      console.printf("%s can't be opened for reading; the image was not changed.\n", shown);
      break;
    case image::OpenProblem::TooSmall:
      console.printf("%s is too small for a BIOS image: %llu bytes, at least 128 KB needed.\n",
                     shown, static_cast<unsigned long long>(result.size));
      break;
    case image::OpenProblem::TooLarge:
      console.printf("%s is too large for a BIOS image: %llu bytes, at most 4 GB - 1 allowed.\n",
                     shown, static_cast<unsigned long long>(result.size));
      break;
    case image::OpenProblem::ReadFailed:
      console.printf("%s can't be read (%s); the image was not changed.\n", shown,
                     result.systemError.c_str());
      break;
    case image::OpenProblem::NoComponents:
      console.printf("%s holds no compressed component: no \"-LH\" method found up to its end.\n",
                     shown);
      break;
  }
  return OpenOutcome::Failed;
}

std::string warningLineText(const chain::Message& message) {
  std::string line(markText(message.mark));
  line += message.text;
  return line;
}

void LegacyMessageSink::report(const chain::Message& message) {
  if (message.warningLine) {
    showWarningLine(message);
  } else {
    showWorded(message);
  }
}

void LegacyMessageSink::showWarningLine(const chain::Message& message) {
  // Column 1 means the line is still empty, so no extra line end is needed; after the open text of
  // BootBlockVgaAdding, for example, one is printed first.
  if (message.ownLine && console_.column() != 1) console_.print("\n");
  console_.print(std::string(message.linesBefore, '\n'));
  // Bright to the end of the wording, its own line ends included, as the legacy line has it.
  console_.setAttribute(platform::ATTRIBUTE_BRIGHT);
  console_.print(warningLineText(message));
  console_.print(std::string(message.blankLinesAfter, '\n'));
  console_.setAttribute(platform::ATTRIBUTE_NORMAL);
  // This line end comes whatever the counts are, once the attribute is back to normal. With
  // blankLinesAfter 1 and linesAfter 1 the wording is followed by three line ends in all, the
  // first of them bright.
  console_.print("\n");
  console_.print(std::string(message.linesAfter, '\n'));
}

// The messages the legacy line words from their data. Those of other codes it shows only as a
// warning line.
void LegacyMessageSink::showWorded(const chain::Message& message) {
  // Absent entries read as an empty name or 0, so a message with fewer names or numbers than its
  // wording uses still prints. The pointer is valid as long as the message is left unchanged.
  const auto name = [&](size_t index) -> const char* {
    return index < message.names.size() ? message.names[index].c_str() : "";
  };
  const auto number = [&](size_t index) -> int64_t {
    return index < message.numbers.size() ? message.numbers[index] : 0;
  };
  switch (message.code) {
    case chain::MessageCode::Combined:
      console_.printf("Combine %s file to %s...\n", name(0), name(1));
      break;
    case chain::MessageCode::BootBlockVgaAdding:
      // Left without a line end so that the Success of BootBlockVgaAdded can complete the same
      // line.
      console_.printf("Adding %s into BootBlock ..... ", name(0));
      break;
    case chain::MessageCode::BootBlockVgaAdded:
      console_.print("Success\n");
      break;
    case chain::MessageCode::NoRoom:
      console_.setAttribute(platform::ATTRIBUTE_BRIGHT);
      // The shortage is the third number, in hex of at least four digits: 300 prints as 012Ch.
      console_.printf("%s have not enough space for adding ROM. (Over %04" PRIX64 "h bytes)",
                      name(0), static_cast<uint64_t>(number(2)));
      console_.setAttribute(platform::ATTRIBUTE_NORMAL);
      console_.print("\n");
      console_.print("\n");
      break;
    case chain::MessageCode::InputMissing:
      // The default's name, when it is one the user can provide.
      console_.setAttribute(platform::ATTRIBUTE_BRIGHT);
      // Without a name just the line end is printed.
      if (!message.names.empty()) console_.printf("Not found %s file !!!", name(0));
      console_.setAttribute(platform::ATTRIBUTE_NORMAL);
      console_.print("\n");
      break;
    case chain::MessageCode::IsaAddressMalformed:
      console_.printf("Input parameter %s error.", name(0));
      break;
    case chain::MessageCode::DefaultUnopened:
      console_.printf("%s file open error !!!\n", name(0));
      break;
    case chain::MessageCode::DefaultUnreadable:
      console_.printf("Can't read %s file: %s\n", name(0), name(1));
      break;
    case chain::MessageCode::ReleaseRefused:
      console_.printf("Can't release: the component at %X lies beyond the component area\n",
                      static_cast<unsigned>(number(0)));
      break;
    case chain::MessageCode::ImageWriteFailed:
      console_.print("Can't write the BIOS image\n");
      break;
    default:
      break;
  }
}

}  // namespace torva::driver
