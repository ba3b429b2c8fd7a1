// The bitmap converter, its inverse, the MIB builder, the checks of an add's input, the reading
// of another archiver's member, the option-ROM image walk and the PCI ID database reader on
// arbitrary input.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <variant>
#include <vector>

#include "adding/input_checks.h"
#include "adding/logo_bitmap.h"
#include "adding/mib_document.h"
#include "fuzz_support.h"
#include "image/pci_names.h"
#include "image/rom_images.h"
#include "lzh/archive_member.h"
#include "lzh/member_header.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace torva;
  fuzz::enterWorkDirectory();
  fuzz::writeFile("picture.bmp", data, size);
  adding::LogoConversion conversion = adding::convertBitmapToLogo("picture.bmp", "TavixBmp.bmp");
  if (conversion == adding::LogoConversion::Converted) {
    std::vector<uint8_t> logo = fuzz::readFile("TavixBmp.bmp");
    fuzz::require(
        logo.size() >= 60 && logo[0] == 'T' && logo[1] == 'V' && logo[2] == 'B' && logo[3] == 'M',
        "a converted logo without its framing");
    // Back to a bitmap, which converts again into a logo of the same size.
    const std::optional<std::vector<uint8_t>> bitmap = adding::logoToBitmap(logo);
    fuzz::require(bitmap.has_value(), "a converted logo that does not turn back into a bitmap");
    const adding::LogoResult again = adding::bitmapToLogo(*bitmap);
    fuzz::require(
        again.outcome == adding::LogoConversion::Converted && again.logo.size() == logo.size(),
        "a bitmap made from a logo that does not convert back");
  }
  // Arbitrary bytes taken as a logo.
  (void)adding::logoToBitmap(std::span<const uint8_t>(data, size));

  std::vector<uint8_t> document =
      adding::layOutMibDocument(std::string_view(reinterpret_cast<const char*>(data), size));
  fuzz::require(document.size() < adding::MIB_DOCUMENT_LIMIT, "a MIB document past its limit");

  const std::span<const uint8_t> bytes(data, size);
  for (const image::OptionKind kind :
       {image::OptionKind::Vga, image::OptionKind::Isa, image::OptionKind::Cpucode,
        image::OptionKind::Logo, image::OptionKind::Oem0}) {
    (void)adding::checkAddition(kind, bytes);
  }
  const auto member = lzh::parseArchiveMember(bytes);
  if (const auto* parsed = std::get_if<lzh::ArchiveMember>(&member)) {
    fuzz::require(parsed->memberEnd <= size, "a member read past its archive");
    if (const std::optional<std::vector<uint8_t>> wrapped =
            lzh::rewrapMember(*parsed, bytes, 0x4080, 0)) {
      const lzh::HeaderFault fault = lzh::MemberHeader::parse(*wrapped).fault;
      fuzz::require(fault == lzh::HeaderFault::None || fault == lzh::HeaderFault::Method,
                    "a re-wrapped member that is not of the image's header form");
    }
  }
  // Arbitrary bytes taken as an option ROM: every image found begins inside it with 55 AA.
  for (const image::RomImage& rom : image::romImages(std::span<const uint8_t>(data, size))) {
    fuzz::require(
        rom.offset + 2 <= size && data[rom.offset] == 0x55 && data[rom.offset + 1] == 0xAA,
        "an option-ROM image found where none begins");
    fuzz::require(!rom.hasPciData || rom.pciDataOffset + 0x18 <= size,
                  "PCI data read past the end of the ROM");
  }
  // And as a PCI ID database.
  const image::PciNames names =
      image::PciNames::parse(std::string_view(reinterpret_cast<const char*>(data), size));
  (void)names.deviceText(0x8086, 0x100E);
  (void)names.classText(0x030000);
  return 0;
}
