// Member extraction from arbitrary archive bytes: the decoder must end in a result or a codec
// fatal error, never in a crash, a hang or a read outside its buffers.
#include <cstddef>
#include <cstdint>

#include "fuzz_support.h"
#include "lzh/codec_context.h"
#include "lzh/codec_fatal.h"
#include "lzh/member_extraction.h"
#include "platform/console.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace torva;
  fuzz::enterWorkDirectory();
  fuzz::writeFile("archive.bin", data, size);
  platform::StringStream out;
  platform::StringStream err;
  platform::Console console(out, err, false);
  lzh::CodecContext codec;
  try {
    lzh::extractFirstMember(codec, console, "archive.bin", "original.tmp");
  } catch (const lzh::CodecFatal&) {
    // A damaged archive: the expected end for most inputs.
  }
  return 0;
}
