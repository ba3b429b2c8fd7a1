#include "chain/placement.h"

#include <algorithm>
#include <array>
#include <optional>
#include <string>
#include <vector>

#include "chain/chain_walk.h"
#include "chain/compaction.h"
#include "image/bios_image.h"
#include "image/option_rom.h"
#include "image/work_files.h"
#include "image/member_files.h"
#include "platform/cleanup.h"
#include "platform/console.h"
#include "platform/file.h"

namespace torva::chain {

namespace {

constexpr uint16_t FIRST_ROM_TYPE = 0x4080;
constexpr uint16_t LAST_VGA_TYPE = 0x4085;
constexpr uint16_t LAST_ISA_TYPE = 0x40A7;

constexpr const char* OLD_ROM_ARCHIVE = image::OLD_ROM_FILE;
constexpr const char* DECODED_MEMBER = image::DECODED_FILE;
// As far as an ISA ROM's head or a PCI data structure can reach.
constexpr size_t OLD_ROM_READ = std::max<size_t>(ROM_HEAD_CAPACITY, image::PCI_IDENTITY_REACH);

// Copies the member at `member.position` into a one-member archive, decodes it into
// "original.tmp" and returns its first bytes. The archive is removed whatever way this ends.
std::vector<uint8_t> decodeOldRom(image::RunContext& ctx, const ChainMember& member) {
  platform::TempFileGuard archiveGuard(OLD_ROM_ARCHIVE);
  // A member that runs past the end of the file is copied as far as it goes; the decoder then
  // reports it.
  if (!ctx.image.copyToFile(member.position, member.memberLength, OLD_ROM_ARCHIVE)) return {};
  ctx.run.memberArchivePath = OLD_ROM_ARCHIVE;
  image::extractFirstMember(ctx.codec, ctx.console, OLD_ROM_ARCHIVE);

  std::vector<uint8_t> oldRom;
  if (std::optional<platform::File> decoded =
          platform::File::open(DECODED_MEMBER, platform::OpenMode::Read)) {
    oldRom.resize(OLD_ROM_READ);
    oldRom.resize(decoded->read(oldRom.data(), oldRom.size()));
  }
  return oldRom;
}

// Whether the old ROM is the one being added: for ISA ROMs the same leading bytes, for VGA and
// PCI ROMs the same vendor and device in their PCI data structures.
bool sameRom(int optionKind, const std::vector<uint8_t>& oldRom, const PreparedInput& prepared) {
  if (optionKind == image::kind::ISA) {
    return oldRom.size() >= prepared.romHead.size() &&
           std::equal(prepared.romHead.begin(), prepared.romHead.end(), oldRom.begin());
  }
  const std::optional<image::PciIdentity> oldId = image::pciIdentity(oldRom);
  return oldId && prepared.pciIdentity && *oldId == *prepared.pciIdentity;
}

// The type code of the first slot above `slot` that no other ROM holds.
uint16_t nextFreeSlot(const std::array<bool, image::SLOT_MARK_COUNT>& marks, int slot) {
  size_t next = static_cast<size_t>(slot) + 1;
  while (next < marks.size() && marks[next]) ++next;
  return static_cast<uint16_t>(FIRST_ROM_TYPE + next);
}

const char* slotLimitWarning(int optionKind, uint16_t typeCode) {
  if (optionKind == image::kind::VGA && typeCode > LAST_VGA_TYPE) {
    return "WARNING : VGA ROM Max 6 slots.";
  }
  if (optionKind == image::kind::ISA && typeCode > LAST_ISA_TYPE) {
    return "WARNING : ISA ROM Max 8 slots.";
  }
  return nullptr;
}

Refused refuse(image::RunContext& ctx, const std::string& warning) {
  ctx.console.warn(warning);
  image::recordError(ctx.run, ctx.run.optionKind);
  return Refused{};
}

}  // namespace

Placement placeComponent(image::RunContext& ctx, const PreparedInput& prepared) {
  image::RunState& run = ctx.run;
  image::BiosImage& image = ctx.image;
  const bool addingRom = image::kind::isOptionRom(run.optionKind);
  std::optional<Placement> stopped;

  const WalkResult result = walkChain(image, image.chainStart, [&](const ChainMember& member) {
    const int slot = slotNumber(member.typeCode);
    bool identical = false;
    if (addingRom && isOptionRomSlot(slot)) {
      identical = sameRom(run.optionKind, decodeOldRom(ctx, member), prepared);
      if (!identical) {
        run.slotMarks[static_cast<size_t>(slot)] = true;
        if (member.typeCode == run.typeCode) run.typeCode = nextFreeSlot(run.slotMarks, slot);
      }
      if (const char* warning = slotLimitWarning(run.optionKind, run.typeCode)) {
        stopped = refuse(ctx, warning);
        return Step::Stop;
      }
    }
    if (member.typeCode != run.typeCode && !identical) return Step::Advance;

    if (run.optionKind == image::kind::ISA) {
      const std::string* operand = run.operand();
      stopped = refuse(ctx, platform::formatText("CAUTION : This [%s] ISA ROM Exist",
                                                 operand ? operand->c_str() : ""));
      return Step::Stop;
    }
    // Replace: take the old component out and look at what now stands in its place. A member
    // that starts at or past the end of the area cannot be taken out, and reading it again would
    // never end.
    if (member.position >= image.areaLimit) {
      stopped = NoRoom{member.position};
      return Step::Stop;
    }
    const auto length = static_cast<uint32_t>(
        std::min<uint64_t>(member.memberLength, image.areaLimit - member.position));
    if (!removeComponent(image, member.position, length, image.areaLimit)) {
      stopped =
          refuse(ctx, platform::formatText("WARNING : Can't write %s.", image.imageName.c_str()));
      return Step::Stop;
    }
    return Step::Reread;
  });

  if (stopped) return *stopped;
  if (result.end == WalkEnd::FreeSpace) return AppendAt{result.position};
  return NoRoom{result.position};
}

}  // namespace torva::chain
