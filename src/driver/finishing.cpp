#include "driver/finishing.h"

#include <algorithm>
#include <cctype>
#include <string>
#include <vector>

#include "driver/byte_sum.h"
#include "image/image_file.h"
#include "image/option_table.h"
#include "platform/file.h"

namespace torva::driver {
namespace {

constexpr uint32_t FIRST_CHECKSUM_BYTE = 0xFFE;

// The name the report gives a kind: its short name, or for a kind without one (/btvga) its
// option text in capitals.
std::string reportName(image::OptionKind kind) {
  const image::OptionRow& row = image::optionRow(kind);
  if (!row.shortName.empty()) return std::string(row.shortName);
  std::string name(row.text.substr(row.text.empty() ? 0 : 1));
  for (char& c : name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return name;
}

// One line per failed kind, in the order of the option table.
void reportErrors(const RunState& run, platform::Console& console) {
  console.print("\n");
  for (size_t bit = 0; bit < image::OPTION_KIND_COUNT; ++bit) {
    if ((run.errorMask & (uint64_t{1} << bit)) == 0) continue;
    console.setAttribute(platform::ATTRIBUTE_BRIGHT);
    console.printf("!!! Combine %s have some error.",
                   reportName(static_cast<image::OptionKind>(bit + 1)).c_str());
    console.setAttribute(platform::ATTRIBUTE_NORMAL);
    console.print("\n");
  }
}

}  // namespace

void rewriteChecksum(image::BiosImage& image, platform::Console& console) {
  if (!image.checksumPageKnown) {
    if (image.signatureFound) {
      console.printf(
          "The checksum page of %s lies outside the image: checksum bytes not written.\n",
          image.shownImageName().c_str());
    } else {
      console.printf("%s has no \"*BBSS*\" boot-block record: checksum bytes not written.\n",
                     image.shownImageName().c_str());
    }
    return;
  }
  uint32_t first = image.checksumPage + FIRST_CHECKSUM_BYTE;
  uint8_t sum = 0;
  if (first > image.areaStart) sum = sumBytes(image.view(image.areaStart, first - image.areaStart));
  uint8_t oldFirst = image.byteAt(first);
  uint8_t oldSecond = image.byteAt(first + 1);
  if (oldFirst == sum) return;  // both bytes stay as they are
  uint8_t second = static_cast<uint8_t>(oldSecond + sum - oldFirst);
  image.writeAt(first, &sum, 1);
  image.writeAt(first + 1, &second, 1);
}

bool commitChanges(image::BiosImage& image, platform::Console& console) {
  if (!image.imageWritten) return true;
  if (image.readOnly) {
    console.printf("%s can't be opened for writing; the image was not changed.\n",
                   image.shownImageName().c_str());
    return false;
  }
  if (image.writeFailed) {
    console.printf("Writing the changes of %s failed; the image was left as it was.\n",
                   image.shownImageName().c_str());
    return false;
  }
  switch (image::commitImage(image, image.targetPath)) {
    case image::CommitOutcome::Committed:
      return true;
    case image::CommitOutcome::CantCreate:
      console.printf("Can't make a working copy of %s in %s; the image was not changed.\n",
                     image.shownImageName().c_str(),
                     platform::printableText(platform::directoryOf(image.targetPath)).c_str());
      return false;
    case image::CommitOutcome::CantReplace:
      break;
  }
  console.printf("Can't put the changed image in place of %s; the image was left as it was.\n",
                 image.shownImageName().c_str());
  return false;
}

int finishRun(RunContext& ctx) {
  RunState& run = ctx.run;
  int status = 0;
  if (run.errorMode && run.errorMask != 0) {
    // Changes made before the failures are kept; the checksum bytes are left as they were.
    reportErrors(run, ctx.console);
    status = 1;
  } else if (run.dataDamaged) {
    // As after reported errors: the run ends with status 1 and the checksum bytes stay.
    status = 1;
  } else if (!run.lastWasListing || ctx.image.imageWritten) {
    rewriteChecksum(ctx.image, ctx.console);
  }
  return status;
}

}  // namespace torva::driver
