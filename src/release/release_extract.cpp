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

bool namesImage(const chain::ActionContext& ctx, const std::string& path) {
  return platform::sameFile(path, ctx.image.imageName);
}

// Why the answer cannot be the name of the extracted file, or an empty text when it can be.
std::string refusalOfAnswer(const chain::ActionContext& ctx, const std::string& answer) {
  if (answer.find('\0') != std::string::npos) return "the name holds a NUL character";
  if (namesImage(ctx, answer)) return "that is the BIOS image";
  return {};
}

// Lists the filled slots of a family and lets the user pick one when there are several. The type
// code to search for, or nothing when the answer chose no slot (the run stops). Sets `missing`
// when the family has no component at all.
std::optional<uint16_t> chooseSlot(chain::ActionContext& ctx, const image::ChainView& view,
                                   Chosen& choice, ReleaseDialogue& dialogue, bool& missing,
                                   bool& searchable) {
  const image::SlotFamilyRow& family = *choice.family;
  int listed = 0;
  for (const image::ChainMember& member : view.members) {
    if (member.family != family.family) continue;
    dialogue.filledSlot(family, member.slot, storedName(ctx.image, member));
    ++listed;
    choice.slotIndex = member.slot;
  }
  if (listed == 0) missing = true;
  if (listed >= 2) {
    std::optional<int> chosen = slotIndexOfAnswer(family.family, dialogue.slotChoice());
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

std::optional<ExtractFailure> extractComponent(chain::ActionContext& ctx,
                                               const image::ChainMember& member,
                                               const std::string& target, bool* damaged) {
  ExtractFailure failure{ExtractFailure::Reason::AnswerRefused, target, {}, member.offset};
  failure.detail = refusalOfAnswer(ctx, target);
  if (!failure.detail.empty()) return failure;
  // An existing name that is no regular file is never replaced: a device or FIFO gets the data
  // written into it, anything else is refused here, before anything is decoded.
  const platform::AnswerTarget where = platform::answerTarget(target);
  if (where.place == platform::AnswerPlace::Refused) {
    failure.reason = ExtractFailure::Reason::TargetRefused;
    failure.detail = where.reason;
    return failure;
  }
  if (member.end() > ctx.image.imageSize) {
    failure.reason = ExtractFailure::Reason::PastImageEnd;
    return failure;
  }

  // Decoded from the image's bytes in memory, straight into the answer: no work file is written.
  const std::vector<uint8_t> data = decodeComponent(ctx, member, damaged);
  if (std::optional<std::string> reason = platform::writeAnswer(target, data)) {
    failure.reason = ExtractFailure::Reason::WriteFailed;
    failure.detail = *reason;
    return failure;
  }
  return std::nullopt;
}

std::vector<uint8_t> decodeComponent(chain::ActionContext& ctx, const image::ChainMember& member,
                                     bool* damaged) {
  std::vector<uint8_t> data;
  lzh::VectorSink keeper(data);
  const lzh::DecodeResult decoded = image::decodeMemberBytes(
      ctx.codec, ctx.codecTexts, ctx.image.view(member.offset, member.length), keeper);
  // The data is kept all the same: it is what the image holds, and the user may want it.
  if (std::optional<std::string> warning =
          image::damagedDataWarning(chain::componentLabel(ctx.image, member), decoded)) {
    // On a line of its own, also after the prompt when the answer came through a pipe.
    chain::warnOnOwnLine(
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
    chain::record(
        ctx, chain::Severity::Error, chain::MessageCode::ReleaseRefused,
        platform::formatText("%s at %X lies beyond the component area",
                             chain::componentLabel(ctx.image, member).c_str(), member.offset),
        {member.offset});
    return ReleaseResult::Refused;
  }
  if (!chain::removeComponent(ctx.image, view, index)) {
    chain::record(ctx, chain::Severity::Error, chain::MessageCode::ImageWriteFailed,
                  "a write reached past the image");
    return ReleaseResult::WriteFailed;
  }
  return ReleaseResult::Released;
}

chain::ActionOutcome releaseOrExtract(chain::ActionContext& ctx,
                                      const chain::OptionRequest& request, bool extract,
                                      ReleaseDialogue& dialogue) {
  const image::ChainView view = image::viewChain(ctx.image);
  Chosen choice;
  choice.kind = request.kind;
  const image::SlotFamily family = request.row().family;
  if (family != image::SlotFamily::None) choice.family = &image::slotFamilyRow(family);
  uint16_t searched = request.typeCode;
  bool missing = false;
  bool searchable = true;
  if (choice.family != nullptr) {
    std::optional<uint16_t> chosen = chooseSlot(ctx, view, choice, dialogue, missing, searchable);
    if (!chosen) return chain::ActionOutcome::FailedAndStop;
    searched = *chosen;
  }

  const std::optional<size_t> found =
      searchable ? findComponent(view, searched) : std::optional<size_t>();
  if (found) {
    const image::ChainMember& member = view.members[*found];
    if (extract) {
      std::optional<std::string> answer = dialogue.extractName(offeredName(ctx.image, member));
      if (!answer) return chain::ActionOutcome::Failed;
      bool damaged = false;
      if (std::optional<ExtractFailure> failure =
              extractComponent(ctx, member, *answer, &damaged)) {
        dialogue.extractFailed(*failure);
        return chain::ActionOutcome::Failed;
      }
      dialogue.extracted(choice, *answer);
      return damaged ? chain::ActionOutcome::Damaged : chain::ActionOutcome::Done;
    }
    switch (releaseComponent(ctx, view, *found)) {
      case ReleaseResult::Released:
        dialogue.released(choice);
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
  if (missing) dialogue.notFound(choice);
  // Nothing found to release or extract.
  return chain::ActionOutcome::Failed;
}

}  // namespace torva::release
