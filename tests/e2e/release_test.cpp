// Release and extract as a user runs them: answers typed through a pipe, the image edited in
// place, extracted files in the current directory.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "support/image_builder.h"
#include "support/test_material.h"
#include "support/tool_runner.h"

namespace torva::testing {
namespace {

// Each run gets this name as its first argument, and make() writes the built image under it in the
// scratch directory.
const char* const IMAGE = "bios.bin";

std::vector<uint8_t> bytesOf(const std::string& text) { return {text.begin(), text.end()}; }

// Output with every line end taken out, for finding a message wherever the console wrapped it.
std::string joined(std::string text) {
  // Only the line ends go and no space takes their place, so a message broken in the middle of a
  // word reads whole again.
  std::erase(text, '\n');
  return text;
}

// What the run printed after the banner line.
std::string afterBanner(const ToolRun& run) {
  // Output without a line end gives an empty string, the same as a banner with nothing after it.
  size_t end = run.out.find('\n');
  return end == std::string::npos ? std::string() : run.out.substr(end + 1);
}

// Reads four bytes, lowest first: 84 03 00 00 gives 0x384, or 900. There is no bounds check, so at
// + 3 must lie inside the vector. The casts come before the shifts because a byte promotes to int,
// where a high byte of 0x80 or more shifted by 24 would not fit.
uint32_t dwordAt(const std::vector<uint8_t>& bytes, uint32_t at) {
  return static_cast<uint32_t>(bytes[at]) | static_cast<uint32_t>(bytes[at + 1]) << 8 |
         static_cast<uint32_t>(bytes[at + 2]) << 16 | static_cast<uint32_t>(bytes[at + 3]) << 24;
}

uint16_t wordAt(const std::vector<uint8_t>& bytes, uint32_t at) {
  return static_cast<uint16_t>(bytes[at] | bytes[at + 1] << 8);
}

// Type codes of the chain from chainStart to the first position without a component header.
std::vector<uint16_t> chainTypes(const std::vector<uint8_t>& image, uint32_t chainStart) {
  std::vector<uint16_t> types;
  // Kept in 64 bits so that adding a large packed size can't wrap round and send the walk back
  // into the image.
  uint64_t at = chainStart;
  // The size test must come first: it keeps the reads below, which reach offset 18 of the header,
  // inside the image. A packed size of all ones also ends the walk.
  while (at + 64 <= image.size() && std::memcmp(&image[at + 2], "-lh", 3) == 0 &&
         dwordAt(image, static_cast<uint32_t>(at + 7)) != 0xFFFFFFFF) {
    types.push_back(wordAt(image, static_cast<uint32_t>(at + 17)));
    // A member takes its header size byte H, plus 2 bytes that H doesn't count, plus the packed
    // data, plus one byte after the data. With H = 30 and 900 packed bytes the next header is 933
    // bytes further on.
    at += uint64_t{image[at]} + dwordAt(image, static_cast<uint32_t>(at + 7)) + 3;
  }
  return types;
}

// The first checksum byte holds the sum of the area before it.
bool checksumHolds(const std::vector<uint8_t>& image, const ImageBuilder& b) {
  // The image must have a checksum page, as the result is dereferenced without a test. The sum
  // byte sits at 0xFFE in that page, and the loop stops just before it.
  uint32_t first = *b.checksumPage() + 0xFFE;
  uint8_t sum = 0;
  // The cast keeps the sum modulo 256: 0xF0 + 0x20 gives 0x10.
  for (uint32_t i = b.areaStart(); i < first; ++i) sum = static_cast<uint8_t>(sum + image[i]);
  return image[first] == sum;
}

// A test builds an image with make(), runs the tool on it with tool(), then compares image() with
// built_, the bytes from before the run. make() has to come first because it writes the file that
// the other two use. GoogleTest constructs a new fixture for each test, but a test that loops
// keeps the same dir_ for all its rounds.
class Release : public ::testing::Test {
 protected:
  std::vector<uint8_t> make(ImageBuilder& b) {
    built_ = b.build();
    dir_.write(IMAGE, built_);
    return built_;
  }
  ToolRun tool(const std::vector<std::string>& options, const std::string& typed) {
    std::vector<std::string> args{IMAGE};
    args.insert(args.end(), options.begin(), options.end());
    return runTool(TORVA_BINARY, dir_, args, typed);
  }
  std::vector<uint8_t> image() { return dir_.read(IMAGE); }

  ScratchDir dir_;
  std::vector<uint8_t> built_;
};

const std::vector<uint8_t> ROM_1 = optionRom(2, 0x1002, 0x0001);
const std::vector<uint8_t> ROM_2 = optionRom(3, 0x10DE, 0x0002);

// Slot 2 is empty, so the answer 3 picks the second line of the list: the answer is a slot label,
// not a position.
TEST_F(Release, VgaAnswerThreeReleasesTheThirdSlot) {
  ImageBuilder b;
  b.component(0x4000, "logo.bmp", sampleData(900))
      .component(0x4080, "ati.rom", ROM_1)
      .component(0x4082, "nv.rom", ROM_2)
      .component(0x4001, "cpu.bin", sampleData(300, 5));
  make(b);
  ToolRun run = tool({"/vga", "release"}, "3\n");
  EXPECT_EQ(run.status, 0) << run.err;
  // The typed 3 isn't in the expected text because input from a pipe isn't echoed, so the result
  // follows the prompt on the same line.
  EXPECT_EQ(afterBanner(run),
            "VGA ROM - - - [1] : ati.rom\n"
            "VGA ROM - - - [3] : nv.rom\n"
            "Enter a choice:[VGA-3] ROM is release\n");
  std::vector<uint8_t> after = image();
  // cpu.bin came after the released ROM. It shows up here only if it moved down to close the gap,
  // since chainTypes() stops at the first position without a header.
  EXPECT_EQ(chainTypes(after, b.chainStart()), (std::vector<uint16_t>{0x4000, 0x4080, 0x4001}));
  EXPECT_TRUE(checksumHolds(after, b));
}

TEST_F(Release, SinglePciSlotNeedsNoQuestion) {
  ImageBuilder b;
  b.component(0x4087, "lan.rom", ROM_1);
  make(b);
  // With one filled slot there is no "Enter a choice:", but extract still asks for a file name.
  // The bare line end accepts the name offered in brackets.
  ToolRun run = tool({"/pci", "extract"}, "\n");
  EXPECT_EQ(afterBanner(run),
            "PCI driver - - - [B] : lan.rom\n"
            "Enter an extract file Name :(lan.rom) [PCI-B] ROM is extracted to lan.rom\n");
  EXPECT_EQ(dir_.read("lan.rom"), ROM_1);
  EXPECT_EQ(image(), built_);

  // Release of a single slot asks nothing, so no input is given.
  run = tool({"/pci", "release"}, "");
  EXPECT_EQ(afterBanner(run), "PCI driver - - - [B] : lan.rom\n[PCI-B] ROM is release\n");
  EXPECT_TRUE(chainTypes(image(), b.chainStart()).empty());
}

// Choices typed at "Enter a choice:", and the options that follow it.
TEST_F(Release, ChoiceAnswers) {
  struct Case {
    std::vector<uint16_t> slots;
    std::vector<std::string> options;
    std::string typed;
    std::string expected;
    std::vector<uint16_t> left;  // the chain after the run (a logo, 0x4000, sits at its end)
  };
  // The expected text is compared whole, so it also proves which questions were not asked. Labels
  // don't follow the place in the list: 0x40A1 is listed first under ISA but carries the label B.
  const Case cases[] = {
      // A small letter to the PCI question, through /ncr, which works as /pci.
      {{0x4086, 0x4087},
       {"/ncr", "release"},
       "b",
       "PCI driver - - - [A] : one.rom\nPCI driver - - - [B] : two.rom\n"
       "Enter a choice:[PCI-B] ROM is release\n",
       {0x4086, 0x4000}},
      {{0x40A1, 0x40A5},
       {"/isa", "release"},
       "2\n",
       "ISA ROM - - - [B] : one.rom\nISA ROM - - - [2] : two.rom\n"
       "Enter a choice:[ISA-2] ROM is release\n",
       {0x40A1, 0x4000}},
      // A slot that holds nothing: nothing happens, and the next option still runs.
      {{0x4086, 0x4087},
       {"/pci", "release", "/logo", "release"},
       "Z\n",
       "PCI driver - - - [A] : one.rom\nPCI driver - - - [B] : two.rom\n"
       "Enter a choice:[Logo] ROM is release",
       {0x4086, 0x4087}},
      // No slot at all: the options after it are not processed.
      {{0x4080, 0x4081},
       {"/vga", "release", "/logo", "release"},
       "7\n",
       "VGA ROM - - - [1] : one.rom\nVGA ROM - - - [2] : two.rom\nEnter a choice:",
       {0x4080, 0x4081, 0x4000}},
      // The second question reads the line end left over from the first answer.
      {{0x4080, 0x4081, 0x4086, 0x4087},
       {"/vga", "release", "/pci", "release", "/logo", "release"},
       "1\n",
       "VGA ROM - - - [1] : one.rom\nVGA ROM - - - [2] : two.rom\n"
       "Enter a choice:[VGA-1] ROM is release\n"
       "PCI driver - - - [A] : one.rom\nPCI driver - - - [B] : two.rom\nEnter a choice:",
       {0x4081, 0x4086, 0x4087, 0x4000}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed + " to " + c.options[0]);
    ImageBuilder b;
    for (size_t i = 0; i < c.slots.size(); ++i) {
      b.component(c.slots[i], i % 2 == 0 ? "one.rom" : "two.rom", i % 2 == 0 ? ROM_1 : ROM_2);
    }
    // The logo also acts as a marker: if 0x4000 is still in the chain after the run, the /logo
    // release at the end of the options did not take place.
    b.component(0x4000, "logo.bmp", sampleData(600));
    make(b);
    ToolRun run = tool(c.options, c.typed);
    // The status is 0 in every case here, even where the answer fits no slot and later options are
    // dropped.
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(afterBanner(run), c.expected);
    std::vector<uint8_t> after = image();
    EXPECT_EQ(chainTypes(after, b.chainStart()), c.left);
    EXPECT_TRUE(checksumHolds(after, b));
  }
}

TEST_F(Release, LogoExtractWithOnlyALineEndUsesTheStoredName) {
  const std::vector<uint8_t> logo = sampleData(5000, 9);
  ImageBuilder b;
  b.component(0x4000, "art.bmp", logo, Method::Compressed);
  make(b);
  ToolRun run = tool({"/logo", "extract"}, "\n");
  EXPECT_EQ(run.status, 0) << run.err;
  // rfind with position 0 can match only at the start, so this tests for a prefix and leaves open
  // what the run prints after it.
  EXPECT_EQ(afterBanner(run).rfind(
                "Enter an extract file Name :(art.bmp) [Logo] ROM is extracted to art.bmp", 0),
            0u);
  // The component is stored compressed, so equal bytes show that extract unpacked it.
  EXPECT_EQ(dir_.read("art.bmp"), logo);
  // The full listing also proves that no working file stays behind.
  EXPECT_EQ(dir_.entries(), (std::vector<std::string>{"art.bmp", IMAGE}));
  EXPECT_EQ(image(), built_);
}

TEST_F(Release, LogoReleaseWithoutALogoDoesNothing) {
  ImageBuilder b;
  b.component(0x4080, "vga.rom", ROM_1);
  make(b);
  ToolRun run = tool({"/logo", "release"}, "");
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(afterBanner(run), "");
  EXPECT_EQ(image(), built_);
}

TEST_F(Release, ReleasingTheFirstOfThreeMovesTheOthersDown) {
  ImageBuilder b;
  b.component(0x4000, "logo.bmp", sampleData(4000), Method::Compressed)
      .component(0x4001, "cpu.bin", sampleData(2048, 3))
      .component(0x4003, "acpi.aml", sampleData(1500, 4), Method::Compressed);
  make(b);
  ToolRun run = tool({"/logo", "release"}, "");
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(afterBanner(run).rfind("[Logo] ROM is release", 0), 0u);
  std::vector<uint8_t> after = image();
  const uint32_t start = b.placed(0).offset;
  const uint32_t shift = b.placed(0).length;
  const uint32_t end = b.chainEnd();
  // The bytes behind the released member must land at its old start. With start 1000, shift 300
  // and end 2000, old bytes 1300 to 1999 are expected at 1000 to 1699.
  EXPECT_TRUE(std::equal(after.begin() + start, after.begin() + end - shift,
                         built_.begin() + start + shift));
  // What the move frees, and the rest of the area up to its limit, must read as 0xFF, or old
  // member bytes would remain behind the chain.
  EXPECT_TRUE(std::all_of(after.begin() + end - shift, after.begin() + b.areaLimit(),
                          [](uint8_t byte) { return byte == 0xFF; }));
  EXPECT_TRUE(checksumHolds(after, b));
  EXPECT_NE(after, built_);
}

// The -lh5- data of the first member of an archive made by jlha, with its sizes and CRC.
struct PeerStream {
  std::vector<uint8_t> packed;
  uint32_t originalSize;
  uint16_t crc;
};

// Packs data with jlha and cuts the raw stream out of the archive. It returns nothing if the
// program fails, the archive is missing or too short, or the member uses another method than
// -lh5-.
std::optional<PeerStream> jlhaStream(const ScratchDir& dir, const std::vector<uint8_t>& data) {
  dir.write("peer.dat", data);
  // Level-0 headers: the data follows the header directly.
  ToolRun made = runShell(dir, "jlha a0 peer.lzh peer.dat");
  if (made.status != 0 || !dir.exists("peer.lzh")) return std::nullopt;
  std::vector<uint8_t> archive = dir.read("peer.lzh");
  if (archive.size() < 24 || std::memcmp(&archive[2], "-lh5-", 5) != 0) return std::nullopt;
  // The header takes H + 2 bytes and the CRC is its last two. With H = 30 the CRC is at 30 and 31
  // and the data starts at 32.
  uint32_t h = archive[0];
  uint32_t packedSize = dwordAt(archive, 7);
  // Checked before the slice below, as iterators beyond the end of the archive would be undefined
  // behaviour.
  if (archive.size() < h + 2 + packedSize) return std::nullopt;
  PeerStream stream;
  stream.packed.assign(archive.begin() + h + 2, archive.begin() + h + 2 + packedSize);
  stream.originalSize = dwordAt(archive, 11);
  stream.crc = wordAt(archive, h);  // the CRC field at member offset H
  return stream;
}

// The same data goes in by four routes: the image builder, a ready-made member, that member's
// stream under another method name, and a stream from jlha. Each must come out equal to the input.
TEST_F(Release, ExtractedBytesEqualTheOriginalForEveryMethodAndWriter) {
  TORVA_REQUIRE_MATERIAL(haveProgram("jlha"), "jlha");
  const std::vector<uint8_t> data = sampleData(30000, 11);
  ScratchDir peerDir;
  std::optional<PeerStream> peer = jlhaStream(peerDir, data);
  ASSERT_TRUE(peer) << "jlha made no -lh5- member";
  ASSERT_EQ(peer->originalSize, data.size());

  // The writer's stream, once under "-lh5-" and once under "-lh4-".
  std::vector<uint8_t> own = compressedMember(0x4002, "epa.bmp", data);
  // Removes the H + 2 header bytes in front and the single byte after the data, which leaves the
  // bare stream. Size and CRC describe the unpacked data, so they stay valid when the stream gets
  // a new header.
  std::vector<uint8_t> ownPacked(own.begin() + own[0] + 2, own.end() - 1);

  ImageBuilder b;
  b.component(0x4000, "logo.bmp", data)
      .rawComponent(own)
      .rawComponent(memberBytes("-lh4-", 0x4012, 0, "oem0.bin", ownPacked,
                                static_cast<uint32_t>(data.size()), crc16(data)))
      .rawComponent(
          memberBytes("-lh5-", 0x4013, 0, "oem1.bin", peer->packed, peer->originalSize, peer->crc));
  make(b);
  // One line end for each of the four file name questions, each accepting the stored name.
  ToolRun run = tool(
      {"/logo", "extract", "/epa", "extract", "/oem0", "extract", "/oem1", "extract"}, "\n\n\n\n");
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.err, "");
  for (const char* name : {"logo.bmp", "epa.bmp", "oem0.bin", "oem1.bin"}) {
    EXPECT_EQ(dir_.read(name), data) << name;
  }
  EXPECT_FALSE(dir_.exists("FILE_BUF.BIN"));
  EXPECT_FALSE(dir_.exists("original.tmp"));
  EXPECT_EQ(image(), built_);
}

// The defaults stand for a missing file, so two states of a path that never existed compare equal.
struct FileState {
  bool exists = false;
  int64_t modified = 0;
  int64_t size = 0;
};

FileState stateOf(const std::string& path) {
  struct stat info {};
  // lstat looks at a link itself and not at its target, so a link put at the path would show as
  // well.
  if (::lstat(path.c_str(), &info) != 0) return {};
  // Nanoseconds are included so that a rewrite within the same second still changes the value: 1 s
  // and 5 ns give 1000000005.
  return {true, static_cast<int64_t>(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec,
          static_cast<int64_t>(info.st_size)};
}

TEST_F(Release, CraftedStoredNamesWriteOnlyInTheCurrentDirectory) {
  const std::string parent = dir_.path().substr(0, dir_.path().rfind('/'));
  for (const std::string stored : {"../x", "/tmp/x"}) {
    SCOPED_TRACE(stored);
    const std::string outside = stored == "../x" ? parent + "/x" : "/tmp/x";
    // The outside path may already exist on the machine, so the test compares its state before and
    // after the run instead of expecting it to be absent.
    const FileState before = stateOf(outside);
    ImageBuilder b;
    b.component(0x4000, stored, bytesOf("crafted"));
    make(b);
    ToolRun run = tool({"/logo", "extract"}, "\n");
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_NE(joined(afterBanner(run)).find("Name :(x) [Logo] ROM is extracted to x"),
              std::string::npos)
        << run.out;
    EXPECT_EQ(dir_.read("x"), bytesOf("crafted"));
    const FileState after = stateOf(outside);
    EXPECT_EQ(after.exists, before.exists);
    EXPECT_EQ(after.modified, before.modified);
    EXPECT_EQ(after.size, before.size);
    // dir_ lasts through both rounds, so the second starts with the first round's x present, and
    // the listing must still be these two names.
    EXPECT_EQ(dir_.entries(), (std::vector<std::string>{IMAGE, "x"}));
  }
}

// Typing the image's own name as the target gets a message and leaves the image as it was, yet the
// run still ends with status 0.
TEST_F(Release, AnswerNamingTheImageIsRefused) {
  ImageBuilder b;
  b.component(0x4000, "logo.bmp", bytesOf("picture"));
  make(b);
  ToolRun run = tool({"/logo", "extract"}, std::string(IMAGE) + "\n");
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_NE(joined(run.out).find("Can't extract to bios.bin: that is the BIOS image"),
            std::string::npos)
      << run.out;
  EXPECT_EQ(image(), built_);
  EXPECT_EQ(dir_.entries(), (std::vector<std::string>{IMAGE}));
}

TEST_F(Release, FatalErrorDuringExtractLeavesImageAndDirectoryAsTheyWere) {
  ImageBuilder b;
  std::vector<uint8_t> broken = storedMember(0x4002, "epa.bmp", bytesOf("picture"));
  // Flipping one bit changes the stored sum but none of the bytes it covers, so the two are
  // certain to disagree.
  broken[1] ^= 0x01;  // header checksum
  b.component(0x4000, "logo.bmp", sampleData(700)).rawComponent(broken);
  make(b);
  // The release before the failing extract is not kept either.
  ToolRun run = tool({"/logo", "release", "/epa", "extract"}, "\n");
  EXPECT_EQ(run.status, 1);
  // This message is looked for on standard output, not on standard error.
  EXPECT_NE(run.out.find("Header sum error\n"), std::string::npos) << run.out;
  EXPECT_EQ(image(), built_);
  EXPECT_EQ(dir_.entries(), (std::vector<std::string>{IMAGE}));
}

}  // namespace
}  // namespace torva::testing
