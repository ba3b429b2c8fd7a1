// --diff on pairs of images made by the tool's own edits: each reports exactly what the edit did,
// in text and in JSON, and an image compared with itself is the same (status 0).
#include <gtest/gtest.h>

#include <algorithm>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <vector>

#include "support/checked_json.h"
#include "support/demo_image.h"
#include "support/tool_runner.h"

namespace torva::testing {
namespace {

using nlohmann::json;

// Both images start with the same bytes, so whatever --diff reports comes from what a test then
// does to new.bin. The inputs are written under their own names because the edits refer to them by
// name, as in pci=lan.rom.
void writeDemo(const ScratchDir& dir) {
  dir.write("old.bin", demoImage());
  dir.write("new.bin", demoImage());
  for (const auto& [name, bytes] : demoInputs()) dir.write(name, bytes);
}

ToolRun tool(const ScratchDir& dir, const std::vector<std::string>& args) {
  return runTool(TORVA_BINARY, dir, args);
}

// "changed:logo", "moved:vga:1", ...: what the document says of each component.
std::set<std::string> componentChanges(const json& document) {
  std::set<std::string> changes;
  for (const json& c : document["components"]) {
    // A removed component has no new side, so its old side names it: releasing the ACPI component
    // gives "removed:acpi". For the others the new side is used, and its slot is the one shown.
    const json& side = c["new"].is_null() ? c["old"] : c["new"];
    std::string change = c["change"];
    change.append(":").append(side["kind"].get<std::string>());
    // Kinds without slots have a null here and end after the kind, as in "changed:logo"; a slot
    // adds a third part, as in "added:pci:B".
    if (!side["slot"].is_null()) change.append(":").append(side["slot"].get<std::string>());
    changes.insert(change);
  }
  return changes;
}

// The image-level entries that are not null or empty.
std::set<std::string> imageChanges(const json& document) {
  std::set<std::string> changes;
  for (const auto& [key, value] : document["image"].items()) {
    // The microcode entry is an object with two lists, so the null-or-empty-array test below would
    // count it as a difference even with both lists empty. Each list is looked at by itself
    // instead.
    if (key == "microcode") {
      if (!value["added"].empty()) changes.insert("microcode-added");
      if (!value["removed"].empty()) changes.insert("microcode-removed");
    } else if (!value.is_null() && !(value.is_array() && value.empty())) {
      changes.insert(key);
    }
  }
  return changes;
}

TEST(CliDiff, EachEditIsReportedExactly) {
  struct Case {
    const char* what;
    std::vector<std::vector<std::string>> edits;  // run on new.bin, in order
    // Both sets are compared whole, so a change that is reported but not listed here fails the
    // case just as a missing one does.
    std::set<std::string> components;
    std::set<std::string> image;
  } cases[] = {
      {"one add", {{"--add", "pci=lan.rom"}}, {"added:pci:B"}, {"checksum", "freeSpace"}},
      {"one release", {{"--release", "acpi"}}, {"removed:acpi"}, {"checksum", "freeSpace"}},
      {"a changed logo: replaced, so it goes last and the later components move down",
       {{"--add", "logo=pic.bmp"}},
       {"changed:logo", "moved:vga:1", "moved:pci:A", "moved:cpucode", "moved:acpi"},
       {"checksum", "freeSpace"}},
      {"a moved component: the VGA ROM taken out and put back, last",
       {{"--extract", "vga:1=vga.rom"}, {"--release", "vga:1"}, {"--add", "vga=vga.rom"}},
       {"moved:vga:1", "moved:pci:A", "moved:cpucode", "moved:acpi"},
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDir dir;
    writeDemo(dir);
    // Taken by value, since the image name is appended and the cases are const.
    for (std::vector<std::string> edit : c.edits) {
      edit.push_back("new.bin");
      const ToolRun run = tool(dir, edit);
      // A failed edit ends the whole test, not just this case, as the comparison would mean
      // nothing after it.
      ASSERT_EQ(run.status, 0) << run.err;
    }
    const ToolRun listed = tool(dir, {"--diff", "--json", "old.bin", "new.bin"});
    // Status 1 means that the images differ; it is no failure of the run.
    ASSERT_EQ(listed.status, 1) << listed.err;
    const json document = checkedJson("diff", listed.out);
    EXPECT_EQ(document["formatVersion"], 1);
    EXPECT_FALSE(document["same"]);
    EXPECT_EQ(componentChanges(document), c.components);
    EXPECT_EQ(imageChanges(document), c.image);
    const ToolRun text = tool(dir, {"--diff", "old.bin", "new.bin"});
    EXPECT_EQ(text.status, 1);
    // One line per component change and per image difference, then the summary.
    const size_t lines = static_cast<size_t>(std::count(text.out.begin(), text.out.end(), '\n'));
    // Lines below the component lines: one for each changed field, and three for a component whose
    // data differs. For "one add" that makes 1 component, 2 image entries and the summary, so 4
    // lines plus this count.
    size_t detail = 0;
    for (const json& component : document["components"]) {
      detail += component["fields"].size() + (component["data"].is_null() ? 0 : 3);
    }
    EXPECT_EQ(lines, c.components.size() + c.image.size() + detail + 1) << text.out;
  }
}

TEST(CliDiff, AChangedComponentShowsItsFieldsAndItsData) {
  ScratchDir dir;
  writeDemo(dir);
  ASSERT_EQ(tool(dir, {"--add", "logo=pic.bmp", "new.bin"}).status, 0);
  const ToolRun run = tool(dir, {"--diff", "--json", "old.bin", "new.bin"});
  const json document = checkedJson("diff", run.out);
  // Points into `document`, which has to outlive it.
  const json* logo = nullptr;
  for (const json& c : document["components"]) {
    if (c["change"] == "changed") logo = &c;
  }
  ASSERT_NE(logo, nullptr);
  // The stored name and the data both differ between the two logos, so neither could have paired
  // them.
  EXPECT_EQ((*logo)["matchedBy"], "slot");
  std::set<std::string> fields;
  for (const json& field : (*logo)["fields"]) fields.insert(field["field"]);
  EXPECT_TRUE(fields.count("storedName")) << logo->dump();
  EXPECT_TRUE(fields.count("packedSize")) << logo->dump();
  const json& data = (*logo)["data"];
  ASSERT_TRUE(data.is_object());
  // A SHA-256 digest is 32 bytes, written as 64 hex digits.
  EXPECT_EQ(data["old"]["sha256"].get<std::string>().size(), 64u);
  EXPECT_NE(data["old"]["sha256"], data["new"]["sha256"]);
  EXPECT_NE(data["old"]["crc16"], data["new"]["crc16"]);
  EXPECT_GT(data["differingBytes"].get<uint64_t>(), 0u);
  EXPECT_TRUE(data["firstDifference"].is_number());
  // The text says the same.
  const ToolRun text = tool(dir, {"--diff", "old.bin", "new.bin"});
  EXPECT_NE(text.out.find("           stored name \"logo.bmp\" -> \"pic.bmp\"\n"),
            std::string::npos)
      << text.out;
  // The expected size comes from the JSON document, which holds the two outputs against each
  // other.
  std::string dataLine = "data was ";
  dataLine.append(std::to_string(data["old"]["size"].get<uint64_t>())).append(" bytes, CRC-16 ");
  EXPECT_NE(text.out.find(dataLine), std::string::npos);
}

TEST(CliDiff, AFlippedByteOutsideTheCompressedAreaIsOneRange) {
  ScratchDir dir;
  writeDemo(dir);
  std::vector<uint8_t> bytes = dir.read("new.bin");
  // An XOR with 1 changes the byte whatever its value, so exactly one byte differs.
  bytes[0x32100] ^= 0x01;  // between the microcode area and the boot-block VGA room
  dir.write("new.bin", bytes);
  const ToolRun run = tool(dir, {"--diff", "--json", "old.bin", "new.bin"});
  ASSERT_EQ(run.status, 1);
  const json document = checkedJson("diff", run.out);
  EXPECT_TRUE(document["components"].empty());
  // The set has no "checksum" or "freeSpace" entry: a byte out here affects neither.
  EXPECT_EQ(imageChanges(document), std::set<std::string>{"outsideArea"});
  // JSON gives the offset in decimal: 205056 is 0x32100.
  EXPECT_EQ(document["image"]["outsideArea"],
            json::parse(R"([{"offset":205056,"length":1,"differingBytes":1}])"));
  const ToolRun text = tool(dir, {"--diff", "old.bin", "new.bin"});
  // The text gives the last byte of the range, not its end, so a range of length 1 shows the same
  // address twice.
  EXPECT_EQ(text.out,
            "image    bytes 0x032100-0x032100 outside the compressed area: 1 of 1 differ\n"
            "old.bin and new.bin: 1 difference (6 components the same)\n");
}

TEST(CliDiff, AnImageIsTheSameAsItselfAndUnusableImagesAreStatus3) {
  ScratchDir dir;
  writeDemo(dir);
  const ToolRun same = tool(dir, {"--diff", "old.bin", "new.bin"});
  EXPECT_EQ(same.status, 0);
  EXPECT_EQ(same.out, "old.bin and new.bin: the same\n");
  // Here one file is named twice, while the run above compared two files with equal bytes.
  const ToolRun json_ = tool(dir, {"--diff", "--json", "old.bin", "old.bin"});
  EXPECT_EQ(json_.status, 0);
  EXPECT_TRUE(checkedJson("diff", json_.out)["same"]);
  const ToolRun missing = tool(dir, {"--diff", "old.bin", "none.bin"});
  // Status 3 keeps an image that cannot be read apart from status 1, which reports a difference.
  EXPECT_EQ(missing.status, 3);
  EXPECT_NE(missing.err.find("none.bin"), std::string::npos);
  // Status 2 is for command lines that --diff does not take: a single image, or an option such as
  // --output or --strict beside it.
  EXPECT_EQ(tool(dir, {"--diff", "old.bin"}).status, 2);
  EXPECT_EQ(tool(dir, {"--diff", "old.bin", "new.bin", "--output", "x.bin"}).status, 2);
  EXPECT_EQ(tool(dir, {"--diff", "--strict", "old.bin", "new.bin"}).status, 2);
}

}  // namespace
}  // namespace torva::testing
