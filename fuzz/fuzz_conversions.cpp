// The bitmap converter and the MIB builder on arbitrary input.
#include <cstddef>
#include <cstdint>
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
  }

  std::vector<uint8_t> document =
      adding::layOutMibDocument(std::string_view(reinterpret_cast<const char*>(data), size));
  fuzz::require(document.size() < adding::MIB_DOCUMENT_LIMIT, "a MIB document past its limit");
  return 0;
}
