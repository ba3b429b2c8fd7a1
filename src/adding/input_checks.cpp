/*
 * Judges the bytes of an addition by its option kind and collects what is wrong as findings,
 * without changing anything. checkAddition picks the route: option ROMs go to checkOptionRom,
 * microcode to checkMicrocode (past the header when wrapped in an executable), and data beginning
 * with "BM" to checkBitmap for the kinds left over. Each check stops early when a later step would
 * read something the failed step did not establish. An empty list means nothing to report, and
 * refuses() reduces a list to whether a refusal is in it.
 */
#include "adding/input_checks.h"

#include <algorithm>

#include "adding/logo_bitmap.h"
#include "chain/microcode_records.h"
#include "image/little_endian.h"
#include "image/option_rom.h"
#include "platform/console.h"

namespace torva::adding {
namespace {

using image::OptionKind;
using platform::formatText;

// An ISA ROM declaring less than this is summed by the legacy line, which refuses a bad sum.
constexpr size_t ISA_SUMMED_LIMIT = 0x8000;
// Offset, inside the PCI data structure, of the 16-bit image length, counted in units of
// ROM_BLOCK_SIZE.
constexpr size_t PCIR_IMAGE_LENGTH = 0x10;
// Bytes of the structure that must lie inside the file before its fields are read.
constexpr size_t PCIR_LENGTH = 0x18;
// Offset of the header size field in an executable, not a number of paragraphs.
constexpr size_t EXE_HEADER_PARAGRAPHS = 8;
constexpr size_t PARAGRAPH = 16;

bool startsWith(std::span<const uint8_t> data, const char* text) {
  const std::string_view prefix(text);
  return data.size() >= prefix.size() && std::equal(prefix.begin(), prefix.end(), data.begin());
}

Finding finding(FindingLevel level, InputCheck check, uint64_t offset, std::string what) {
  return {level, check, offset, std::move(what)};
}

// Follows the pointer, then the signature, then the image length, and returns at the first that
// fails, because each is located through the one before. It gives warnings only, so a ROM is not
// refused for its PCI data.
void checkPciData(std::span<const uint8_t> rom, size_t declared, std::vector<Finding>& found) {
  const auto warn = [&found](uint64_t offset, std::string what) {
    found.push_back(finding(FindingLevel::Warning, InputCheck::PciData, offset, std::move(what)));
  };
  if (rom.size() < image::PCI_POINTER_OFFSET + 2) {
    warn(image::PCI_POINTER_OFFSET,
         formatText("no PCI data structure: the file ends before its pointer at offset 0x%zX",
                    image::PCI_POINTER_OFFSET));
    return;
  }
  const size_t at = image::littleEndian16(rom.data() + image::PCI_POINTER_OFFSET);
  // The whole structure has to fit: in a 512-byte file the highest accepted pointer is 0x1E8,
  // since 0x1E8 + 0x18 = 0x200. This keeps the signature and length reads below in range.
  if (at == 0 || at + PCIR_LENGTH > rom.size()) {
    warn(image::PCI_POINTER_OFFSET,
         formatText("no PCI data structure: the pointer at offset 0x%zX is 0x%04zX%s",
                    image::PCI_POINTER_OFFSET, at, at == 0 ? "" : ", past the end of the file"));
    return;
  }
  if (!startsWith(rom.subspan(at), "PCIR")) {
    warn(at, formatText("no \"PCIR\" signature at offset 0x%zX, where the pointer at offset 0x%zX "
                        "points",
                        at, image::PCI_POINTER_OFFSET));
    return;
  }
  const size_t imageLength =
      size_t{image::littleEndian16(rom.data() + at + PCIR_IMAGE_LENGTH)} * image::ROM_BLOCK_SIZE;
  // A declared size of 0 has its own finding in checkOptionRom, so it is not compared again here.
  if (declared != 0 && imageLength != declared) {
    warn(at + PCIR_IMAGE_LENGTH,
         formatText("the PCI data structure gives an image length of %zu bytes, the size byte %zu",
                    imageLength, declared));
  }
}

// The 32-bit little-endian word sum of `bytes` (a multiple of 4 long).
uint32_t wordSum(std::span<const uint8_t> bytes) {
  // Wraps modulo 2^32 by design of the checksum. The value only fills the message; the verdict is
  // the record's checksumOk.
  uint32_t sum = 0;
  for (size_t i = 0; i + 4 <= bytes.size(); i += 4) sum += image::littleEndian32(bytes.data() + i);
  return sum;
}

// Kinds for which a bitmap is the expected input, so checkAddition does not remark on the
// conversion.
bool isLogoKind(OptionKind kind) {
  switch (kind) {
    case OptionKind::Logo:
    case OptionKind::Logo1:
    case OptionKind::Logo2:
    case OptionKind::Logo3:
    case OptionKind::Logo4:
    case OptionKind::Logo5:
    case OptionKind::Logo6:
    case OptionKind::Logo7:
      return true;
    default:
      return false;
  }
}

// Like isLogoKind, these kinds take a bitmap without the extra warning in checkAddition.
bool isEpaKind(OptionKind kind) {
  switch (kind) {
    case OptionKind::Epa:
    case OptionKind::Epa1:
    case OptionKind::Epa2:
    case OptionKind::Epa3:
    case OptionKind::Epa4:
    case OptionKind::Epa5:
    case OptionKind::Epa6:
    case OptionKind::Epa7:
      return true;
    default:
      return false;
  }
}

}  // namespace

// Without the signature the other fields mean nothing, so that refusal is returned alone.
// Otherwise the size byte is judged first, because the sum can be taken only over a declared
// length that lies within the data.
std::vector<Finding> checkOptionRom(std::span<const uint8_t> rom, image::SlotFamily family) {
  std::vector<Finding> found;
  if (!image::hasRomHeader(rom)) {
    found.push_back(finding(FindingLevel::Refusal, InputCheck::Signature, 0,
                            rom.size() < 2 ? formatText("holds %zu byte%s: no 55 AA signature at "
                                                        "offset 0",
                                                        rom.size(), rom.size() == 1 ? "" : "s")
                                           : std::string("no 55 AA signature at offset 0")));
    return found;
  }
  const bool isa = family == image::SlotFamily::Isa;
  const size_t declared = image::declaredRomSize(rom);
  // The legacy line refuses an ISA ROM of less than 32 KiB whose sum it cannot make 0.
  const FindingLevel sumLevel = isa && declared != 0 && declared < ISA_SUMMED_LIMIT
                                    ? FindingLevel::Refusal
                                    : FindingLevel::Warning;
  if (declared == 0) {
    found.push_back(finding(FindingLevel::Warning, InputCheck::SizeByte, 2,
                            "the size byte at offset 2 is 0: the ROM declares no length"));
  } else if (declared > rom.size()) {
    // An ISA ROM declaring 0x4000 bytes in a 0x3000-byte file is refused here; one declaring
    // 0x8000, or a VGA or PCI ROM, only gets a warning.
    found.push_back(finding(sumLevel, InputCheck::SizeByte, 2,
                            formatText("the size byte at offset 2 declares %zu bytes, the file "
                                       "holds %zu",
                                       declared, rom.size())));
  } else {
    // Only the declared bytes are summed; data after them in the file does not count.
    const uint8_t sum = image::romSum(rom, declared);
    if (sum != 0) {
      found.push_back(finding(
          sumLevel, InputCheck::ByteSum, 0,
          formatText("the 8-bit sum of its %zu bytes is 0x%02X, not 0", declared, unsigned{sum})));
    }
  }
  if (!isa) checkPciData(rom, declared, found);
  return found;
}

// chain::microcodeRecords splits the data into updates and says how the walk ended; this function
// turns both into findings. All of them are warnings, so microcode is never refused here.
std::vector<Finding> checkMicrocode(std::span<const uint8_t> data) {
  std::vector<Finding> found;
  const auto warn = [&found](InputCheck check, uint64_t offset, std::string what) {
    found.push_back(finding(FindingLevel::Warning, check, offset, std::move(what)));
  };
  // Tested before the size, so that even a very short bitmap is named as one.
  if (startsWith(data, "BM")) {
    warn(InputCheck::Bitmap, 0, "begins with \"BM\": a bitmap, not a microcode update");
    return found;
  }
  if (data.size() < chain::MICROCODE_HEADER_SIZE) {
    warn(InputCheck::MicrocodeHeader, 0,
         formatText("holds %zu bytes, too few for a microcode update header (%zu)", data.size(),
                    chain::MICROCODE_HEADER_SIZE));
    return found;
  }
  const chain::MicrocodeTable table = chain::microcodeRecords(data);
  for (const chain::MicrocodeRecord& record : table.records) {
    // A wrong version means the data is probably not microcode at this point, so later records and
    // the way the walk ended are not reported. Findings on earlier records stay.
    if (record.headerVersion != 1 || record.loaderRevision != 1) {
      warn(InputCheck::MicrocodeHeader, record.offset,
           formatText("the update at offset 0x%zX has header version %u and loader revision %u, "
                      "not 1 and 1: no microcode update header",
                      record.offset, record.headerVersion, record.loaderRevision));
      return found;
    }
    // A bad checksum does not stop the loop, as the record's size still leads to the next one;
    // several updates can each be reported.
    if (!record.checksumOk) {
      warn(InputCheck::MicrocodeChecksum, record.offset,
           formatText("the update at offset 0x%zX has a wrong checksum: its 32-bit words sum to "
                      "0x%08X, not 0",
                      record.offset, wordSum(data.subspan(record.offset, record.size))));
    }
  }
  switch (table.end) {
    case chain::MicrocodeEnd::PastTheEnd:
      // With 3000 bytes of data and an update at 2048 claiming 2048 bytes, the message says that
      // only 952 follow.
      warn(InputCheck::MicrocodeSize, table.endOffset,
           formatText("the update at offset 0x%zX has a total size of %llu bytes, but only %zu "
                      "follow",
                      table.endOffset, static_cast<unsigned long long>(table.claimedSize),
                      data.size() - table.endOffset));
      break;
    case chain::MicrocodeEnd::BelowTheHeader:
      warn(InputCheck::MicrocodeSize, table.endOffset,
           formatText("the update at offset 0x%zX has a total size of %llu bytes, less than its "
                      "header and %u bytes of data",
                      table.endOffset, static_cast<unsigned long long>(table.claimedSize),
                      table.claimedDataSize));
      break;
    case chain::MicrocodeEnd::End:
      // The walk can end normally and still leave bytes over: an end offset of 4096 in 4100 bytes
      // of data reports 4 bytes.
      if (table.endOffset < data.size()) {
        warn(InputCheck::MicrocodeSize, table.endOffset,
             formatText("%zu bytes at offset 0x%zX after the last update are no update",
                        data.size() - table.endOffset, table.endOffset));
      }
      break;
    // An erased tail after the updates is no fault. If there were no updates at all, the check
    // after the switch reports it.
    case chain::MicrocodeEnd::Erased:
      break;
  }
  // Needs `found` to be empty, because a first update with a bad size has already been reported by
  // the switch and would otherwise be named twice.
  if (table.records.empty() && found.empty()) {
    warn(InputCheck::MicrocodeHeader, 0, "no microcode update at offset 0");
  }
  return found;
}

std::vector<Finding> checkBitmap(std::span<const uint8_t> bitmap) {
  std::vector<Finding> found;
  // Runs the conversion itself and keeps only its outcome and details, so what counts as
  // acceptable is decided in bitmapToLogo and not a second time here.
  const LogoResult result = bitmapToLogo(bitmap);
  const auto refuse = [&found](std::string what) {
    found.push_back(finding(FindingLevel::Refusal, InputCheck::Bitmap, 0, std::move(what)));
  };
  switch (result.outcome) {
    case LogoConversion::Converted:
    // The two outcomes about files say nothing against the bitmap's content, so they give no
    // finding.
    case LogoConversion::SourceUnreadable:
    case LogoConversion::TargetUnwritable:
      break;
    case LogoConversion::Truncated:
      refuse("a truncated bitmap: its header, palette or pixels reach past the end of the file");
      break;
    case LogoConversion::TooLarge:
      refuse("a bitmap too large for a logo");
      break;
    case LogoConversion::WrongDepth:
      refuse(formatText("a bitmap of %u bits per pixel; a logo needs a 16-colour (4-bit) bitmap",
                        unsigned{result.details.bitsPerPixel}));
      break;
    case LogoConversion::Compressed:
      refuse("a compressed bitmap; a logo needs an uncompressed one");
      break;
  }
  return found;
}

// The ROM kinds differ only in the slot family they pass on, which decides the PCI data check and
// how severe a size or sum error is. The kinds that fall out of the switch are treated as possible
// bitmaps.
std::vector<Finding> checkAddition(OptionKind kind, std::span<const uint8_t> data) {
  switch (kind) {
    case OptionKind::Vga:
    case OptionKind::Btvga:
      return checkOptionRom(data, image::SlotFamily::Vga);
    case OptionKind::Pci:
    case OptionKind::Ncr:
    case OptionKind::Aha:
      return checkOptionRom(data, image::SlotFamily::Pci);
    case OptionKind::Isa:
      return checkOptionRom(data, image::SlotFamily::Isa);
    case OptionKind::Cpucode:
      // An executable stores its load module: everything after its header.
      if (startsWith(data, "MZ") && data.size() >= EXE_HEADER_PARAGRAPHS + 2) {
        // A field of 0x0020 puts the microcode at byte 512. A header as long as the data leaves an
        // empty span, which checkMicrocode reports as too short; a longer one falls through, and
        // the bytes are checked from their start.
        const size_t header =
            size_t{image::littleEndian16(data.data() + EXE_HEADER_PARAGRAPHS)} * PARAGRAPH;
        if (header <= data.size()) return checkMicrocode(data.subspan(header));
      }
      return checkMicrocode(data);
    // These return before the "BM" test, so a bitmap given for one of them brings no finding.
    case OptionKind::Mib:
    case OptionKind::Tvxflash:
    case OptionKind::Ros:
      return {};
    default:
      break;
  }
  // Every other kind converts a bitmap into the logo format.
  if (!startsWith(data, "BM")) return {};
  std::vector<Finding> found = checkBitmap(data);
  // Added only when the bitmap can be converted; a refusal from checkBitmap already tells the user
  // that the data is a bitmap.
  if (found.empty() && !isLogoKind(kind) && !isEpaKind(kind)) {
    found.push_back(finding(FindingLevel::Warning, InputCheck::Bitmap, 0,
                            "begins with \"BM\": a bitmap, stored converted into the logo format"));
  }
  return found;
}

bool refuses(const std::vector<Finding>& findings) {
  // False for an empty list and for one that holds warnings alone.
  return std::any_of(findings.begin(), findings.end(),
                     [](const Finding& f) { return f.level == FindingLevel::Refusal; });
}

}  // namespace torva::adding
