/*
 * Turns a viewed image into the data that a listing or a check works from, without printing
 * anything itself. buildReport makes the component rows first, because the space figures are
 * summed from them and the microcode search walks them. Microcode components are decoded in memory
 * through decodeMember, while the boot block's microcode area and VGA room are read straight from
 * the image bytes. The report points back at the view it was built from, so the view must outlive
 * it.
 */
#include "cli/image_report.h"

#include <algorithm>
#include <span>

#include "chain/listing.h"
#include "image/checksum.h"
#include "image/option_rom.h"
#include "image/option_table.h"
#include "platform/console.h"

namespace torva::cli {
namespace {

// Upper limit on the bytes searched for records from the start of the boot-block area; an image
// that ends sooner gives fewer.
constexpr uint32_t MICROCODE_AREA_READ = 0x10000;

std::string trimmed(std::string text) {
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

ComponentEntry entryFor(size_t index, const MemberView& member, bool systemBios, uint32_t space) {
  ComponentEntry entry;
  entry.index = index;
  entry.member = member;
  entry.kind = kindWord(member.typeCode, systemBios);
  const int slot = image::slotNumber(member.typeCode);
  if (!systemBios && image::isOptionRomSlot(slot)) entry.slot = image::slotLetter(slot);
  entry.listingName =
      systemBios ? "System BIOS" : trimmed(chain::kindName(member.typeCode, member.loadOffset));
  entry.space = space;
  return entry;
}

// Records and the table's ending get their offsets from base plus the position in bytes. Base is 0
// for a decoded component, and the area's image offset for the boot block: a record 0x800 into an
// area at 0x70000 is reported at 0x70800. Records that the listing leaves out are still added,
// with shown set to false.
void addRecords(ImageReport& report, std::span<const uint8_t> bytes, chain::MicrocodeSource source,
                size_t component, uint32_t base, const std::string& sourceName) {
  const chain::MicrocodeTable table = chain::microcodeRecords(bytes, source);
  for (const chain::MicrocodeRecord& record : table.records) {
    report.microcode.push_back({source, component, base + static_cast<uint32_t>(record.offset),
                                record, chain::isListedMicrocode(record)});
  }
  if (std::optional<std::string> warning = chain::microcodeEndWarning(table, sourceName)) {
    report.microcodeEndings.push_back(
        {source, component, base + static_cast<uint32_t>(table.endOffset), *warning});
  }
}

}  // namespace

std::string kindWord(uint16_t typeCode, bool systemBios) {
  if (systemBios) return "system";
  switch (image::slotFamilyOf(typeCode)) {
    case image::SlotFamily::Vga:
      return "vga";
    case image::SlotFamily::Pci:
      return "pci";
    case image::SlotFamily::Isa:
      return "isa";
    case image::SlotFamily::None:
      break;
  }
  // The first row with this type code wins, except for the option kinds skipped here, whose rows
  // must not name a component. The test for empty text has to come before substr(1), which throws
  // on an empty string; substr(1) drops the option's first character.
  for (const image::OptionRow& row : image::optionTable) {
    using K = image::OptionKind;
    if (row.kind == K::Ncr || row.kind == K::Aha || row.kind == K::Other ||
        row.kind == K::Display || row.kind == K::Btvga) {
      continue;
    }
    if (!row.text.empty() && row.typeCode == typeCode) return std::string(row.text.substr(1));
  }
  return "other";
}

// The hex digits of the word are the date's decimal digits, so printing in hex needs no
// conversion. For 0x06142001 the low half gives 2001, the top byte 06 and the byte below it 14.
std::string microcodeDate(uint32_t date) {
  return platform::formatText("%04X-%02X-%02X", date & 0xFFFF, date >> 24, (date >> 16) & 0xFF);
}

std::string componentLabel(const ComponentEntry& entry) {
  std::string label = platform::formatText("#%zu %s", entry.index, entry.kind.c_str());
  if (entry.slot) label += std::string(":") + *entry.slot;
  if (!entry.member.storedName.empty()) label += " " + entry.member.storedName;
  return label;
}

std::vector<ComponentEntry> componentEntries(const ImageView& view) {
  std::vector<ComponentEntry> entries;
  entries.push_back(
      entryFor(0, view.systemBios, true, chain::systemBiosSpace(view.systemBios.memberLength)));
  // The system BIOS is already in the list, so entries.size() gives the first chain member index 1
  // and keeps each index equal to its position.
  for (const MemberView& member : view.chain) {
    entries.push_back(
        entryFor(entries.size(), member, false, static_cast<uint32_t>(member.memberLength)));
  }
  return entries;
}

ImageReport buildReport(const ImageView& view) {
  ImageReport report;
  report.view = &view;
  report.components = componentEntries(view);
  const uint32_t biosSpace = report.components[0].space;
  uint32_t rowsSpace = 0;
  // Starts at 1 because the system BIOS space is passed to spaceFigures on its own; counting it
  // here would add it twice.
  for (size_t i = 1; i < report.components.size(); ++i) rowsSpace += report.components[i].space;
  // The listing gives bytes that end the chain without being a header a row of their own.
  if (view.strayHeader) rowsSpace += static_cast<uint32_t>(view.strayHeader->memberLength);

  const image::BiosImage& regions = view.image;
  report.space = chain::spaceFigures({regions.areaStart, regions.chainStart, regions.areaLimit},
                                     biosSpace, rowsSpace);

  if (const std::optional<image::ChecksumBytes> bytes = image::checksumBytes(view.image)) {
    ChecksumState checksum;
    checksum.page = view.image.checksumPage;
    checksum.firstByte = bytes->firstByte;
    checksum.stored = bytes->stored;
    checksum.storedSecond = bytes->storedSecond;
    checksum.computed = bytes->computed;
    report.checksum = checksum;
  }

  for (const ComponentEntry& entry : report.components) {
    // Index 0 is skipped whatever its type code says, since the system BIOS is known by its
    // position. A component that fails to decode is noted with its reason, and the search goes on
    // with the next one.
    if (entry.index == 0 || entry.member.typeCode != MICROCODE_TYPE) continue;
    const DecodedMember decoded = decodeMember(view, entry.member, true);
    if (decoded.error) {
      report.undecodedMicrocode.emplace_back(entry.index, *decoded.error);
      continue;
    }
    addRecords(report, decoded.data, chain::MicrocodeSource::Component, entry.index, 0,
               entry.member.storedName);
  }
  if (view.microcodeArea) {
    const uint32_t at = *view.microcodeArea;
    // The area must start inside the image for this subtraction to hold. With an image of 0x80000
    // bytes and an area at 0x78000, 0x8000 bytes are read instead of 0x10000.
    const size_t length = std::min<size_t>(MICROCODE_AREA_READ, view.bytes().size() - at);
    addRecords(report, std::span<const uint8_t>(view.bytes()).subspan(at, length),
               chain::MicrocodeSource::BootBlockArea, 0, at, "the boot-block microcode area");
  }

  if (view.bootVgaRoom) {
    BootBlockVga vga;
    vga.offset = *view.bootVgaRoom;
    vga.roomSize = view.bootVgaRoomEnd - vga.offset;
    // subspan needs an offset within the bytes, so a room that starts at or past the end of the
    // image becomes an empty span.
    const std::span<const uint8_t> room =
        vga.offset < view.bytes().size()
            ? std::span<const uint8_t>(view.bytes()).subspan(vga.offset)
            : std::span<const uint8_t>();
    vga.present = image::hasRomHeader(room);
    // Without a ROM header there is no size byte to read, so romSize stays 0.
    if (vga.present) vga.romSize = image::declaredRomSize(room);
    report.bootVga = vga;
  }
  return report;
}

}  // namespace torva::cli
