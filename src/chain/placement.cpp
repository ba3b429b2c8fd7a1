#include "chain/placement.h"

#include <algorithm>
#include <array>
#include <optional>
#include <string>
#include <vector>

#include "chain/compaction.h"
#include "image/bios_image.h"
#include "image/image_file.h"
#include "image/member_files.h"
#include "image/option_rom.h"
#include "image/work_files.h"
#include "platform/cleanup.h"
#include "platform/console.h"
#include "platform/file.h"

namespace torva::chain {

namespace {

// The type code of a family's last slot.
uint16_t lastType(image::SlotFamily family) {
  const image::SlotFamilyRow& row = image::slotFamilyRow(family);
  return static_cast<uint16_t>(row.base + row.count() - 1);
}

constexpr const char* OLD_ROM_ARCHIVE = image::OLD_ROM_FILE;
constexpr const char* DECODED_MEMBER = image::DECODED_FILE;
// As far as an ISA ROM's head or a PCI data structure can reach.
constexpr size_t OLD_ROM_READ = std::max<size_t>(ROM_HEAD_CAPACITY, image::PCI_IDENTITY_REACH);

// Copies the member at `member.position` into a one-member archive, decodes the head that the
// comparison reads into "original.tmp" and returns it. The archive is removed whatever way this
// ends. nullopt (after a warning) when a work file could not be written or read back: the
// comparison cannot be made, and guessing "different" would put the same ROM in a second slot.
std::optional<std::vector<uint8_t>> decodeOldRom(ActionContext& ctx,
                                                 const image::ChainMember& member) {
  platform::TempFileGuard archiveGuard(OLD_ROM_ARCHIVE);
  // A member that runs past the end of the file is copied as far as it goes; the decoder then
  // reports it.
  std::string reason;
  if (!image::writeWorkFile(OLD_ROM_ARCHIVE, ctx.image.view(member.offset, member.length),
                            &reason)) {
    if (!reason.empty() && reason.back() == '.') reason.pop_back();
    ctx.console.warnf("WARNING : %s; the ROMs in the image can't be compared, nothing added.",
                      reason.c_str());
    return std::nullopt;
  }
  lzh::DecodeOptions head;
  head.limit = OLD_ROM_READ;
  image::extractFirstMember(ctx.codec, ctx.console, OLD_ROM_ARCHIVE, DECODED_MEMBER, head);

  std::vector<uint8_t> oldRom;
  std::string why;
  std::optional<platform::File> decoded = platform::File::openRegular(DECODED_MEMBER, why);
  if (decoded) {
    oldRom.resize(OLD_ROM_READ);
    oldRom.resize(decoded->read(oldRom.data(), oldRom.size()));
  }
  if (!decoded || decoded->failed()) {
    ctx.console.warnf(
        "WARNING : Can't read %s; the ROMs in the image can't be compared, nothing added.",
        DECODED_MEMBER);
    return std::nullopt;
  }
  return oldRom;
}

// Whether the old ROM is the one being added: for ISA ROMs the same leading bytes, for VGA and
// PCI ROMs the same vendor and device in their PCI data structures.
bool sameRom(image::OptionKind optionKind, const std::vector<uint8_t>& oldRom,
             const PreparedInput& prepared) {
  if (optionKind == image::OptionKind::Isa) {
    return oldRom.size() >= prepared.romHead.size() &&
           std::equal(prepared.romHead.begin(), prepared.romHead.end(), oldRom.begin());
  }
  const std::optional<image::PciIdentity> oldId = image::pciIdentity(oldRom);
  return oldId && prepared.pciIdentity && *oldId == *prepared.pciIdentity;
}

// The type code of the first slot above `slot` that no other ROM holds.
uint16_t nextFreeSlot(const SlotMarks& marks, int slot) {
  size_t next = static_cast<size_t>(slot) + 1;
  while (next < marks.size() && marks[next]) ++next;
  return static_cast<uint16_t>(image::FIRST_SLOT_TYPE + next);
}

const char* slotLimitWarning(image::OptionKind optionKind, uint16_t typeCode) {
  if (optionKind == image::OptionKind::Vga && typeCode > lastType(image::SlotFamily::Vga)) {
    return "WARNING : VGA ROM Max 6 slots.";
  }
  if (optionKind == image::OptionKind::Isa && typeCode > lastType(image::SlotFamily::Isa)) {
    return "WARNING : ISA ROM Max 8 slots.";
  }
  return nullptr;
}

}  // namespace

Placement placeComponent(ActionContext& ctx, const OptionRequest& request,
                         const PreparedInput& prepared) {
  image::BiosImage& image = ctx.image;
  const bool addingRom = image::isSlotRom(request.kind);
  uint16_t typeCode = request.typeCode;

  // The image as it was before this add removed anything: a comparison that cannot be made
  // after a removal puts it back, so that a failed add leaves nothing of itself in the image.
  std::optional<std::vector<uint8_t>> before;
  const bool writtenBefore = image.imageWritten;
  const SlotMarks marksBefore = ctx.slotMarks;
  image::ChainView view = image::viewChain(image);
  for (size_t i = 0; i < view.areaCount;) {
    const image::ChainMember& member = view.members[i];
    const int slot = image::slotNumber(member.typeCode());
    bool identical = false;
    if (addingRom && image::isOptionRomSlot(slot)) {
      const std::optional<std::vector<uint8_t>> oldRom = decodeOldRom(ctx, member);
      if (!oldRom) {
        if (before) {
          image.bytes = std::move(*before);
          image.imageWritten = writtenBefore;
        }
        ctx.slotMarks = marksBefore;
        return Refused{};
      }
      identical = sameRom(request.kind, *oldRom, prepared);
      if (!identical) {
        ctx.slotMarks[static_cast<size_t>(slot)] = true;
        if (member.typeCode() == typeCode) typeCode = nextFreeSlot(ctx.slotMarks, slot);
      }
      if (const char* warning = slotLimitWarning(request.kind, typeCode)) {
        ctx.console.warn(warning);
        return Refused{};
      }
    }
    if (member.typeCode() != typeCode && !identical) {
      ++i;
      continue;
    }

    if (request.kind == image::OptionKind::Isa) {
      ctx.console.warnf("CAUTION : This [%s] ISA ROM Exist", request.shownOperandText().c_str());
      return Refused{};
    }
    // Replace: take the old component out and look at what now stands in its place. A member
    // that starts at or past the end of the area cannot be taken out, and looking at it again
    // would never end.
    if (member.offset >= image.areaLimit) return NoRoom{member.offset};
    if (addingRom && !before) before = image.bytes;
    if (!removeComponent(image, view, i)) {
      ctx.console.warnf("WARNING : Can't write %s.", image.shownImageName().c_str());
      return Refused{};
    }
    view = image::viewChain(image);
  }

  if (view.end == image::WalkEnd::FreeSpace) return AppendAt{view.endOffset, typeCode};
  return NoRoom{view.endOffset};
}

}  // namespace torva::chain
