#include "cli/verification.h"

#include "image/option_rom.h"
#include "lzh/member_header.h"
#include "platform/console.h"

namespace torva::cli {
namespace {

using platform::formatText;

constexpr uint32_t MICROCODE_HEADER_VERSION = 1;

class Verifier {
 public:
  explicit Verifier(const ImageReport& report) : report_(report), view_(*report.view) {}

  Verification run() {
    for (const ComponentEntry& entry : report_.components) checkComponent(entry);
    checkChainEnd();
    checkChecksum();
    checkMicrocode();
    checkBootBlockVga();
    return std::move(result_);
  }

 private:
  void problem(Check check, std::optional<size_t> component, uint32_t offset, std::string text) {
    result_.problems.push_back({check, component, offset, std::move(text)});
  }

  void checkComponent(const ComponentEntry& entry) {
    const MemberView& member = entry.member;
    const size_t index = entry.index;
    const uint64_t fileSize = view_.bytes().size();
    if (!member.isMember) {
      problem(Check::Chain, index, member.offset,
              formatText("no component header at 0x%X", member.offset));
      return;
    }
    const uint64_t headerEnd = uint64_t{member.offset} + 2 + member.headerLength;
    const uint64_t end = uint64_t{member.offset} + member.memberLength;
    if (end > fileSize) {
      problem(Check::Area, index, member.offset,
              formatText("runs past the end of the file: %llu bytes from 0x%X, the file ends at "
                         "0x%llX",
                         static_cast<unsigned long long>(member.memberLength), member.offset,
                         static_cast<unsigned long long>(fileSize)));
    } else if (end > view_.image.areaLimit && !(index == 0 && view_.image.chainStart == 0)) {
      // Without a chain the system BIOS lies at topBase, outside the component area.
      problem(Check::Area, index, member.offset,
              formatText("ends at 0x%llX, %llu bytes past the end of the component area at 0x%X",
                         static_cast<unsigned long long>(end),
                         static_cast<unsigned long long>(end - view_.image.areaLimit),
                         view_.image.areaLimit));
    }
    // Data cut off by the end of the file is not decoded: the bytes past the end are missing.
    if (headerEnd > fileSize) return;
    const uint8_t sum =
        lzh::headerChecksum(view_.bytes().data() + member.offset + 2, member.headerLength);
    if (sum != member.storedHeaderSum) {
      problem(
          Check::HeaderSum, index, member.offset,
          formatText("header sum is 0x%02X, the header says 0x%02X", sum, member.storedHeaderSum));
      return;
    }
    const bool rosLayout = isStoredRosLayout(member);
    if (member.method == "-lh0-" && member.originalSize != member.packedSize && !rosLayout) {
      problem(Check::Data, index, member.offset,
              formatText("stored data of %u bytes, but an original size of %u", member.packedSize,
                         member.originalSize));
      return;
    }
    if (end > fileSize) return;
    const bool optionRom = entry.slot.has_value();
    const DecodedMember decoded = decodeMember(view_, member, optionRom);
    ++result_.membersDecoded;
    if (decoded.error) {
      problem(Check::Data, index, member.offset, "can't be decoded: " + *decoded.error);
      return;
    }
    if (decoded.computedCrc != decoded.storedCrc && !rosLayout) {
      problem(Check::Data, index, member.offset,
              formatText("data CRC is 0x%04X, the header says 0x%04X", decoded.computedCrc,
                         decoded.storedCrc));
      return;
    }
    if (optionRom) {
      checkOptionRom(index, member.offset, decoded.data.data(), decoded.data.size(), "option ROM");
    }
  }

  // The ROM's signature, the size its size byte gives, and the 8-bit sum over that size.
  void checkOptionRom(std::optional<size_t> index, uint32_t offset, const uint8_t* rom,
                      size_t length, const char* what) {
    ++result_.optionRomsChecked;
    const std::span<const uint8_t> bytes(rom, length);
    if (!image::hasRomHeader(bytes)) {
      problem(Check::OptionRom, index, offset,
              formatText("%s does not begin with 0x55 0xAA", what));
      return;
    }
    const uint32_t size = image::declaredRomSize(bytes);
    if (size > length) {
      problem(Check::OptionRom, index, offset,
              formatText("%s size byte says %u bytes, but it holds %zu", what, size, length));
      return;
    }
    const uint8_t sum = image::romSum(bytes, size);
    if (sum != 0) {
      problem(Check::OptionRom, index, offset,
              formatText("%s's 8-bit sum over %u bytes is 0x%02X, not 0", what, size, sum));
    }
  }

  void checkChainEnd() {
    const image::BiosImage& regions = view_.image;
    if (view_.chainEnd == ChainEnd::NotAHeader) {
      problem(Check::Chain, std::nullopt, view_.chainEndOffset,
              formatText("the chain ends at 0x%X with bytes that are neither a component header "
                         "nor free space",
                         view_.chainEndOffset));
      return;
    }
    // The free space runs from the end of the chain to the end of the area; the checksum bytes
    // may lie inside it.
    uint64_t notErased = 0;
    std::optional<uint32_t> first;
    const uint64_t end = std::min<uint64_t>(regions.areaLimit, view_.bytes().size());
    for (uint64_t at = view_.chainEndOffset; at < end; ++at) {
      if (report_.checksum &&
          (at == report_.checksum->firstByte || at == uint64_t{report_.checksum->firstByte} + 1)) {
        continue;
      }
      if (view_.bytes()[at] != 0xFF) {
        ++notErased;
        if (!first) first = static_cast<uint32_t>(at);
      }
    }
    if (first) {
      problem(Check::FreeSpace, std::nullopt, *first,
              formatText("free space from 0x%X to 0x%X holds %llu bytes that are not 0xFF, the "
                         "first at 0x%X",
                         view_.chainEndOffset, regions.areaLimit,
                         static_cast<unsigned long long>(notErased), *first));
    }
  }

  void checkChecksum() {
    if (!report_.checksum) {
      problem(Check::Checksum, std::nullopt, 0,
              view_.image.signatureFound
                  ? "the checksum page lies outside the image: the checksum can't be checked"
                  : "no \"*BBSS*\" boot-block record: the checksum can't be checked");
      return;
    }
    const ChecksumState& checksum = *report_.checksum;
    if (checksum.stored != checksum.computed) {
      problem(Check::Checksum, std::nullopt, checksum.firstByte,
              formatText("checksum byte at 0x%X is 0x%02X, the compressed area sums to 0x%02X",
                         checksum.firstByte, checksum.stored, checksum.computed));
    }
  }

  void checkMicrocode() {
    for (const MicrocodeEntry& entry : report_.microcode) {
      const chain::MicrocodeRecord& record = entry.record;
      const bool fromComponent = entry.source == chain::MicrocodeSource::Component;
      // A component holds nothing but records; the boot-block area has no length of its own, so
      // only what has a microcode header there counts as a record.
      if (!fromComponent && record.headerVersion != MICROCODE_HEADER_VERSION) continue;
      ++result_.microcodeRecordsChecked;
      if (record.checksumOk) continue;
      problem(Check::Microcode,
              fromComponent ? std::optional<size_t>(entry.component) : std::nullopt, entry.offset,
              formatText("microcode record at 0x%X of %s (update %X, CPUID %X) does not sum to 0",
                         entry.offset, fromComponent ? "the decoded data" : "the boot-block area",
                         record.updateRevision, record.processorSignature));
    }
    for (const MicrocodeEnding& ending : report_.microcodeEndings) {
      const bool fromComponent = ending.source == chain::MicrocodeSource::Component;
      problem(Check::Microcode,
              fromComponent ? std::optional<size_t>(ending.component) : std::nullopt, ending.offset,
              formatText("microcode record at 0x%X of %s has impossible sizes", ending.offset,
                         fromComponent ? "the decoded data" : "the boot-block area"));
    }
  }

  void checkBootBlockVga() {
    if (!report_.bootVga || !report_.bootVga->present) return;
    const BootBlockVga& vga = *report_.bootVga;
    checkOptionRom(std::nullopt, vga.offset, view_.bytes().data() + vga.offset, vga.roomSize,
                   "boot-block VGA ROM");
  }

  const ImageReport& report_;
  const ImageView& view_;
  Verification result_;
};

}  // namespace

Verification verifyImage(const ImageReport& report) { return Verifier(report).run(); }

const char* checkName(Check check) {
  switch (check) {
    case Check::Chain:
      return "chain";
    case Check::HeaderSum:
      return "header-sum";
    case Check::Data:
      return "data";
    case Check::Area:
      return "area";
    case Check::FreeSpace:
      return "free-space";
    case Check::Checksum:
      return "checksum";
    case Check::OptionRom:
      return "option-rom";
    case Check::Microcode:
      return "microcode";
  }
  return "unknown";
}

}  // namespace torva::cli
