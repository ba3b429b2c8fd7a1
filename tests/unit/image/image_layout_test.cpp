/*
 * Checks how an image file is opened, which regions are worked out from its contents, and how it
 * is written back. ImageBuilder makes the bytes, Opened writes them to a scratch directory and
 * runs openImage with a captured console, and the tests then read the fields of the BiosImage.
 * Tables of cases cover small, large and banked images and the search for the boot block's VGA
 * room. Other tests cover refused files, which must stay as they were, and the commit, which is
 * the step that changes the file.
 */
#include "image/image_layout.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "driver/legacy_text.h"
#include "image/image_file.h"
#include "platform/console.h"
#include "platform/file.h"
#include "support/image_builder.h"
#include "support/tool_runner.h"

namespace torva::image {
namespace {

// The opener as the legacy line prints its problems.
using driver::openImage;
using driver::OpenOutcome;

using testing::ImageBuilder;
using testing::ScratchDir;

// Console text without its line ends: long messages wrap at column 80.
std::string flat(std::string text) {
  std::erase(text, '\n');
  return text;
}

std::vector<uint8_t> bytesOf(const std::string& text) { return {text.begin(), text.end()}; }

// Makes a 14-byte boot record: the six signature characters, the page word at offset 8 and the
// limit word at offset 12, with zeros between. Both words are little-endian, so 0x7000 is stored
// as 0x00, 0x70.
std::vector<uint8_t> signatureWith(uint16_t pageWord, uint16_t limitWord) {
  std::vector<uint8_t> record = bytesOf("*BBSS*");
  record.resize(14, 0);
  record[8] = static_cast<uint8_t>(pageWord);
  record[9] = static_cast<uint8_t>(pageWord >> 8);
  record[12] = static_cast<uint8_t>(limitWord);
  record[13] = static_cast<uint8_t>(limitWord >> 8);
  return record;
}

// Writes the bytes to a file and opens it in one step, keeping directory, console output and image
// together for the checks. The streams are declared before the console because it is built from
// them.
struct Opened {
  ScratchDir dir;
  platform::StringStream out;
  platform::StringStream err;
  platform::Console console{out, err, false};
  BiosImage image;
  OpenOutcome outcome = OpenOutcome::Failed;

  explicit Opened(const std::vector<uint8_t>& bytes, const std::string& name = "image.bin") {
    dir.write(name, bytes);
    outcome = openImage(dir.file(name), console, image);
  }
};

// One row of the layout table. The build function adjusts a builder that already has its default
// contents; the remaining fields are the expected results, given as file offsets.
struct LayoutCase {
  const char* what;
  std::function<void(ImageBuilder&)> build;
  uint32_t imageSize;
  bool large;
  uint32_t areaStart;
  uint32_t chainStart;
  uint32_t areaLimit;
  bool checksumKnown;
  // Compared just when checksumKnown is true; rows without a known page carry 0 here as a filler.
  uint32_t checksumPage;
  bool banked;
  uint32_t systemBiosOffset;
};

TEST(ImageLayoutTest, RegionsOfTheImage) {
  // The record's words count from the start of the window it lies in. With topBase at 0x20000, a
  // record in window 1 with words 0x7000 and 0x5000 gives page 0x27000 and limit 0x25000, while
  // zero words in window 2 give 0x30000 for both. In the banked rows, page word 0x000F gives
  // 0x7F000 and 0x300E gives 0x6F000: one less in the last digit is 0x10000 lower in the file.
  const LayoutCase cases[] = {
      {"256 KB, record in window 2 with zero words", [](ImageBuilder&) {}, 0x40000, false, 0,
       0x10000, 0x30000, true, 0x30000, false, 0},
      {"128 KB, record words name the pages",
       [](ImageBuilder& b) { b.bootRecord(1, 0x8000, 0xE000, 0xC000); }, 0x20000, false, 0, 0x10000,
       0xC000, true, 0xE000, false, 0},
      {"128 KB with a system BIOS larger than 64 KB",
       [](ImageBuilder& b) { b.systemBios(0x12000).bootRecord(1, 0x100, 0xF000, 0xE000); }, 0x20000,
       false, 0, 0x1D + 0x12000 + 4, 0xE000, true, 0xF000, false, 0},
      {"no system BIOS header: the area ends at topBase", [](ImageBuilder& b) { b.noSystemBios(); },
       0x40000, false, 0, 0, 0x20000, true, 0x30000, false, 0x20000},
      {"no record: default limit, no checksum page", [](ImageBuilder& b) { b.noBootRecord(); },
       0x40000, false, 0, 0x10000, 0xB000, false, 0, false, 0},
      {"a record in both windows: window 1 counts",
       [](ImageBuilder& b) { b.patch(0x20200, signatureWith(0x7000, 0x5000)); }, 0x40000, false, 0,
       0x10000, 0x25000, true, 0x27000, false, 0},
      {"signature at window offset 0xFFFA is not found",
       [](ImageBuilder& b) { b.noBootRecord().patch(0x20000 + 0xFFFA, signatureWith(0, 0)); },
       0x40000, false, 0, 0x10000, 0xB000, false, 0, false, 0},
      {"signature across the two windows is not found",
       [](ImageBuilder& b) { b.noBootRecord().patch(0x20000 + 0xFFFD, bytesOf("*BBSS*")); },
       0x40000, false, 0, 0x10000, 0xB000, false, 0, false, 0},
      {"384 KB: the \"-LH\" scan finds the system BIOS inside the file",
       [](ImageBuilder& b) { b.systemBios(0x9000, 0x20000, "BIOS", 0x20000); }, 0x60000, true,
       0x20000, 0x30000, 0x50000, true, 0x50000, false, 0x20000},
      {"384 KB: the first \"-lH\" in the file wins, even in other data",
       [](ImageBuilder& b) {
         // The patch at 0x5000 imitates the start of a header: length 0x10, a sum of 0, the method
         // text and the little-endian size 0x00020000. The scan takes it before the real system
         // BIOS at 0x20000, so the chain is expected at 0x5000 + 0x10 + 0x20000 + 4 = 0x25014.
         b.systemBios(0x9000, 0x20000, "BIOS", 0x20000)
             .patch(0x5000, {0x10, 0x00, '-', 'l', 'H', '5', '-', 0x00, 0x00, 0x02, 0x00});
       },
       0x60000, true, 0x5000, 0x5000 + 0x10 + 0x20000 + 4, 0x50000, true, 0x50000, false, 0x5000},
      {"512 KB banked, bank 15", [](ImageBuilder& b) { b.bootRecord(2, 0x100, 0x000F, 0x8000); },
       0x80000, true, 0, 0x10000, 0x78000, true, 0x7F000, true, 0},
      {"512 KB banked, bank 14", [](ImageBuilder& b) { b.bootRecord(2, 0x100, 0x300E, 0x8000); },
       0x80000, true, 0, 0x10000, 0x78000, true, 0x6F000, true, 0},
      {"512 KB banked, a bank below the file: no checksum page",
       [](ImageBuilder& b) { b.bootRecord(2, 0x100, 0x0001, 0x8000).noChecksum(); }, 0x80000, true,
       0, 0x10000, 0x78000, false, 0, true, 0},
      {"large image with bank bits 0 is not banked",
       [](ImageBuilder& b) { b.bootRecord(2, 0x100, 0xA000, 0x8000); }, 0x80000, true, 0, 0x10000,
       0x78000, true, 0x7A000, false, 0},
      {"320 KB is large", [](ImageBuilder&) {}, 0x50000, true, 0, 0x10000, 0x40000, true, 0x40000,
       false, 0},
  };
  for (const LayoutCase& test : cases) {
    SCOPED_TRACE(test.what);
    ImageBuilder builder(test.imageSize);
    test.build(builder);
    Opened opened(builder.build());
    // Stops at the first image that does not open, as its fields would mean nothing; the console
    // text says why.
    ASSERT_EQ(opened.outcome, OpenOutcome::Opened) << opened.out.text();
    const BiosImage& image = opened.image;
    EXPECT_EQ(image.imageSize, test.imageSize);
    // topBase is the start of the last 128 KB, which is 0 for the smallest image.
    EXPECT_EQ(image.topBase, test.imageSize - 0x20000);
    EXPECT_EQ(image.isLargeImage, test.large);
    EXPECT_EQ(image.areaStart, test.areaStart);
    EXPECT_EQ(image.chainStart, test.chainStart);
    EXPECT_EQ(image.areaLimit, test.areaLimit);
    EXPECT_EQ(image.checksumPageKnown, test.checksumKnown);
    if (test.checksumKnown) {
      EXPECT_EQ(image.checksumPage, test.checksumPage);
    }
    EXPECT_EQ(image.bankedBootBlock, test.banked);
    EXPECT_EQ(image.systemBiosOffset, test.systemBiosOffset);
    // A successful open prints nothing.
    EXPECT_EQ(opened.out.text(), "");
  }
}

TEST(ImageLayoutTest, RecordWordsPastTheEndOfTheFileReadAsZero) {
  ImageBuilder builder(0x20000);
  // The signature sits 16 bytes before the end of a 128 KB file. The page word at 0x1FFF8 is still
  // inside and reads as 0x1234, while the microcode word lies past the end and reads as 0.
  builder.noBootRecord().patch(0x1FFF0, signatureWith(0x1234, 0x5678));
  Opened opened(builder.build());
  ASSERT_EQ(opened.outcome, OpenOutcome::Opened);
  BootRecord record = findBootRecord(opened.image);
  ASSERT_TRUE(record.found);
  // Window and offset add up to the file position: 0x10000 + 0xFFF0 = 0x1FFF0.
  EXPECT_EQ(record.window, 0x10000u);
  EXPECT_EQ(record.offset, 0xFFF0u);
  EXPECT_EQ(bootRecordWord(opened.image, record, RECORD_CHECKSUM_PAGE_WORD), 0x1234);
  EXPECT_EQ(bootRecordWord(opened.image, record, RECORD_MICROCODE_WORD), 0);
}

// Entries of a directory other than the ones named.
std::vector<std::string> leftovers(const ScratchDir& dir, const std::vector<std::string>& known) {
  std::vector<std::string> rest;
  for (const std::string& entry : dir.entries()) {
    bool isKnown = false;
    for (const std::string& name : known) isKnown = isKnown || entry == name;
    if (!isKnown) rest.push_back(entry);
  }
  return rest;
}

TEST(ImageLayoutTest, RefusedImagesAreLeftAloneWithAClearMessage) {
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
    OpenOutcome outcome;
    const char* message;
  };
  // 0x1FFFF is one byte short of the 128 KB minimum. The second image has an accepted size of 384
  // KB, but large images need a hit of the method scan, and a file of 0xFF bytes has none.
  const Case cases[] = {
      {"smaller than 128 KB", std::vector<uint8_t>(0x1FFFF, 0xFF), OpenOutcome::Failed,
       "too small"},
      {"large without any \"-LH\"", std::vector<uint8_t>(0x60000, 0xFF), OpenOutcome::Failed,
       "no \"-LH\" method found"},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.what);
    Opened opened(test.bytes);
    EXPECT_EQ(opened.outcome, test.outcome);
    EXPECT_NE(flat(opened.out.text()).find("image.bin"), std::string::npos) << opened.out.text();
    EXPECT_NE(flat(opened.out.text()).find(test.message), std::string::npos) << opened.out.text();
    // A refusal must neither change the file nor leave another one beside it.
    EXPECT_EQ(opened.dir.read("image.bin"), test.bytes);
    EXPECT_TRUE(leftovers(opened.dir, {"image.bin"}).empty());
  }
}

TEST(ImageLayoutTest, MissingImageAndDirectory) {
  ScratchDir dir;
  platform::StringStream out, err;
  platform::Console console(out, err, false);
  BiosImage missing;
  EXPECT_EQ(openImage(dir.file("none.bin"), console, missing), OpenOutcome::NotFound);
  // The whole output is compared, so a line end after the message would fail here.
  EXPECT_EQ(out.text(), dir.file("none.bin") + " file not found");

  // The console still writes to this stream, so the first message has to go before the second open
  // is checked.
  out.clear();
  BiosImage directory;
  EXPECT_EQ(openImage(dir.path(), console, directory), OpenOutcome::Failed);
  EXPECT_NE(flat(out.text()).find("not a regular file"), std::string::npos) << out.text();
  EXPECT_TRUE(dir.entries().empty());
}

TEST(ImageLayoutTest, AnImageWithAWorkFileNameIsRefused) {
  ScratchDir dir;
  ImageBuilder builder(0x20000);
  dir.write("FILE_BUF.BIN", builder.build());
  // Given a null buffer, getcwd allocates the string itself, which is why it is released with free
  // below.
  char* previous = ::getcwd(nullptr, 0);
  ASSERT_EQ(::chdir(dir.path().c_str()), 0);
  platform::StringStream out, err;
  platform::Console console(out, err, false);
  BiosImage image;
  // Opened by its bare name from its own directory. The outcome is kept in a variable so that the
  // previous directory is restored before the checks run.
  OpenOutcome outcome = openImage("FILE_BUF.BIN", console, image);
  (void)::chdir(previous);
  std::free(previous);
  EXPECT_EQ(outcome, OpenOutcome::Failed);
  EXPECT_NE(flat(out.text()).find("work file FILE_BUF.BIN"), std::string::npos) << out.text();
}

TEST(ImageLayoutTest, TheRunWorksInMemoryAndTheCommitPutsTheBytesInPlace) {
  ImageBuilder builder(0x20000);
  std::vector<uint8_t> original = builder.build();
  ScratchDir elsewhere;
  // This first open through the real path is not checked; the object is here for its directory,
  // file and console.
  Opened opened(original);
  ::chmod(opened.dir.file("image.bin").c_str(), 0640);
  // Reached through a symbolic link: the file linked to is the one replaced.
  ASSERT_TRUE(
      testing::makeSymbolicLink(opened.dir.file("image.bin"), elsewhere.file("link.bin")));
  BiosImage image;
  ASSERT_EQ(openImage(elsewhere.file("link.bin"), opened.console, image), OpenOutcome::Opened);
  // The link is resolved while opening, so a commit to targetPath replaces the real file and
  // leaves the link alone.
  EXPECT_EQ(image.targetPath, opened.dir.file("image.bin"));
  EXPECT_FALSE(image.readOnly);

  const uint8_t changed[3] = {0xAA, 0xBB, 0xCC};
  ASSERT_TRUE(image.writeAt(0x100, changed, 3));
  // Reads see the write at once, although the file still has the old bytes.
  EXPECT_EQ(image.byteAt(0x101), 0xBB);
  // Nothing is written until the commit, and nothing beside the image.
  EXPECT_EQ(opened.dir.read("image.bin"), original);
  EXPECT_EQ(opened.dir.entries(), std::vector<std::string>{"image.bin"});

  ASSERT_EQ(commitImage(image, image.targetPath), CommitOutcome::Committed);
  EXPECT_EQ(opened.dir.read("image.bin"), image.bytes);
  EXPECT_EQ(opened.dir.entries(), std::vector<std::string>{"image.bin"});
  // Replacing the link itself would have left a regular file here and the linked file unchanged.
  EXPECT_TRUE(std::filesystem::is_symlink(elsewhere.file("link.bin")));
  // The permissions set before the second open survive the commit, so the new file does not fall
  // back to default ones.
  EXPECT_EQ(platform::fileInfo(opened.dir.file("image.bin"))->mode, 0640u);

  // A target in a directory that does not exist: nothing anywhere.
  EXPECT_EQ(commitImage(image, opened.dir.file("no/such/out.bin")), CommitOutcome::CantCreate);
  EXPECT_EQ(opened.dir.entries(), std::vector<std::string>{"image.bin"});
}

// One function answers two questions by mode: Slot returns where the room begins, counted from
// topBase, and Presence returns 1 or 0 for whether a ROM is in it. The room begins 16 bytes after
// the marker, so a marker at 0x8000 gives 0x8010. Without a marker the slot is 0x1E000 and the
// presence 0, even when ROM bytes stand there.
TEST(ImageLayoutTest, BootBlockVgaRoom) {
  struct Case {
    const char* what;
    std::function<void(ImageBuilder&)> build;
    uint32_t slot;
    uint32_t presence;
  };
  // The bytes 0x55, 0xAA are the signature that opens an option ROM.
  const std::vector<uint8_t> rom = {0x55, 0xAA, 0x10};
  const Case cases[] = {
      {"marker with a ROM", [&](ImageBuilder& b) { b.bootBlockVga(0x8000, rom); }, 0x8010, 1},
      {"marker with an empty room", [](ImageBuilder& b) { b.bootBlockVga(0x8000); }, 0x8010, 0},
      {"no marker, whatever the end holds",
       [&](ImageBuilder& b) { b.patch(0x20000 + 0x1E000, rom); }, 0x1E000, 0},
      {"marker off the 16-byte grid",
       [](ImageBuilder& b) { b.patch(0x20000 + 0x8008, bytesOf("BtBkVgaRom")); }, 0x1E000, 0},
      {"marker in the last block below the boot block",
       [](ImageBuilder& b) { b.bootBlockVga(0x1DFF0); }, 0x1E000, 0},
      {"marker in the block at 0x1E000 is still seen",
       [&](ImageBuilder& b) { b.bootBlockVga(0x1E000, rom); }, 0x1E010, 1},
      {"first marker counts",
       [&](ImageBuilder& b) {
         // The marker at 0x40 comes first and its room has no ROM, so the result is 0x50 with
         // presence 0 despite the filled room at 0x9000.
         b.bootBlockVga(0x9000, rom).patch(0x20000 + 0x40, bytesOf("BtBkVgaRom"));
       },
       0x50, 0},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.what);
    ImageBuilder builder(0x40000);
    builder.bootRecord(1, 0x100, 0, 0);  // keep the record out of the room
    test.build(builder);
    Opened opened(builder.build());
    ASSERT_EQ(opened.outcome, OpenOutcome::Opened);
    BiosImage& image = opened.image;
    EXPECT_EQ(findBootBlockVgaSlot(image, image.topBase, BootVgaMode::Slot), test.slot);
    EXPECT_EQ(findBootBlockVgaSlot(image, image.topBase, BootVgaMode::Presence), test.presence);
  }
}

}  // namespace
}  // namespace torva::image
