/*
 * Ends a run once its arguments are processed: finishRun turns the errors recorded in RunState
 * into an exit status and decides whether the checksum bytes are rewritten, then commitChanges
 * asks the EditRun to keep the edits. The caller runs them in that order, so a checksum rewrite
 * comes before the commit. A failed commit makes the caller return 1 whatever finishRun returned.
 */
#include "driver/finishing.h"

#include <algorithm>
#include <cctype>
#include <string>
#include <vector>

#include "image/image_file.h"
#include "image/option_table.h"
#include "platform/file.h"

namespace torva::driver {
namespace {

// The name the report gives a kind: its short name, or for a kind without one (/btvga) its
// option text in capitals.
std::string reportName(image::OptionKind kind) {
  const image::OptionRow& row = image::optionRow(kind);
  if (!row.shortName.empty()) return std::string(row.shortName);
  // Drops the first character, so "/btvga" becomes "BTVGA"; an empty text starts at 0, because
  // substr(1) on it would throw.
  std::string name(row.text.substr(row.text.empty() ? 0 : 1));
  for (char& c : name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return name;
}

// One line per failed kind, in the order of the option table.
void reportErrors(const RunState& run, platform::Console& console) {
  console.print("\n");
  for (size_t bit = 0; bit < image::OPTION_KIND_COUNT; ++bit) {
    // Bit n stands for the kind with value n + 1, so bit 0 is kind 1. The 64-bit one keeps shifts
    // past 31 defined.
    if ((run.errorMask & (uint64_t{1} << bit)) == 0) continue;
    console.setAttribute(platform::ATTRIBUTE_BRIGHT);
    console.printf("!!! Combine %s have some error.",
                   reportName(static_cast<image::OptionKind>(bit + 1)).c_str());
    console.setAttribute(platform::ATTRIBUTE_NORMAL);
    console.print("\n");
  }
}

}  // namespace

// Problems here are only printed: nothing is returned, so finishRun's status stays 0 without
// checksum bytes.
void rewriteChecksum(engine::EditRun& edit, platform::Console& console) {
  const std::string name = edit.image().shownImageName();
  const char* shown = name.c_str();
  switch (edit.rewriteChecksum()) {
    case engine::ChecksumOutcome::Rewritten:
    case engine::ChecksumOutcome::AlreadyRight:
      break;
    case engine::ChecksumOutcome::PageOutsideImage:
      console.printf(
          "The checksum page of %s lies outside the image: checksum bytes not written.\n", shown);
      break;
    case engine::ChecksumOutcome::NoBootRecord:
      console.printf("%s has no \"*BBSS*\" boot-block record: checksum bytes not written.\n",
                     shown);
      break;
  }
}

// False means the changes were not kept; an unchanged image counts as success.
bool commitChanges(engine::EditRun& edit, platform::Console& console) {
  const image::BiosImage& image = edit.image();
  const std::string name = image.shownImageName();
  const char* shown = name.c_str();
  const engine::CommitResult result = edit.commit();
  switch (result.outcome) {
    case engine::CommitOutcome::Unchanged:
    case engine::CommitOutcome::Committed:
      return true;
    case engine::CommitOutcome::ReadOnly:
      console.printf("%s can't be opened for writing; the image was not changed.\n", shown);
      return false;
    case engine::CommitOutcome::WriteFailed:
      console.printf("Writing the changes of %s failed; the image was left as it was.\n", shown);
      return false;
    case engine::CommitOutcome::ImageShrank:
      console.printf("%s shrank while it was read; the image was left as it was.\n", shown);
      return false;
    case engine::CommitOutcome::CantCreate:
      console.printf("Can't make a working copy of %s in %s; the image was not changed.\n", shown,
                     platform::printableText(platform::directoryOf(image.targetPath)).c_str());
      return false;
    // Leaves the switch for the message below it.
    case engine::CommitOutcome::CantReplace:
      break;
  }
  console.printf("Can't put the changed image in place of %s; the image was left as it was.\n",
                 shown);
  return false;
}

int finishRun(RunContext& ctx) {
  RunState& run = ctx.run;
  int status = 0;
  // Without errorMode, a nonzero errorMask is passed over here and the run can still return 0.
  if (run.errorMode && run.errorMask != 0) {
    // Changes made before the failures are kept; the checksum bytes are left as they were.
    reportErrors(run, ctx.console);
    status = 1;
  } else if (run.dataDamaged) {
    // As after reported errors: the run ends with status 1 and the checksum bytes stay.
    status = 1;
  } else if (!run.lastWasListing || ctx.edit.image().imageWritten) {
    // Reached unless the last action was a listing and nothing was written: a lone /D leaves the
    // checksum bytes alone, while an add followed by /D still gets here if it set imageWritten.
    rewriteChecksum(ctx.edit, ctx.console);
  }
  return status;
}

}  // namespace torva::driver
