// --apply: --extract-all followed by --apply on the same image gives its bytes back, on the demo
// image and on one holding the real ROMs of seabios and ipxe-qemu; with one file changed it gives
// the bytes of the matching --add; a manifest that cannot be held is refused with nothing written.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "support/checked_json.h"
#include "support/demo_image.h"
#include "support/image_builder.h"
#include "support/test_material.h"
#include "support/tool_runner.h"

namespace torva::testing {
namespace {

using nlohmann::json;
using Bytes = std::vector<uint8_t>;

Bytes readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

ToolRun tool(const ScratchDir& dir, const std::vector<std::string>& args) {
  return runTool(TORVA_BINARY, dir, args);
}

json manifestOf(const ScratchDir& dir) {
  const Bytes text = dir.read("parts/manifest.json");
  return checkedJson("manifest", std::string(text.begin(), text.end()));
}

// The record of the component stored as `storedName`.
json recordOf(const json& manifest, const std::string& storedName) {
  for (const json& record : manifest["components"]) {
    if (record["storedName"] == storedName) return record;
  }
  ADD_FAILURE() << "no record of " << storedName;
  return json::object();
}

// Extracts image.bin into parts/, changes nothing, and applies the manifest: the same bytes.
void expectRoundTrip(const ScratchDir& dir) {
  const Bytes before = dir.read("image.bin");
  ASSERT_EQ(tool(dir, {"--extract-all", "parts", "image.bin"}).status, 0);
  const ToolRun applied = tool(dir, {"--apply", "parts/manifest.json", "image.bin"});
  ASSERT_EQ(applied.status, 0) << applied.err;
  EXPECT_EQ(dir.read("image.bin"), before);
}

// Changes a byte of the file of the component stored as `storedName`, applies the manifest to
// image.bin, and holds the result against --add of the same bytes under the stored name to a
// copy of the image made before.
void expectChangedFileAsAdd(const ScratchDir& dir, const std::string& storedName, size_t offset) {
  dir.write("copy.bin", dir.read("image.bin"));
  const json record = recordOf(manifestOf(dir), storedName);
  const std::string file = "parts/" + record["file"].get<std::string>();
  Bytes bytes = dir.read(file);
  ASSERT_LT(offset, bytes.size());
  bytes[offset] ^= 0x5A;
  dir.write(file, bytes);
  const ToolRun applied = tool(dir, {"--apply", "parts/manifest.json", "image.bin"});
  ASSERT_EQ(applied.status, 0) << applied.err;
  ASSERT_EQ(runShell(dir, "mkdir -p by-hand").status, 0);
  dir.write("by-hand/" + storedName, bytes);
  const std::string kind = record["kind"];
  const ToolRun added = tool(dir, {"--add", kind + "=by-hand/" + storedName, "copy.bin"});
  ASSERT_EQ(added.status, 0) << added.err;
  EXPECT_EQ(dir.read("image.bin"), dir.read("copy.bin")) << storedName;
}

TEST(CliApply, TheDemoImageRoundTripsAndOneChangedFileIsItsAdd) {
  ScratchDir dir;
  dir.write("image.bin", demoImage());
  expectRoundTrip(dir);
  expectChangedFileAsAdd(dir, "vga.rom", 0x300);
  // The logo edited as its bitmap: as --add of that bitmap.
  ScratchDir logo;
  logo.write("image.bin", demoImage());
  ASSERT_EQ(tool(logo, {"--extract-all", "parts", "image.bin"}).status, 0);
  logo.write("copy.bin", demoImage());
  const json record = recordOf(manifestOf(logo), "logo.bmp");
  const std::string bitmap = "parts/" + record["bitmap"].get<std::string>();
  logo.write(bitmap, demoInputs()[2].second);  // pic.bmp in its place
  ASSERT_EQ(tool(logo, {"--apply", "parts/manifest.json", "image.bin"}).status, 0);
  ASSERT_EQ(runShell(logo, "mkdir by-hand && cp " + bitmap + " by-hand/logo.bmp").status, 0);
  ASSERT_EQ(tool(logo, {"--add", "logo=by-hand/logo.bmp", "copy.bin"}).status, 0);
  EXPECT_EQ(logo.read("image.bin"), logo.read("copy.bin"));
}

TEST(CliApply, ImagesHoldingRealRomsRoundTrip) {
  const auto vga = realVgaBios();
  const auto efi = realEfiBootRom();
  TORVA_REQUIRE_MATERIAL(vga && efi, "the ROMs of seabios and ipxe-qemu");
  ScratchDir dir;
  ImageBuilder builder(0x100000);
  builder.systemBiosMember(compressedMember(0x5000, "bios.bin", sampleData(0x18000, 7)));
  dir.write("image.bin", builder.build());
  dir.write("vgabios.bin", readFile(*vga));
  dir.write("efi.rom", readFile(*efi));
  const ToolRun added =
      tool(dir, {"--add", "vga=vgabios.bin", "--add", "pci=efi.rom", "image.bin"});
  ASSERT_EQ(added.status, 0) << added.err;
  expectRoundTrip(dir);
  // A byte of the EFI image's code changed: the same device, so it takes the old ROM's place.
  expectChangedFileAsAdd(dir, "efi.rom", 0x13000);
}

TEST(CliApply, RemovedAndNewRecords) {
  ScratchDir dir;
  dir.write("image.bin", demoImage());
  ASSERT_EQ(tool(dir, {"--extract-all", "parts", "image.bin"}).status, 0);
  json manifest = manifestOf(dir);
  json kept = json::array();
  for (const json& record : manifest["components"]) {
    if (record["kind"] != "acpi") kept.push_back(record);
  }
  kept.push_back({{"kind", "pci"}, {"file", "nic.rom"}});
  manifest["components"] = kept;
  dir.write("parts/manifest.json", manifest.dump());
  dir.write("parts/nic.rom", demoInputs()[1].second);  // lan.rom: another device than the image's
  const ToolRun dry = tool(dir, {"--apply", "parts/manifest.json", "--dry-run", "image.bin"});
  ASSERT_EQ(dry.status, 0) << dry.err;
  EXPECT_EQ(dir.read("image.bin"), demoImage());
  const ToolRun applied = tool(dir, {"--apply", "parts/manifest.json", "image.bin"});
  ASSERT_EQ(applied.status, 0) << applied.err;
  const json listing = checkedJson("list", tool(dir, {"--list", "--json", "image.bin"}).out);
  std::vector<std::string> names;
  for (const json& component : listing["components"]) names.push_back(component["storedName"]);
  EXPECT_EQ(names, (std::vector<std::string>{"original.bin", "logo.bmp", "vga.rom", "lan.rom",
                                             "cpucode.bin", "nic.rom"}));
}

TEST(CliApply, ManifestsThatCannotBeHeldAreRefusedWithNothingWritten) {
  struct Case {
    const char* what;
    json record;
    const char* message;
  } cases[] = {
      {"a missing file", {{"kind", "pci"}, {"file", "gone.rom"}}, "gone.rom is missing"},
      {"an unknown kind",
       {{"kind", "frob"}, {"file", "00-system-original.bin"}},
       "no component kind is called \"frob\""},
      {"a file outside the folder",
       {{"kind", "pci"}, {"file", "../image.bin"}},
       "is no plain file name in the manifest's folder"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDir dir;
    dir.write("image.bin", demoImage());
    ASSERT_EQ(tool(dir, {"--extract-all", "parts", "image.bin"}).status, 0);
    json manifest = manifestOf(dir);
    manifest["components"].push_back(c.record);
    dir.write("parts/manifest.json", manifest.dump());
    const std::vector<std::string> entries = dir.entries();
    const ToolRun run =
        tool(dir, {"--apply", "parts/manifest.json", "--output", "out.bin", "image.bin"});
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("nothing was written"), std::string::npos) << run.err;
    EXPECT_EQ(dir.entries(), entries);
    EXPECT_EQ(dir.read("image.bin"), demoImage());
  }
}

}  // namespace
}  // namespace torva::testing
