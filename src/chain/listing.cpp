#include "chain/listing.h"

#include <algorithm>
#include <array>
#include <optional>

#include "chain/microcode_records.h"
#include "chain/space_report.h"
#include "image/bios_image.h"
#include "image/chain_view.h"
#include "image/image_file.h"
#include "image/image_layout.h"
#include "image/little_endian.h"
#include "image/member_files.h"
#include "image/option_table.h"
#include "image/work_files.h"
#include "platform/cleanup.h"
#include "platform/console.h"
#include "platform/file.h"

namespace torva::chain {

namespace {

constexpr uint16_t MICROCODE_TYPE = 0x4001;
constexpr const char* MEMBER_FILE = image::CUT_MEMBER_FILE;
using image::MICROCODE_FILE;
constexpr uint32_t MICROCODE_AREA_READ = 0x10000;
// The listing reads 64 bytes at each header; a name that ends inside them counts bytes past the
// end of the image as erased flash.
constexpr size_t SHORT_NAME_REACH = 64;

class Listing {
 public:
  Listing(ActionContext& ctx, ListingSink& sink) : ctx_(ctx), sink_(sink), image_(ctx.image) {}

  void run() {
    sink_.heading(image_.shownImageName());
    listSystemBios();
    const image::ChainView view = image::viewChain(image_);
    for (const image::ChainMember& member : view.inArea()) {
      listRow(member);
      if (member.typeCode() == MICROCODE_TYPE) captureMicrocode(member);
    }
    if (view.end == image::WalkEnd::ChainEnd) {
      // Bytes that are no header still get their row; they end the chain.
      listRow(image::memberAt(view.endOffset, image::readFields(image_, view.endOffset)));
    }
    sink_.spaceReport(spaceFigures({image_.areaStart, image_.chainStart, image_.areaLimit},
                                   sysComp_, rowsSpace_));
    if (image::findBootBlockVgaSlot(image_, image_.topBase, image::BootVgaMode::Presence) == 1) {
      sink_.bootBlockVga();
    }
    listMicrocodeTable();
    if (unwrittenWorkFile_ != nullptr) {
      warnOnOwnLine(ctx_, MessageCode::WorkFilesUnwritten,
                    platform::formatText(
                        "Can't write the work file %s here; the listing is whole without it.",
                        unwrittenWorkFile_));
    }
  }

 private:
  void listSystemBios() {
    const image::ChainMember bios = image::memberAt(
        image_.systemBiosOffset, image::readFields(image_, image_.systemBiosOffset));
    const uint32_t space = systemBiosSpace(bios.length);
    sysComp_ = space;
    sink_.row({0, "System BIOS     ", bios.header.originalSize, space, storedName(bios)});
  }

  void listRow(const image::ChainMember& member) {
    ++row_;
    const auto space = static_cast<uint32_t>(member.length);
    rowsSpace_ += space;
    sink_.row({row_, kindName(member.typeCode(), member.header.loadOffset),
               member.header.originalSize, space, storedName(member)});
  }

  // The whole stored name. A name that would end inside the first 64 bytes of the header reads
  // bytes past the end of the image as erased flash.
  std::string storedName(const image::ChainMember& member) {
    const size_t length = member.header.nameLength;
    const std::span<const uint8_t> stored = image::storedNameBytes(image_, member);
    std::vector<uint8_t> bytes(stored.begin(), stored.end());
    if (lzh::NAME_OFFSET + length <= SHORT_NAME_REACH) bytes.resize(length, 0xFF);
    return image::printableName(bytes);
  }

  // A work file that names a file given on the command line must not be overwritten.
  bool workFilesClash() {
    if (!ctx_.writesWorkFiles) return false;  // nothing is written
    if (clashChecked_) return clash_;
    clashChecked_ = true;
    for (const char* workFile : {MEMBER_FILE, image::ORIGINAL_FILE, MICROCODE_FILE}) {
      if (ctx_.namedFiles.findFile(workFile)) {
        warn(ctx_, MessageCode::MicrocodeNotShown,
             platform::formatText(
                 "%s is named on the command line; microcode components are not shown.", workFile));
        clash_ = true;
        return true;
      }
    }
    return false;
  }

  // Decodes a microcode component in memory and keeps its bytes for the table. The legacy line
  // leaves the member cut out for decoding on disk ("FILE_BUF.BIN"); when that cannot be written
  // the listing is whole all the same and says so once, at its end.
  void captureMicrocode(const image::ChainMember& member) {
    if (workFilesClash()) return;
    std::vector<uint8_t> bytes;
    if (member.header.stored) {
      const std::span<const uint8_t> data = image_.view(
          uint64_t{member.offset} + member.header.headerLength + 2, member.header.packedSize);
      bytes.assign(data.begin(), data.end());
    } else {
      if (ctx_.writesWorkFiles &&
          !image::writeWorkFile(MEMBER_FILE, image_.view(member.offset, member.length))) {
        unwrittenWorkFile_ = MEMBER_FILE;
      }
      lzh::VectorSink keeper(bytes);
      const lzh::DecodeResult decoded = image::decodeMemberBytes(
          ctx_.codec, ctx_.codecTexts, image_.view(member.offset, member.length), keeper);
      // Damaged microcode is still shown: each record carries its own checksum.
      if (std::optional<std::string> warning =
              image::damagedDataWarning(componentLabel(image_, member), decoded)) {
        warn(ctx_, decoded.complete ? MessageCode::DamagedData : MessageCode::IncompleteData,
             *warning, {decoded.computedCrc, decoded.headerCrc()});
      }
    }
    if (bytes.size() > member.header.originalSize) bytes.resize(member.header.originalSize);
    microcode_.push_back({storedName(member), std::move(bytes)});
  }

  void listMicrocodeTable() {
    sink_.microcodeHeading();
    for (const CapturedMicrocode& component : microcode_) {
      listMicrocodeRecords(microcodeRecords(component.bytes), component.name);
    }

    // The uncompressed microcode area that the boot-block record points to.
    const std::optional<uint32_t> position = image::bootBlockMicrocodeArea(image_);
    if (!position) return;
    std::vector<uint8_t> area(MICROCODE_AREA_READ);
    area.resize(image_.readAt(*position, area.data(), area.size()));
    listMicrocodeRecords(microcodeRecords(area, MicrocodeSource::BootBlockArea),
                         "the boot-block microcode area");
  }

  // The table's records the listing shows and, when a record's sizes ended it, a warning on a
  // line of its own.
  void listMicrocodeRecords(const MicrocodeTable& table, const std::string& source) {
    for (const MicrocodeRecord& record : table.records) {
      if (isListedMicrocode(record)) sink_.microcodeRecord(record);
    }
    if (std::optional<std::string> warning = microcodeEndWarning(table, source)) {
      warnOnOwnLine(ctx_, MessageCode::MicrocodeTableEnds, *warning);
      sink_.microcodeTableCut();
    }
  }

  ActionContext& ctx_;
  ListingSink& sink_;
  image::BiosImage& image_;
  uint8_t row_ = 0;
  uint32_t sysComp_ = 0;
  uint32_t rowsSpace_ = 0;  // the rows after the system BIOS
  struct CapturedMicrocode {
    std::string name;
    std::vector<uint8_t> bytes;
  };
  std::vector<CapturedMicrocode> microcode_;
  const char* unwrittenWorkFile_ = nullptr;
  bool clashChecked_ = false;
  bool clash_ = false;
};

}  // namespace

std::string kindName(uint16_t typeCode, uint16_t loadOffset) {
  if (const char* name = image::listingNameOf(typeCode)) return name;
  const image::SlotFamily family = image::slotFamilyOf(typeCode);
  if (family != image::SlotFamily::None) {
    return platform::formatText(image::slotFamilyRow(family).listingName,
                                image::slotLetter(image::slotNumber(typeCode)));
  }
  return platform::formatText("Other(%04X:%04X)", typeCode, loadOffset);
}

std::string componentLabel(const image::BiosImage& image, const image::ChainMember& member) {
  std::string kind = kindName(member.typeCode(), member.header.loadOffset);
  while (!kind.empty() && kind.back() == ' ') kind.pop_back();
  return kind + " \"" + image::printableName(image::storedNameBytes(image, member)) + "\"";
}

ActionOutcome listComponents(ActionContext& ctx, ListingSink& sink) {
  Listing(ctx, sink).run();
  return ActionOutcome::Done;
}

}  // namespace torva::chain
