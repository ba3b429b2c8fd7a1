// The encoder's exact output, pinned: archives of fixed inputs must keep their size and their
// FNV-1a hash byte for byte, so that work on the encoder's speed cannot change a single bit of
// what it writes. All members go through one codec context, as in a run of the tool.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "image/member_files.h"
#include "lzh/codec_context.h"
#include "lzh/codec_fatal.h"
#include "platform/console.h"
#include "support/tool_runner.h"
#include "unit/lzh/adversarial_inputs.h"
#include "unit/lzh/writer_corpus.h"

namespace torva::lzh {
namespace {

using corpus::Bytes;
using corpus::longMatches;
using corpus::repeated;
using corpus::runs;
using corpus::runsOverOldData;
using corpus::skewed;

// FNV-1a takes the XOR before the multiplication; swapping the two steps gives a different hash
// and would invalidate every pinned value. The product wraps at 64 bits, which is well defined for
// unsigned types.
uint64_t fnv1a64(const Bytes& bytes) {
  uint64_t hash = 0xCBF29CE484222325ull;
  for (uint8_t byte : bytes) {
    hash ^= byte;
    hash *= 0x100000001B3ull;
  }
  return hash;
}

// The input is a function, not a buffer, so a row's bytes are built only when the loop reaches it
// and the large inputs are not all held at once.
struct Golden {
  const char* name;
  std::function<Bytes()> input;
  size_t archiveSize;
  uint64_t archiveHash;
};

TEST(EncoderGolden, ArchivesOfFixedInputsKeepEveryByte) {
  const std::vector<corpus::Sample> samples = corpus::samples();
  // The returned lambda copies the index, because the parameter is gone once this call returns,
  // and refers to samples, which must therefore outlive the table.
  auto sample = [&](size_t index) { return [&samples, index] { return samples[index].bytes; }; };
  const Bytes textBytes = corpus::text(9000, 7);
  // Cuts the same text at different lengths. The 9000 bytes have to cover the longest prefix
  // requested, 8193.
  auto textPrefix = [&](size_t n) {
    return [&textBytes, n] { return Bytes(textBytes.begin(), textBytes.begin() + n); };
  };
  // The smallest rows show the fixed cost of an archive: 38 bytes for empty input, 39 for one
  // byte, 40 for two. Random fits the same pattern, 20000 + 38 = 20038, so that input gains
  // nothing from compression.
  const std::vector<Golden> table = {
      {"Empty", [] { return Bytes{}; }, 38, 0x527ba01205436bf4ull},
      {"OneByte", [] { return Bytes{0x41}; }, 39, 0xf3364bd21cc47eafull},
      {"TwoBytes", [] { return Bytes(2, 0x41); }, 40, 0x3684c9f64553dbcaull},
      {"Text8191", textPrefix(8191), 1752, 0x754a850f7eb7e0d8ull},
      {"Text8192", textPrefix(8192), 1752, 0x6cf0b8212dce7b9aull},
      {"Text8193", textPrefix(8193), 1752, 0x56e48e8586fe651cull},
      {"Zeros256K", [] { return Bytes(256 * 1024, 0); }, 176, 0x372354275fa2276full},
      {"Zeros1M", [] { return Bytes(1024 * 1024, 0); }, 560, 0x3caa1b5d8365faa3ull},
      {"Ones8193", [] { return Bytes(8193, 0xFF); }, 52, 0x24d922825dc7a9dbull},
      {"Period2",
       [] {
         return repeated({0x90, 0xCC}, 70000);
       },
       87, 0xc40f45ff8dbcc80cull},
      {"Period256", [] { return repeated(corpus::randomBytes(256, 5), 90000); }, 731,
       0x3ba55ae58b56ce81ull},
      {"Period300", [] { return repeated(corpus::randomBytes(300, 6), 90000); }, 827,
       0x23c355412060db5bull},
      {"Runs", [] { return runs(300000, 8); }, 1347, 0x990d1e3d96eeb275ull},
      {"RunsOverOldData", runsOverOldData, 3698, 0xd176d7316a147897ull},
      {"LongMatches", [] { return longMatches(300000, 9); }, 26587, 0xf46392df4aee1b00ull},
      {"Skewed", [] { return skewed(60000, 10); }, 18919, 0x36791b9f173c55c1ull},
      {"Random", [] { return corpus::randomBytes(20000, 11); }, 20038, 0x7e81bcefaf887f56ull},
      {"OptionRom", sample(0), 9671, 0xc3c6508570d954full},
      {"Text", sample(1), 3755, 0x6d35e0d29416b212ull},
      {"Logo", sample(2), 2857, 0x8f8aab26e00d34f0ull},
      {"Tables", sample(3), 6604, 0xfb938667f586e793ull},
      {"Mixed", sample(4), 68554, 0x8bda62b9cd8aa5eeull},
      {"BigOptionRom", [] { return corpus::optionRom(512 * 1024, 12); }, 150708,
       0x50dfa8495e39375cull},
  };

  testing::ScratchDir dir;
  // Declared outside the loop, so whatever one row leaves in the context is still there when the
  // next begins. State that was not reset would show up as a wrong hash in a later row.
  CodecContext codec;
  platform::StringStream out;
  platform::StringStream err;
  platform::Console console(out, err, false);
  for (const Golden& golden : table) {
    SCOPED_TRACE(golden.name);
    dir.write("in.bin", golden.input());
    std::string fileName = dir.file("in.bin");
    // A fixed stored name keeps the name independent of the scratch path, which can differ between
    // runs.
    const std::string storedName = "GOLDEN.BIN";
    // Each row writes to the same file, so a failed write has to end the test here; going on could
    // compare an earlier row's archive with this row's values.
    ASSERT_TRUE(image::writeMemberArchive(codec, console, fileName, false, &storedName, "4080:0",
                                          dir.file("bios.rom")));
    const Bytes archive = dir.read("bios.rom");
    const uint64_t hash = fnv1a64(archive);
    EXPECT_EQ(archive.size(), golden.archiveSize);
    // On a mismatch the message gives the actual size and hash in the layout of a table row. The
    // size is streamed before std::hex, so it stays decimal.
    EXPECT_EQ(hash, golden.archiveHash) << "{\"" << golden.name << "\", ..., " << archive.size()
                                        << ", 0x" << std::hex << hash << "ull},";
  }
}

}  // namespace
}  // namespace torva::lzh
