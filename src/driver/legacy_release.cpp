/*
 * Speaks the release and extract dialogue on the console and reads its answers from the input
 * source. The release code drives it: filled slots are listed, a slot is chosen, a file name is
 * asked for when extracting, and one of the closing methods tells the result. Nothing is kept
 * between calls except the position in the input, which slotChoice and extractName share.
 */
#include "driver/legacy_release.h"

#include "image/option_table.h"
#include "platform/console.h"
#include "platform/input.h"

namespace torva::driver {
namespace {

// The index counts from 0 into the family's letters and must lie within them.
char slotLetter(const image::SlotFamilyRow& family, int index) {
  return family.letters[static_cast<size_t>(index)];
}

std::string shortNameOf(image::OptionKind kind) {
  return std::string(image::optionRow(kind).shortName);
}

}  // namespace

void LegacyReleaseDialogue::filledSlot(const image::SlotFamilyRow& family, int slotIndex,
                                       const std::string& storedName) {
  // The family's own line is the format, so it must take a character and then a string.
  console_.printf(family.slotLine, slotLetter(family, slotIndex), storedName.c_str());
}

int LegacyReleaseDialogue::slotChoice() {
  console_.print("Enter a choice:");
  // Takes one character only; the rest of the typed line, its end included, stays in the input for
  // the next read.
  return input_.readChar();
}

// The rest of the typed line is the answer; the line end (and a carriage return before it) is not
// part of it, and the end of input ends it too. A line longer than ANSWER_LINE_LIMIT is refused
// rather than read without bound.
std::optional<std::string> LegacyReleaseDialogue::extractName(const std::string& offered) {
  console_.printf("Enter an extract file Name :(%s) ", offered.c_str());
  platform::AnswerLine line = platform::readBoundedLine(input_);
  // Tested before the text is used, so a cut-off name is never taken for an answer. No value means
  // refused, unlike an empty answer, which accepts the offered name.
  if (line.end == platform::AnswerLineEnd::TooLong) {
    console_.printf("\nThe name typed is longer than %zu bytes; nothing was extracted\n",
                    platform::ANSWER_LINE_LIMIT);
    return std::nullopt;
  }
  if (line.text.empty()) return offered;
  return std::move(line.text);
}

void LegacyReleaseDialogue::extractFailed(const release::ExtractFailure& failure) {
  const std::string shown = platform::printableText(failure.target);
  switch (failure.reason) {
    case release::ExtractFailure::Reason::AnswerRefused:
      console_.printf("Can't extract to %s: %s; nothing was extracted\n", shown.c_str(),
                      failure.detail.c_str());
      break;
    case release::ExtractFailure::Reason::TargetRefused:
      // The detail has to bring its own closing punctuation here, as the format goes straight on
      // with a new sentence.
      console_.printf("Can't extract: %s Nothing was extracted\n", failure.detail.c_str());
      break;
    case release::ExtractFailure::Reason::PastImageEnd:
      console_.printf("Can't extract: the component at %X runs past the end of the image\n",
                      failure.offset);
      break;
    case release::ExtractFailure::Reason::WriteFailed:
      console_.printf("Can't write %s (%s); nothing was extracted\n", shown.c_str(),
                      failure.detail.c_str());
      break;
  }
}

void LegacyReleaseDialogue::extracted(const release::Chosen& chosen, const std::string& target) {
  if (chosen.family != nullptr) {
    console_.printf("[%s-%c] ROM is extracted to %s\n", std::string(chosen.family->label).c_str(),
                    slotLetter(*chosen.family, chosen.slotIndex),
                    platform::printableText(target).c_str());
  } else {
    // Unlike the slot wording this one prints no line end, so the next output continues on the
    // same line.
    console_.printf("[%s] ROM is extracted to %s", shortNameOf(chosen.kind).c_str(),
                    platform::printableText(target).c_str());
  }
}

void LegacyReleaseDialogue::released(const release::Chosen& chosen) {
  if (chosen.family != nullptr) {
    console_.printf("[%s-%c] ROM is release\n", std::string(chosen.family->label).c_str(),
                    slotLetter(*chosen.family, chosen.slotIndex));
  } else {
    console_.printf("[%s] ROM is release", shortNameOf(chosen.kind).c_str());
  }
}

void LegacyReleaseDialogue::notFound(const release::Chosen& chosen) {
  const std::string name =
      chosen.family != nullptr ? std::string(chosen.family->label) : shortNameOf(chosen.kind);
  console_.printf("Can't found [%s] ROM...\n", name.c_str());
}

}  // namespace torva::driver
