/*
 * Checks the way from a manifest's text to the steps that bring an image in line with it.
 * readManifest turns JSON into records or an error text, and planApply compares those records and
 * the folder's files with the image's report, giving release and add steps or an error. The
 * fixture starts with a manifest and files that match its image, so a test changes one or the
 * other and looks at the resulting plan.
 */
#include "cli/manifest_plan.h"

#include <gtest/gtest.h>

#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "cli/image_view.h"
#include "image/image_layout.h"
#include "support/image_builder.h"

namespace torva::cli {
namespace {

using nlohmann::json;
using testing::ImageBuilder;
using testing::optionRom;
using testing::sampleData;

// These texts fail in readManifest, before an image or a file is involved. Records are counted
// from 1 in the messages. 70000 is above the 16-bit limit of 65535, and the G in 80G0 is no
// hexadecimal digit.
TEST(ManifestPlan, ManifestsThatCannotBeApplied) {
  struct Case {
    const char* text;
    const char* error;
  } cases[] = {
      {"[1, 2]", "not a JSON object"},
      {"{\"components\": 3}", "no \"components\" list"},
      {"{\"components\": [{\"file\": \"a\"}]}", "record 1 has no \"kind\""},
      {"{\"components\": [{\"kind\": \"pci\"}]}", "record 1 has no \"file\""},
      {"{\"components\": [{\"kind\": \"pci\", \"file\": \"../a.rom\"}]}",
       "record 1: \"../a.rom\" is no plain file name in the manifest's folder"},
      {"{\"components\": [{\"kind\": \"pci\", \"file\": \"/etc/passwd\"}]}",
       "record 1: \"/etc/passwd\" is no plain file name in the manifest's folder"},
      {"{\"components\": [{\"kind\": \"pci\", \"file\": \"..\"}]}",
       "record 1: \"..\" is no plain file name in the manifest's folder"},
      {"{\"components\": [{\"kind\": \"pci\", \"file\": \"c:a\"}]}",
       "record 1: \"c:a\" is no plain file name in the manifest's folder"},
      {"{\"components\": [{\"kind\": \"logo\", \"file\": \"l\", \"bitmap\": \"x/l.bmp\"}]}",
       "record 1: \"x/l.bmp\" is no plain file name in the manifest's folder"},
      {"{\"components\": [{\"kind\": \"pci\", \"file\": \"a\", \"typeCode\": 70000}]}",
       "record 1: \"typeCode\" is no 16-bit number"},
      {"{\"components\": [{\"kind\": \"other\", \"file\": \"a\", \"loadAddress\": \"80G0:0\"}]}",
       "record 1: \"80G0:0\" is no SEGMENT:OFFSET"},
  };
  for (const Case& c : cases) {
    const auto read = readManifest(c.text);
    ASSERT_TRUE(std::holds_alternative<std::string>(read)) << c.text;
    EXPECT_EQ(std::get<std::string>(read), c.error);
  }
}

// Holds the report of a five-component image, with the folder and manifest that describe it. Tests
// edit files_ and manifest_ in place, then call plan() or steps().
class ManifestPlanTest : public ::testing::Test {
 protected:
  ManifestPlanTest() {
    ImageBuilder builder;
    builder.systemBiosMember(testing::compressedMember(0x5000, "BIOS", sampleData(0x4000, 3)))
        .component(0x4000, "logo.bin", sampleData(500, 1))
        .component(0x4080, "vga.rom", optionRom(4, 0x1234, 0x1111))
        .component(0x4086, "lan.rom", optionRom(4, 0x8086, 0x100E))
        .component(0x4012, "oem.bin", sampleData(300, 2));
    image::BiosImage image;
    image.assign(builder.build());
    // EXPECT, because GoogleTest's ASSERT macros return from the function and can't be used in a
    // constructor.
    EXPECT_TRUE(image::layOutImage(image));
    view_ = viewImage(image, "img.bin");
    report_ = buildReport(view_);
    // The folder as --extract-all leaves it.
    files_["00-system"] = decodeMember(view_, view_.systemBios, true).data;
    // Lined up with the report's indexes, where 0 is the system BIOS. view_.chain[i] is therefore
    // component i + 1, and the blank first name is not used.
    const char* names[] = {"", "01-logo", "02-vga", "03-pci", "04-oem0"};
    for (size_t i = 0; i < view_.chain.size(); ++i) {
      files_[names[i + 1]] = decodeMember(view_, view_.chain[i], true).data;
      manifest_["components"].push_back(record(i + 1, names[i + 1]));
    }
    // Added last but put at the front, so the record at position n describes component n. The
    // erase calls in the tests rely on this.
    manifest_["components"].insert(manifest_["components"].begin(),
                                   json{{"kind", "system"},
                                        {"typeCode", 0x5000},
                                        {"loadAddress", "5000:0000"},
                                        {"storedName", "BIOS"},
                                        {"file", "00-system"}});
  }

  json record(size_t index, const std::string& file) const {
    const ComponentEntry& entry = report_.components[index];
    return {{"kind", entry.kind},
            {"typeCode", entry.member.typeCode},
            {"loadAddress", "0000:0000"},
            {"storedName", entry.member.storedName},
            {"file", file}};
  }

  // Goes through the manifest's JSON text, so the edits pass through readManifest as a real file's
  // would. A manifest it refuses makes std::get below throw.
  std::variant<ApplyPlan, std::string> plan() {
    const auto records = readManifest(manifest_.dump());
    EXPECT_TRUE(std::holds_alternative<std::vector<ManifestRecord>>(records));
    // Stands in for the disk. A missing file gives nullopt and sets the problem text, which ends
    // up in the plan's error.
    const FolderReader read = [this](const std::string& name, std::string& problem) {
      const auto it = files_.find(name);
      if (it == files_.end()) {
        problem = name + " is missing";
        return std::optional<std::vector<uint8_t>>();
      }
      return std::optional<std::vector<uint8_t>>(it->second);
    };
    // "dir" is put before the file names in the add steps, as in dir/02-vga.
    return planApply(std::get<std::vector<ManifestRecord>>(records), report_, "dir", read);
  }

  // "release #3", "add pci=dir/x (changed)", ...
  std::vector<std::string> steps() {
    auto result = plan();
    // An error becomes a single line, so tests compare the same kind of list whether planning
    // worked or not.
    if (auto* error = std::get_if<std::string>(&result)) return {"error: " + *error};
    std::vector<std::string> lines;
    for (const ApplyStep& step : std::get<ApplyPlan>(result).steps) {
      // The component number is read only for a release step. An add step without a stored name
      // shows "?".
      lines.push_back(step.kind == StepKind::Release ? "release #" + std::to_string(*step.component)
                                                     : "add " + step.add.text + " (" + step.reason +
                                                           ") as " + step.storedName.value_or("?"));
    }
    return lines;
  }

  ImageView view_;
  ImageReport report_;
  std::map<std::string, std::vector<uint8_t>> files_;
  json manifest_;
};

TEST_F(ManifestPlanTest, AnUntouchedFolderKeepsEverything) {
  const auto result = plan();
  ASSERT_TRUE(std::holds_alternative<ApplyPlan>(result));
  EXPECT_TRUE(std::get<ApplyPlan>(result).steps.empty());
  // The system BIOS and the four chain components.
  EXPECT_EQ(std::get<ApplyPlan>(result).kept, 5u);
}

TEST_F(ManifestPlanTest, ChangedRemovedAndNewRecords) {
  // A new version of the VGA BIOS for the same device replaces it as --add would.
  files_["02-vga"][0x100] ^= 1;
  // One flipped bit counts as a change. The stored name comes from the record, so it stays vga.rom
  // although the file is called 02-vga.
  EXPECT_EQ(steps(), std::vector<std::string>{"add vga=dir/02-vga (changed) as vga.rom"});
  // A ROM of another device in its place: the old one goes first.
  files_["02-vga"] = optionRom(4, 0x1234, 0x2222);
  // The device ID is now 0x2222 instead of 0x1111, so an add would not replace component 2 and it
  // needs its own release.
  EXPECT_EQ(steps(),
            (std::vector<std::string>{"release #2", "add vga=dir/02-vga (changed) as vga.rom"}));
  // Puts the original data back, so the next plan shows only the changes to the records.
  files_["02-vga"] = decodeMember(view_, view_.chain[1], true).data;
  // Records removed are released, the last first; a new record is added under its file's name.
  manifest_["components"].erase(3);  // the PCI ROM
  // Erased after position 3, since erasing position 1 first would move the PCI record down to
  // position 2.
  manifest_["components"].erase(1);  // the logo
  // Kind and file are enough for a record. Having no stored name, it shows as "?" below.
  manifest_["components"].push_back({{"kind", "isa"}, {"file", "isa.rom"}});
  files_["isa.rom"] = optionRom(2);
  EXPECT_EQ(steps(), (std::vector<std::string>{"release #3", "release #1",
                                               "add isa=dir/isa.rom (new) as ?"}));
}

TEST_F(ManifestPlanTest, PlansThatWouldNotHoldTheManifest) {
  // The errors count records from 1 but components from 0, so record 4 and #3 both mean the PCI
  // ROM, and a record added to the original five is record 6.
  struct Case {
    const char* what;
    std::function<void(json&, std::map<std::string, std::vector<uint8_t>>&)> change;
    const char* error;
  } cases[] = {
      {"an unknown kind",
       [](json& m, auto&) {
         // No file called x exists, yet the error is about the kind, so the kind is checked before
         // the file is missed.
         m["components"].push_back({{"kind", "frob"}, {"file", "x"}});
       },
       "record 6 (frob x): no component kind is called \"frob\""},
      {"a missing file", [](json&, auto& files) { files.erase("03-pci"); },
       "record 4 (pci 03-pci): 03-pci is missing"},
      {"a changed system BIOS", [](json&, auto& files) { files["00-system"][5] ^= 1; },
       "record 1 (system 00-system): the system BIOS can't be replaced"},
      {"no system BIOS record", [](json& m, auto&) { m["components"].erase(0); },
       "the manifest has no record of the system BIOS, which can't be released"},
      {"a new ROM for a device that stays",
       [](json& m, auto& files) {
         // The IDs 0x8086 and 0x100E are those of lan.rom, whose record stays. Adding this ROM
         // would replace a component the manifest still lists.
         m["components"].push_back({{"kind", "pci"}, {"file", "new.rom"}});
         files["new.rom"] = optionRom(8, 0x8086, 0x100E);
       },
       "record 6 (pci new.rom): its ROM is for the same device as #3 pci:A lan.rom, which adding "
       "it would replace; keep one of the two records"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // change edits the fixture itself, so both parts are copied and put back after the row.
    // Otherwise the file erased in the second row would still be missing in the later ones.
    const json saved = manifest_;
    const auto savedFiles = files_;
    c.change(manifest_, files_);
    EXPECT_EQ(steps(), std::vector<std::string>{std::string("error: ") + c.error});
    manifest_ = saved;
    files_ = savedFiles;
  }
}

}  // namespace
}  // namespace torva::cli
