// The bitmap converter, its inverse and the MIB builder on arbitrary input.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "adding/logo_bitmap.h"
#include "adding/mib_document.h"
#include "fuzz_support.h"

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
  return 0;
}
