// A read that fails is an error, never content: an operand whose first read fails (an injected
// I/O error, TORVA_FAULT_ERROR; the reads after it succeed) fails its option with the system's reason, whatever its first bytes
// would have said it is, and an image whose read fails is not used.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/image_builder.h"
#include "support/tool_runner.h"

namespace torva::testing {
namespace {

using Bytes = std::vector<uint8_t>;

const char* const IMAGE = "bios.bin";
const char* const REASON = "Input/output error";

Bytes plainImage() {
  ImageBuilder b(0x40000);
  b.systemBios(0x9000).component(0x4012, "oem.bin", sampleData(700, 4), Method::Compressed);
  return b.build();
}

// A 16-colour bitmap of 8 x 2 pixels.
Bytes smallBitmap() {
  Bytes bmp(118 + 8, 0);
  bmp[0] = 'B';
  bmp[1] = 'M';
  bmp[10] = 118;  // pixels after the header and the 16-colour table
  bmp[14] = 40;
  bmp[18] = 8;
  bmp[22] = 2;
  bmp[26] = 1;
  bmp[28] = 4;
  return bmp;
}

Bytes smallExecutable() {
  Bytes exe(32, 0);
  exe[0] = 'M';
  exe[1] = 'Z';
  exe[8] = 2;  // two paragraphs of header, then the load module
  const Bytes module = sampleData(400, 5);
  exe.insert(exe.end(), module.begin(), module.end());
  return exe;
}

bool contains(const std::string& text, const std::string& part) {
  std::string joined = text;
  std::erase(joined, '\n');
  return joined.find(part) != std::string::npos;
}

struct Operand {
  const char* kind;  // the option without its slash
  const char* file;
  Bytes bytes;
};

std::vector<Operand> operands() {
  return {
      {"logo", "pic.bmp", smallBitmap()},
      {"oem0", "prog.exe", smallExecutable()},
      {"oem1", "member.lzh", compressedMember(0x4013, "member.bin", sampleData(600, 6))},
      {"oem2", "plain.bin", sampleData(600, 7)},
      {"ros", "ros.bin", sampleData(600, 8)},
      {"pci", "lan.rom", optionRom(2, 0x10EC, 0x8139)},
  };
}

TEST(ReadError, AnOperandThatCannotBeReadFailsItsOptionWithTheReason) {
  for (const Operand& operand : operands()) {
    SCOPED_TRACE(operand.file);
    const std::vector<std::string> fault = {std::string("TORVA_FAULT_ERROR=read-first:") + operand.file};
    const struct {
      std::vector<std::string> args;
      int status;
    } runs[] = {
        {{"/err", IMAGE, std::string("/") + operand.kind, operand.file}, 1},
        {{IMAGE, std::string("/") + operand.kind, operand.file}, 0},  // the legacy status
        {{"--add", std::string(operand.kind) + "=" + operand.file, IMAGE}, 1},
    };
    for (const auto& run : runs) {
      ScratchDir dir;
      dir.write(IMAGE, plainImage());
      dir.write(operand.file, operand.bytes);
      const ToolRun result = runTool(TORVA_BINARY, dir, run.args, "", fault);
      EXPECT_EQ(result.status, run.status) << run.args[0] << "\n" << result.out << result.err;
      EXPECT_TRUE(contains(result.out + result.err, REASON)) << run.args[0] << "\n"
                                                             << result.out << result.err;
      EXPECT_EQ(dir.read(IMAGE), plainImage()) << run.args[0] << "\n" << result.out;
    }
  }
}

TEST(ReadError, AnImageThatCannotBeReadIsNotUsed) {
  const struct {
    std::vector<std::string> args;
    int status;
  } runs[] = {
      {{IMAGE, "/D"}, 1},
      {{IMAGE, "/oem0", "plain.bin"}, 1},
      {{"--list", IMAGE}, 3},
      {{"--add", "oem0=plain.bin", IMAGE}, 3},
  };
  for (const auto& run : runs) {
    ScratchDir dir;
    dir.write(IMAGE, plainImage());
    dir.write("plain.bin", sampleData(600, 7));
    const ToolRun result =
        runTool(TORVA_BINARY, dir, run.args, "", {std::string("TORVA_FAULT_ERROR=read:") + IMAGE});
    EXPECT_EQ(result.status, run.status) << run.args[0] << "\n" << result.out << result.err;
    EXPECT_TRUE(contains(result.out + result.err, std::string("can't be read")))
        << result.out << result.err;
    EXPECT_TRUE(contains(result.out + result.err, REASON)) << result.out << result.err;
    EXPECT_EQ(dir.read(IMAGE), plainImage());
  }
}

}  // namespace
}  // namespace torva::testing
