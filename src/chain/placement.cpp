#include "chain/placement.h"

#include <algorithm>
#include <array>
#include <optional>
#include <string>
#include <vector>

#include "chain/compaction.h"
#include "chain/listing.h"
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

// As far as an ISA ROM's head or a PCI data structure can reach.
constexpr size_t OLD_ROM_READ = std::max<size_t>(ROM_HEAD_CAPACITY, image::PCI_IDENTITY_REACH);

// Decodes the option ROM of `member` from the image's bytes and returns as much of it as an
// identity can depend on. The whole member is decoded, so that its CRC is checked.
std::vector<uint8_t> decodeOldRom(ActionContext& ctx, const image::ChainMember& member) {
  std::vector<uint8_t> oldRom;
  lzh::HeadSink sink(oldRom, OLD_ROM_READ);
  // A member that runs past the end of the file is decoded as far as it goes; the decoder then
  // reports it.
  const lzh::DecodeResult decoded = image::decodeMemberBytes(
      ctx.codec, ctx.codecTexts, ctx.image.view(member.offset, member.length), sink);
  // A damaged old ROM is still compared as it decoded; the user is told.
  if (std::optional<std::string> warning =
          image::damagedDataWarning(componentLabel(ctx.image, member), decoded)) {
    warn(ctx, decoded.complete ? MessageCode::DamagedData : MessageCode::IncompleteData, *warning,
         {decoded.computedCrc, decoded.headerCrc()});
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

  image::ChainView view = image::viewChain(image);
  for (size_t i = 0; i < view.areaCount;) {
    const image::ChainMember& member = view.members[i];
    const int slot = image::slotNumber(member.typeCode());
    bool identical = false;
    if (addingRom && image::isOptionRomSlot(slot)) {
      identical = sameRom(request.kind, decodeOldRom(ctx, member), prepared);
      if (!identical) {
        ctx.slotMarks[static_cast<size_t>(slot)] = true;
        if (member.typeCode() == typeCode) typeCode = nextFreeSlot(ctx.slotMarks, slot);
      }
      if (const char* warning = slotLimitWarning(request.kind, typeCode)) {
        warn(ctx, MessageCode::SlotTaken, warning, {}, Severity::Error);
        return Refused{};
      }
    }
    if (member.typeCode() != typeCode && !identical) {
      ++i;
      continue;
    }

    if (request.kind == image::OptionKind::Isa) {
      warn(ctx, MessageCode::SlotTaken,
           platform::formatText("CAUTION : This [%s] ISA ROM Exist",
                                request.shownOperandText().c_str()),
           {}, Severity::Error);
      return Refused{};
    }
    // Replace: take the old component out and look at what now stands in its place. A member
    // that starts at or past the end of the area cannot be taken out, and looking at it again
    // would never end.
    if (member.offset >= image.areaLimit) return NoRoom{member.offset};
    if (!removeComponent(image, view, i)) {
      warn(ctx, MessageCode::ImageWriteFailed,
           platform::formatText("WARNING : Can't write %s.", image.shownImageName().c_str()), {},
           Severity::Error);
      return Refused{};
    }
    view = image::viewChain(image);
  }

  if (view.end == image::WalkEnd::FreeSpace) return AppendAt{view.endOffset, typeCode};
  return NoRoom{view.endOffset};
}

}  // namespace torva::chain
