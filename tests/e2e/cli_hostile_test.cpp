// --list and --verify on damaged copies of the demo image: cut short, bytes overwritten in every
// region, hostile header fields. Each run ends with a defined status, prints valid JSON with
// --json, and leaves the directory as it was.
#include <gtest/gtest.h>

#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "support/demo_image.h"
#include "support/json_contract.h"
#include "support/tool_runner.h"

namespace torva::testing {
namespace {

using Bytes = std::vector<uint8_t>;

void putDword(Bytes& bytes, uint32_t at, uint32_t value) {
  for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<uint8_t>(value >> (8 * i));
}

std::vector<std::pair<std::string, Bytes>> damagedImages() {
  const Bytes demo = demoImage();
  std::vector<std::pair<std::string, Bytes>> images;
  // Cut short: inside the system BIOS, the chain, the free space and the top 128 KB.
  for (uint32_t size : {0x20000u, 0x20001u, 0x2FFFFu, 0x3FFFFu}) {
    images.emplace_back("cut to " + std::to_string(size), Bytes(demo.begin(), demo.begin() + size));
  }
  // A small stretch of 0x00 or 0xFF bytes over every 0x800th offset of the chain and above.
  for (uint32_t at = 0x10000; at < 0x14000; at += 0x800) {
    for (uint8_t fill : {uint8_t{0x00}, uint8_t{0xFF}}) {
      Bytes bytes = demo;
      std::fill(bytes.begin() + at, bytes.begin() + at + 24, fill);
      images.emplace_back("fill " + std::to_string(fill) + " at " + std::to_string(at), bytes);
    }
  }
  // Hostile sizes in the first chain member's header.
  for (uint32_t packed : {0x7FFFFFFFu, 0xFFFFFFFEu, 0x30000u, 0u}) {
    Bytes bytes = demo;
    putDword(bytes, 0x10000 + 7, packed);
    images.emplace_back("packed size " + std::to_string(packed), bytes);
  }
  for (uint32_t original : {0xFFFFFFFFu, 0x10000000u, 0u}) {
    Bytes bytes = demo;
    putDword(bytes, 0x10000 + 11, original);
    images.emplace_back("original size " + std::to_string(original), bytes);
  }
  {
    Bytes bytes = demo;
    bytes[0x10000 + 21] = 0xFF;  // a name length running far past the header
    images.emplace_back("name length 255", bytes);
  }
  {
    Bytes bytes = demo;
    bytes[0x10000] = 0;  // header length 0
    images.emplace_back("header length 0", bytes);
  }
  {
    Bytes bytes = demo;
    // The boot-block record's words: area limit and checksum page at the top of window 2, and
    // the microcode area pointing at the last bytes of the image.
    bytes[0x3E100 + 0x0C] = 0xFF;
    bytes[0x3E100 + 0x0D] = 0xFF;
    bytes[0x3E100 + 0x09] = 0xF0;
    bytes[0x3E100 + 0x21] = 0xF8;
    bytes[0x3E100 + 0x22] = 0xFF;
    images.emplace_back("record words at their limits", bytes);
  }
  return images;
}

TEST(CliHostileE2e, EveryDamagedImageEndsWithADefinedStatus) {
  // Every document printed for a damaged image, held against its schema in one run at the end.
  std::vector<std::pair<std::string, std::string>> documents;
  for (const auto& [name, bytes] : damagedImages()) {
    SCOPED_TRACE(name);
    ScratchDir dir;
    dir.write("bad.bin", bytes);
    for (const char* command : {"--list", "--verify"}) {
      const ToolRun run = runTool(TORVA_BINARY, dir, {command, "--json", "bad.bin"});
      ASSERT_TRUE(run.status == 0 || run.status == 1 || run.status == 3)
          << command << " status " << run.status << "\n"
          << run.err;
      if (run.status != 3) {
        EXPECT_TRUE(nlohmann::json::accept(run.out)) << command << "\n" << run.out;
        documents.emplace_back(std::string(command) == "--list" ? "list" : "verify", run.out);
      } else {
        documents.emplace_back("failure", run.out);
        EXPECT_EQ(run.err.rfind("torva: error: bad.bin: ", 0), 0u) << run.err;
      }
      if (std::string(command) == "--list") {
        EXPECT_NE(run.status, 1) << run.err;
      }
      const ToolRun text = runTool(TORVA_BINARY, dir, {command, "bad.bin"});
      EXPECT_EQ(text.status, run.status) << command;
    }
    EXPECT_TRUE(dir.read("bad.bin") == bytes);
    EXPECT_EQ(dir.entries(), std::vector<std::string>{"bad.bin"});
  }
  EXPECT_EQ(schemaProblems(documents), "");
}

// Edits of damaged images: each ends with a defined status, a failure writes nothing, and the
// damaged image itself is never changed when the result goes to --output.
TEST(CliHostileE2e, EditsOfDamagedImagesEndWithADefinedStatus) {
  for (const auto& [name, bytes] : damagedImages()) {
    SCOPED_TRACE(name);
    ScratchDir dir;
    dir.write("bad.bin", bytes);
    for (const auto& [operation, value] : std::vector<std::pair<std::string, std::string>>{
             {"--extract-all", "parts"}, {"--release", "#2"}, {"--extract", "#3=three.out"}}) {
      const ToolRun run =
          runTool(TORVA_BINARY, dir, {operation, value, "--output", "out.bin", "bad.bin"});
      ASSERT_TRUE(run.status == 0 || run.status == 1 || run.status == 3)
          << operation << " status " << run.status << "\n"
          << run.err;
      if (run.status != 0) {
        EXPECT_NE(run.err, "");
        EXPECT_FALSE(dir.exists("out.bin"));
        EXPECT_FALSE(dir.exists("parts"));
        EXPECT_FALSE(dir.exists("three.out"));
      }
      EXPECT_TRUE(dir.read("bad.bin") == bytes);
      (void)runShell(dir, "rm -rf parts out.bin three.out");
    }
  }
}

TEST(CliHostileE2e, DamageInTheChainIsFound) {
  // Every fill inside the demo image's chain (0x10000 to 0x13751) is a problem --verify names.
  for (const auto& [name, bytes] : damagedImages()) {
    if (name.rfind("fill", 0) != 0) continue;
    const uint32_t at = static_cast<uint32_t>(std::stoul(name.substr(name.rfind(' ') + 1)));
    if (at >= 0x13751) continue;
    SCOPED_TRACE(name);
    ScratchDir dir;
    dir.write("bad.bin", bytes);
    const ToolRun run = runTool(TORVA_BINARY, dir, {"--verify", "bad.bin"});
    EXPECT_EQ(run.status, 1) << run.out;
  }
}

}  // namespace
}  // namespace torva::testing
