// --list of the scripting interface: the JSON document read back and held against the legacy /D
// listing of the same image, and the table for people.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <utime.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "support/checked_json.h"
#include "support/demo_image.h"
#include "support/image_builder.h"
#include "support/tool_runner.h"

namespace torva::testing {
namespace {

using nlohmann::json;

const char* const IMAGE = "demo.bin";

// The rows, space figures and microcode entries of a legacy /D listing.
struct LegacyListing {
  struct Row {
    int index;
    std::string name;
    uint32_t original;
    // Compared with "space" in the JSON, the whole room the component takes in the image, not only
    // its packed data.
    uint32_t space;
    std::string storedName;
  };
  std::vector<Row> rows;
  uint32_t space = 0;
  uint32_t used = 0;
  uint32_t remaining = 0;
  bool bootBlockVga = false;
  std::vector<std::string> microcode;  // "SLOT1  2C   0686"
};

// A hexadecimal size as the listing prints it, up to its "h".
std::optional<uint32_t> hexSize(const std::string& line, size_t at) {
  // Short lines are normal here, since the parser probes fixed columns of every line, and a
  // pointer past the end of the text must not reach strtoul.
  if (at >= line.size()) return std::nullopt;
  char* end = nullptr;
  // strtoul skips leading blanks, so a right-aligned figure is read from the first column of its
  // field.
  const unsigned long value = std::strtoul(line.c_str() + at, &end, 16);
  // The "h" must follow the digits directly. Without that demand, ordinary words would pass as
  // sizes: "compress" starts with the hex digit "c".
  if (end == line.c_str() + at || *end != 'h') return std::nullopt;
  return static_cast<uint32_t>(value);
}

// Parses the rows by the listing's columns: " nn. ", the 16-character name, the original size,
// the compressed size at column 40 and the stored name at column 56; the space figures after
// "= "; the microcode entries at columns 1, 22, 43 and 64.
LegacyListing parseLegacy(const std::string& out) {
  LegacyListing listing;
  std::istringstream lines(out);
  std::string line;
  std::vector<uint32_t> figures;
  while (std::getline(lines, line)) {
    // Offsets here count from 0, the columns described above from 1, so column 40 is offset 39 and
    // column 56 is offset 55.
    const auto original = hexSize(line, 23);
    const auto space = hexSize(line, 39);
    // The length test comes first because line[3] and substr(55) depend on it. A line of exactly
    // 55 characters is still a row, with an empty stored name.
    if (line.size() >= 55 && line[3] == '.' && original && space) {
      std::string name = line.substr(5, 16);
      while (!name.empty() && name.back() == ' ') name.pop_back();
      listing.rows.push_back(
          {std::stoi(line.substr(0, 3)), name, *original, *space, line.substr(55)});
      continue;
    }
    const size_t equals = line.find("= ");
    // The three figures are told apart only by the order in which they are printed: total, used,
    // remaining.
    if (line.find("compress") != std::string::npos && equals != std::string::npos) {
      if (const auto figure = hexSize(line, equals + 2)) figures.push_back(*figure);
      continue;
    }
    if (line.find("On Board VGA ROM In BootBlock") != std::string::npos) {
      listing.bootBlockVga = true;
    }
    // substr throws when its start lies past the end, so the start is clamped. A short line then
    // gives an entry of fewer than 16 characters, which the size test below drops.
    for (size_t at : {0, 21, 42, 63}) {
      const std::string entry = line.substr(std::min(at, line.size()), 16);
      // The names are padded to six characters, as legacyEntry pads them with %-6s, so entries
      // from both listings compare as whole strings.
      for (const char* package : {"SLOT1 ", "SLOT2 ", "PPGA  ", "MOBILE"}) {
        if (entry.size() == 16 && entry.rfind(package, 0) == 0) listing.microcode.push_back(entry);
      }
    }
  }
  // With any other number of figures the three fields stay 0, and the comparison with the JSON
  // shows the mismatch instead of pairing figures wrongly.
  if (figures.size() == 3) {
    listing.space = figures[0];
    listing.used = figures[1];
    listing.remaining = figures[2];
  }
  return listing;
}

// Rebuilds the 16 characters of a legacy entry from a JSON record: 6 for the package, a blank, 2
// for the update, 3 blanks, 4 for the CPUID. The masks cut both numbers to the digits the legacy
// columns hold, so a CPUID of 0x000906EA would print as 06EA.
std::string legacyEntry(const json& record) {
  const std::string package = record["package"];
  char text[32];
  std::snprintf(text, sizeof text, "%-6s %02X   %04X", package.c_str(),
                record["updateId"].get<unsigned>() & 0xFF,
                record["cpuid"].get<unsigned>() & 0xFFFF);
  return text;
}

TEST(CliListE2e, JsonAgreesWithTheLegacyListingOfTheDemoImage) {
  ScratchDir dir;
  dir.write(IMAGE, demoImage());
  const ToolRun legacy = runTool(TORVA_BINARY, dir, {IMAGE, "/D"});
  ASSERT_EQ(legacy.status, 0);
  const LegacyListing expected = parseLegacy(legacy.out);
  // The system BIOS and the five chain members. The fixed count also catches a parser that no
  // longer recognises the rows.
  ASSERT_EQ(expected.rows.size(), 6u) << legacy.out;

  const ToolRun run = runTool(TORVA_BINARY, dir, {"--list", "--json", IMAGE});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.err, "");
  const json listing = checkedJson("list", run.out);

  const json& components = listing["components"];
  ASSERT_EQ(components.size(), expected.rows.size());
  for (size_t i = 0; i < components.size(); ++i) {
    const json& c = components[i];
    const LegacyListing::Row& row = expected.rows[i];
    EXPECT_EQ(c["index"], row.index);
    EXPECT_EQ(c["name"], row.name);
    EXPECT_EQ(c["originalSize"], row.original);
    EXPECT_EQ(c["space"], row.space);
    EXPECT_EQ(c["storedName"], row.storedName);
  }
  EXPECT_EQ(listing["space"]["total"], expected.space);
  EXPECT_EQ(listing["space"]["used"], expected.used);
  // The JSON gives the remaining space as a signed number, the legacy listing as unsigned
  // hexadecimal. The cast brings them together: -1 would match FFFFFFFF.
  EXPECT_EQ(static_cast<uint32_t>(listing["space"]["remaining"].get<int32_t>()),
            expected.remaining);
  EXPECT_EQ(listing["bootBlockVga"]["present"], expected.bootBlockVga);

  std::vector<std::string> microcode;
  // The vectors are compared whole, so the order of the records must agree as well as their
  // contents.
  for (const json& record : listing["microcode"]) microcode.push_back(legacyEntry(record));
  EXPECT_EQ(microcode, expected.microcode);
}

TEST(CliListE2e, JsonFieldsOfTheDemoImage) {
  ScratchDir dir;
  dir.write(IMAGE, demoImage());
  const ToolRun run = runTool(TORVA_BINARY, dir, {"--list", "--json", IMAGE});
  ASSERT_EQ(run.status, 0) << run.err;
  const json listing = checkedJson("list", run.out);
  // Entry 0 is the system BIOS, so entry 2 is the second member of the chain.
  const json& vga = listing["components"][2];
  EXPECT_EQ(vga["kind"], "vga");
  EXPECT_EQ(vga["slot"], "1");
  EXPECT_EQ(vga["typeCode"], 0x4080);
  EXPECT_EQ(vga["loadAddress"], "4080:0000");
  EXPECT_EQ(vga["method"], "-lh5-");
  EXPECT_EQ(vga["originalSize"], 32768);
  // The component takes 35 bytes more than its packed data: 0x19 (25) fixed bytes, 7 for the name
  // "vga.rom" and 3 more. The damaged-data test below finds the data after 2 of those 3, which
  // leaves one byte behind it.
  EXPECT_EQ(vga["space"].get<uint32_t>(), vga["packedSize"].get<uint32_t>() + 0x19 + 7 + 3);
  EXPECT_EQ(listing["components"][3]["kind"], "pci");
  EXPECT_EQ(listing["components"][3]["slot"], "A");
  EXPECT_EQ(listing["components"][0]["kind"], "system");
  EXPECT_EQ(listing["components"][1]["slot"], nullptr);

  const json& checksum = listing["checksum"];
  EXPECT_EQ(checksum["offset"], 0x30FFE);
  EXPECT_EQ(checksum["stored"][0], checksum["computed"]);
  EXPECT_EQ(checksum["correct"], true);

  const json& first = listing["microcode"][0];
  EXPECT_EQ(first["source"], "component");
  EXPECT_EQ(first["component"], 4);
  EXPECT_EQ(first["updateId"], 0x2C);
  EXPECT_EQ(first["cpuid"], 0x0686);
  EXPECT_EQ(first["date"], "2001-06-14");
  EXPECT_EQ(first["size"], 2048);
  EXPECT_EQ(first["offsetInComponent"], 0);
  EXPECT_EQ(first["offsetInImage"], nullptr);
  // A record has one position only: an offset in its component or an offset in the image, with the
  // other one null.
  EXPECT_EQ(listing["microcode"][5]["source"], "boot-block-area");
  EXPECT_EQ(listing["microcode"][5]["offsetInImage"], 0x31000);
  EXPECT_EQ(listing["microcode"][5]["offsetInComponent"], nullptr);

  // The data's CRC as stored and computed, and the SHA-256 of what --extract writes.
  EXPECT_EQ(vga["dataCrc"]["stored"], vga["dataCrc"]["computed"]);
  EXPECT_EQ(vga["decodeError"], nullptr);
  // The digest is taken from the file the tool extracts, so the JSON value is checked by a program
  // outside the tool. sha256sum prints 64 hexadecimal digits before the file name.
  ASSERT_EQ(runTool(TORVA_BINARY, dir, {"--extract", "vga:1=v.rom", IMAGE}).status, 0);
  const ToolRun digest = runShell(dir, "sha256sum v.rom");
  ASSERT_EQ(digest.status, 0);
  EXPECT_EQ(digest.out.substr(0, 64), vga["sha256"]);
}

TEST(CliListE2e, JsonGivesTheComputedCrcOfDamagedData) {
  std::vector<uint8_t> image = demoImage();
  ScratchDir dir;
  dir.write(IMAGE, image);
  const json before =
      checkedJson("list", runTool(TORVA_BINARY, dir, {"--list", "--json", IMAGE}).out);
  // A reference into "before", which has to stay alive and unchanged until the last comparison.
  const json& vga = before["components"][2];
  // A bit of the VGA ROM's stored data flipped: the data no longer gives the stored CRC.
  const uint32_t data = vga["offset"].get<uint32_t>() + 0x19 + 7 + 2 + 40;
  image[data] ^= 0x01;
  dir.write(IMAGE, image);
  const ToolRun run = runTool(TORVA_BINARY, dir, {"--list", "--json", IMAGE});
  ASSERT_EQ(run.status, 0) << run.err;
  // Copied on purpose: the parsed document is a temporary that ends with this statement, and a
  // reference into it would dangle.
  const json after = checkedJson("list", run.out)["components"][2];
  EXPECT_EQ(after["dataCrc"]["stored"], vga["dataCrc"]["stored"]);
  // A flipped bit can either break the compressed stream or let it decode to other bytes. Both
  // outcomes are right as long as the CRC and the digest follow: different values in one case,
  // null in the other.
  if (after["decodeError"].is_null()) {
    EXPECT_NE(after["dataCrc"]["computed"], vga["dataCrc"]["computed"]);
    EXPECT_NE(after["sha256"], vga["sha256"]);
  } else {
    EXPECT_EQ(after["dataCrc"]["computed"], nullptr);
    EXPECT_EQ(after["sha256"], nullptr);
  }
}

TEST(CliListE2e, StaleChecksumShowsStoredAndComputedBytes) {
  std::vector<uint8_t> image = demoImage();
  // The expected result below is one higher because a byte going from 0xFF to 0x00 changes the sum
  // by -255, which is +1 modulo 256.
  image[0x20000] = 0x00;  // free space inside the checksummed area
  ScratchDir dir;
  dir.write(IMAGE, image);
  const ToolRun run = runTool(TORVA_BINARY, dir, {"--list", "--json", IMAGE});
  ASSERT_EQ(run.status, 0) << run.err;
  const json checksum = checkedJson("list", run.out)["checksum"];
  EXPECT_EQ(checksum["stored"][0], image[0x30FFE]);
  // The cast wraps the sum to a byte, so a stored 0xFF would expect 0x00.
  EXPECT_EQ(checksum["computed"], static_cast<uint8_t>(image[0x30FFE] + 1));
  EXPECT_EQ(checksum["correct"], false);
}

TEST(CliListE2e, TableKeepsLongNamesOnOneLineAndWritesNothing) {
  const std::string longName = "a-stored-name-of-sixty-characters-that-no-80-column-row-holds";
  ImageBuilder b;
  b.component(0x4012, longName, sampleData(300), Method::Stored);
  ScratchDir dir;
  const std::vector<uint8_t> image = b.build();
  dir.write(IMAGE, image);
  ::utimbuf old{1000000000, 1000000000};
  // The file gets an old modification time before the run, so even a rewrite with identical bytes
  // would show in st_mtime.
  ASSERT_EQ(::utime(dir.file(IMAGE).c_str(), &old), 0);

  const ToolRun run = runTool(TORVA_BINARY, dir, {"--list", IMAGE});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.err, "");
  // The leading line break ties the match to the start of a row. It is skipped again when the row
  // is cut out below.
  const size_t row = run.out.find("\n    1  0x010000  oem0        4012  4012:0000  -lh0- ");
  ASSERT_NE(row, std::string::npos) << run.out;
  const std::string rowLine = run.out.substr(row + 1, run.out.find('\n', row + 1) - row - 1);
  // The name must close the row in full, after two blanks, which fails if it is shortened or
  // wrapped.
  EXPECT_EQ(rowLine.substr(rowLine.size() - longName.size() - 2), "  " + longName) << rowLine;
  EXPECT_NE(run.out.find("Space: 196608 bytes"), std::string::npos) << run.out;

  EXPECT_EQ(dir.entries(), std::vector<std::string>{IMAGE});
  EXPECT_TRUE(dir.read(IMAGE) == image);
  struct stat info {};
  ASSERT_EQ(::stat(dir.file(IMAGE).c_str(), &info), 0);
  EXPECT_EQ(info.st_mtime, 1000000000);
}

TEST(CliListE2e, NamesThatAreNoTextStillGiveValidJson) {
  ImageBuilder b;
  // The length is given explicitly: two bytes that are never valid in UTF-8, an escape character
  // and "[2J", 6 in all. The escape \x1B ends at "[" because that is no hexadecimal digit.
  b.component(0x4012, std::string("\xFF\xFE\x1B[2J", 6), sampleData(100), Method::Stored);
  ScratchDir dir;
  dir.write(IMAGE, b.build());
  const ToolRun run = runTool(TORVA_BINARY, dir, {"--list", "--json", IMAGE});
  ASSERT_EQ(run.status, 0) << run.err;
  const json listing = checkedJson("list", run.out);
  const std::string name = listing["components"][1]["storedName"];
  EXPECT_EQ(name.find('\x1B'), std::string::npos);
  // Only the unprintable bytes may be replaced; the plain characters after them have to survive.
  EXPECT_EQ(name.substr(name.size() - 3), "[2J");
}

}  // namespace
}  // namespace torva::testing
