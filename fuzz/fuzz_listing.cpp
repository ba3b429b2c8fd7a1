// A whole /D run on arbitrary image bytes, held in memory. Besides the sanitizers' findings: the
// listing leaves the image byte for byte as it was and leaves no temporary file behind.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace torva;
  fuzz::enterWorkDirectory();
  fuzz::removeAllBut({});
  std::vector<uint8_t> after(data, data + size);
  fuzz::ToolRun run = fuzz::runTool({"image.bin", "/D"}, "", after);
  fuzz::require(run.status == 0 || run.status == 1, "unexpected exit status", &run);
  fuzz::require(after.size() == size && std::equal(after.begin(), after.end(), data),
                "the listing changed the image", &run);
  fuzz::require(fuzz::leftoverTemporary().empty(), "a temporary file was left behind", &run);
  fuzz::require(fuzz::entries().count("CPU_FILE.STV") == 0, "the microcode work file was left",
                &run);
  return 0;
}
