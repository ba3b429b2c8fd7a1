#include "release/release_extract.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "chain/compaction.h"
#include "chain/listing.h"
#include "image/bios_image.h"
#include "image/chain_view.h"
#include "image/image_file.h"
#include "image/member_files.h"
#include "image/option_table.h"
#include "image/work_files.h"
#include "lzh/member_header.h"
#include "platform/cleanup.h"
#include "platform/console.h"
#include "platform/file.h"
#include "platform/input.h"
#include "platform/work_file.h"

namespace torva::release {
namespace {

char slotLetter(const image::SlotFamilyRow& family, int index) {
  return family.letters[static_cast<size_t>(index)];
}

// The slot index that an answer character chooses, or nullopt for a character that chooses none.
// The index may lie outside the kind's slots (ISA "5" and "6", letters past "H"); such a slot
// holds no component of the kind.
std::optional<int> slotIndexOfAnswer(image::SlotFamily family, int answer) {
  if (answer == platform::END_OF_INPUT) return std::nullopt;
  bool letter = (answer >= 'A' && answer <= 'Z') || (answer >= 'a' && answer <= 'z');
  int letterIndex = letter ? (answer & ~0x20) - 'A' : -1;
  switch (family) {
    case image::SlotFamily::Vga:
      if (answer >= '1' && answer <= '6') return answer - '1';
      return std::nullopt;
    case image::SlotFamily::Pci:
      if (letter) return letterIndex;
      return std::nullopt;
    default:  // ISA
      if (answer >= '1' && answer <= '6') return answer - '1' + 4;
      if (letter) return letterIndex;
      return std::nullopt;
  }
}

// The `length` bytes at `offset` of the image, shorter at the end of the file.
std::string imageText(const image::BiosImage& image, uint64_t offset, uint64_t length) {
  const std::span<const uint8_t> bytes = image.view(offset, length);
  return std::string(bytes.begin(), bytes.end());
}

// The stored name as the slot list shows it, safe for a terminal.
std::string storedName(const image::BiosImage& image, const image::ChainMember& member) {
  return image::printableName(image::storedNameBytes(image, member));
}

// The header text from the name up to the CRC field, which the header length locates.
std::string defaultNameText(const image::BiosImage& image, const image::ChainMember& member) {
  const size_t headerLength = member.header.headerLength;
  if (headerLength <= lzh::NAME_OFFSET + 3) return {};
  return imageText(image, uint64_t{member.offset} + lzh::NAME_OFFSET,
                   headerLength - 3 - lzh::NAME_OFFSET);
}

// Reads the rest of the typed line; the line end (and a carriage return before it) is not part
// of the answer. The end of input ends the answer too. nullopt for a line longer than
// ANSWER_LINE_LIMIT, which is refused rather than read without bound.
std::optional<std::string> readAnswerLine(platform::InputSource& input) {
  platform::AnswerLine line = platform::readBoundedLine(input);
  if (line.end == platform::AnswerLineEnd::TooLong) return std::nullopt;
  return std::move(line.text);
}

bool namesImage(const chain::ActionContext& ctx, const std::string& path) {
  return platform::sameFile(path, ctx.image.imageName);
}

// Why the answer cannot be the name of the extracted file, or an empty text when it can be.
std::string refusalOfAnswer(const chain::ActionContext& ctx, const std::string& answer) {
  if (answer.find('\0') != std::string::npos) return "the name holds a NUL character";
  if (namesImage(ctx, answer)) return "that is the BIOS image";
  return {};
}

std::string shortNameOf(image::OptionKind kind) {
  return std::string(image::optionRow(kind).shortName);
}

// The component that the legacy command line chose: its family and slot index, when a slot kind.
struct Choice {
  const image::SlotFamilyRow* family = nullptr;
  int slotIndex = 0;
};

void printExtracted(chain::ActionContext& ctx, const chain::OptionRequest& request,
                    const Choice& choice, const std::string& answer) {
  if (choice.family != nullptr) {
    ctx.console.printf(
        "[%s-%c] ROM is extracted to %s\n", std::string(choice.family->label).c_str(),
        slotLetter(*choice.family, choice.slotIndex), platform::printableText(answer).c_str());
  } else {
    std::string shortName = shortNameOf(request.kind);
    ctx.console.printf("[%s] ROM is extracted to %s", shortName.c_str(),
                       platform::printableText(answer).c_str());
  }
}

void printReleased(chain::ActionContext& ctx, const chain::OptionRequest& request,
                   const Choice& choice) {
  if (choice.family != nullptr) {
    ctx.console.printf("[%s-%c] ROM is release\n", std::string(choice.family->label).c_str(),
                       slotLetter(*choice.family, choice.slotIndex));
  } else {
    std::string shortName = shortNameOf(request.kind);
    ctx.console.printf("[%s] ROM is release", shortName.c_str());
  }
}

// Lists the filled slots of a family and lets the user pick one when there are several. The type
// code to search for, or nothing when the answer chose no slot (the run stops). Sets `missing`
// when the family has no component at all.
std::optional<uint16_t> chooseSlot(chain::ActionContext& ctx, const image::ChainView& view,
                                   Choice& choice, bool& missing, bool& searchable) {
  const image::SlotFamilyRow& family = *choice.family;
  int listed = 0;
  for (const image::ChainMember& member : view.members) {
    if (member.family != family.family) continue;
    ctx.console.printf(family.slotLine, slotLetter(family, member.slot),
                       storedName(ctx.image, member).c_str());
    ++listed;
    choice.slotIndex = member.slot;
  }
  if (listed == 0) missing = true;
  if (listed >= 2) {
    ctx.console.print("Enter a choice:");
    std::optional<int> chosen = slotIndexOfAnswer(family.family, ctx.input.readChar());
    if (!chosen) return std::nullopt;
    choice.slotIndex = *chosen;
    // A slot beyond the family's own holds none of its components.
    searchable = static_cast<size_t>(choice.slotIndex) < family.count();
  }
  return static_cast<uint16_t>(family.base + choice.slotIndex);
}

}  // namespace

std::string plainFileName(std::string_view storedName) {
  size_t separator = storedName.find_last_of("/\\");
  if (separator != std::string_view::npos) storedName.remove_prefix(separator + 1);
  std::string name;
  for (char c : storedName) {
    auto byte = static_cast<unsigned char>(c);
    if (byte >= 0x20 && byte != 0x7F) name.push_back(c);
  }
  if (name.empty() || name == "." || name == "..") return DEFAULT_EXTRACT_NAME;
  return name;
}

std::optional<size_t> findComponent(const image::ChainView& view, uint16_t typeCode) {
  for (size_t i = 0; i < view.members.size(); ++i) {
    if (view.members[i].typeCode() == typeCode) return i;
  }
  return std::nullopt;
}

std::string offeredName(const image::BiosImage& image, const image::ChainMember& member) {
  return plainFileName(defaultNameText(image, member));
}

bool extractComponent(chain::ActionContext& ctx, const image::ChainMember& member,
                      const std::string& target, bool* damaged) {
  const std::string shown = platform::printableText(target);
  std::string refusal = refusalOfAnswer(ctx, target);
  if (!refusal.empty()) {
    ctx.console.printf("Can't extract to %s: %s; nothing was extracted\n", shown.c_str(),
                       refusal.c_str());
    return false;
  }
  // An existing name that is no regular file is never replaced: a device or FIFO gets the data
  // written into it, anything else is refused here, before anything is decoded.
  const platform::AnswerTarget where = platform::answerTarget(target);
  if (where.place == platform::AnswerPlace::Refused) {
    ctx.console.printf("Can't extract: %s Nothing was extracted\n", where.reason.c_str());
    return false;
  }
  if (member.end() > ctx.image.imageSize) {
    ctx.console.printf("Can't extract: the component at %X runs past the end of the image\n",
                       member.offset);
    return false;
  }

  // Decoded from the image's bytes in memory, straight into the answer: no work file is written.
  const std::vector<uint8_t> data = decodeComponent(ctx, member, damaged);
  if (std::optional<std::string> failure = platform::writeAnswer(target, data)) {
    ctx.console.printf("Can't write %s (%s); nothing was extracted\n", shown.c_str(),
                       failure->c_str());
    return false;
  }
  return true;
}

std::vector<uint8_t> decodeComponent(chain::ActionContext& ctx, const image::ChainMember& member,
                                     bool* damaged) {
  std::vector<uint8_t> data;
  lzh::VectorSink keeper(data);
  const lzh::DecodeResult decoded = image::decodeMemberBytes(
      ctx.codec, ctx.console, ctx.image.view(member.offset, member.length), keeper);
  // The data is kept all the same: it is what the image holds, and the user may want it.
  if (std::optional<std::string> warning =
          image::damagedDataWarning(chain::componentLabel(ctx.image, member), decoded)) {
    // On a line of its own, also after the prompt when the answer came through a pipe.
    if (ctx.console.column() != 1) ctx.console.print("\n");
    chain::warn(
        ctx,
        decoded.complete ? chain::MessageCode::DamagedData : chain::MessageCode::IncompleteData,
        *warning, {decoded.computedCrc, decoded.headerCrc()});
    if (damaged != nullptr) *damaged = true;
  }
  return data;
}

ReleaseResult releaseComponent(chain::ActionContext& ctx, const image::ChainView& view,
                               size_t index) {
  const image::ChainMember& member = view.members[index];
  if (member.offset >= ctx.image.areaLimit) {
    ctx.console.printf("Can't release: the component at %X lies beyond the component area\n",
                       member.offset);
    chain::record(
        ctx, chain::Severity::Error, chain::MessageCode::ReleaseRefused,
        platform::formatText("%s at %X lies beyond the component area",
                             chain::componentLabel(ctx.image, member).c_str(), member.offset),
        {member.offset});
    return ReleaseResult::Refused;
  }
  if (!chain::removeComponent(ctx.image, view, index)) {
    ctx.console.printf("Can't write the BIOS image\n");
    chain::record(ctx, chain::Severity::Error, chain::MessageCode::ImageWriteFailed,
                  "a write reached past the image");
    return ReleaseResult::WriteFailed;
  }
  return ReleaseResult::Released;
}

chain::ActionOutcome releaseOrExtract(chain::ActionContext& ctx,
                                      const chain::OptionRequest& request, bool extract) {
  const image::ChainView view = image::viewChain(ctx.image);
  Choice choice;
  const image::SlotFamily family = request.row().family;
  if (family != image::SlotFamily::None) choice.family = &image::slotFamilyRow(family);
  uint16_t searched = request.typeCode;
  bool missing = false;
  bool searchable = true;
  if (choice.family != nullptr) {
    std::optional<uint16_t> chosen = chooseSlot(ctx, view, choice, missing, searchable);
    if (!chosen) return chain::ActionOutcome::FailedAndStop;
    searched = *chosen;
  }

  const std::optional<size_t> found =
      searchable ? findComponent(view, searched) : std::optional<size_t>();
  if (found) {
    const image::ChainMember& member = view.members[*found];
    if (extract) {
      const std::string offered = offeredName(ctx.image, member);
      ctx.console.printf("Enter an extract file Name :(%s) ", offered.c_str());
      std::optional<std::string> typed = readAnswerLine(ctx.input);
      if (!typed) {
        ctx.console.printf("\nThe name typed is longer than %zu bytes; nothing was extracted\n",
                           platform::ANSWER_LINE_LIMIT);
        return chain::ActionOutcome::Failed;
      }
      std::string answer = std::move(*typed);
      if (answer.empty()) answer = offered;
      bool damaged = false;
      if (!extractComponent(ctx, member, answer, &damaged)) return chain::ActionOutcome::Failed;
      printExtracted(ctx, request, choice, answer);
      return damaged ? chain::ActionOutcome::Damaged : chain::ActionOutcome::Done;
    }
    switch (releaseComponent(ctx, view, *found)) {
      case ReleaseResult::Released:
        printReleased(ctx, request, choice);
        return chain::ActionOutcome::Done;
      case ReleaseResult::Refused:
        return chain::ActionOutcome::Failed;
      case ReleaseResult::WriteFailed:
        return chain::ActionOutcome::FailedAndStop;
    }
  }
  // The walk met a header of free space: the component is known to be absent. (Bytes that are
  // no header end the chain without a word.)
  const bool endedAtFreeSpace = view.lastOffset < ctx.image.imageSize &&
                                view.lastFields.memberMark && view.lastFields.isFreeSpace();
  if (endedAtFreeSpace) missing = true;
  if (missing) {
    std::string name =
        choice.family != nullptr ? std::string(choice.family->label) : shortNameOf(request.kind);
    ctx.console.printf("Can't found [%s] ROM...\n", name.c_str());
  }
  // Nothing found to release or extract.
  return chain::ActionOutcome::Failed;
}

}  // namespace torva::release
