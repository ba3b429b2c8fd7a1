// Adding components as a user runs it: the placement in the chain, the slot an option ROM gets,
// the refusals and their warnings, the stored /ros header and the boot-block VGA room.
#include <gtest/gtest.h>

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

// Runs the tool on images built in a scratch directory and parses the resulting bytes
// independently of the tool, to check where a component went and what else changed. The fixture's
// make() comes first: it writes the built image, keeps its bytes as the reference for refusals and
// checksums, and keeps the builder for the expected offsets. A test then writes an operand file,
// runs the tool and hands the expected offset, type code and name to expectAdded(), which walks
// the chain with chainOf(). Refused adds are checked by comparing the whole image with the
// reference bytes.
const char* const IMAGE = "bios.bin";

// Little-endian: B8 0B 00 00 gives 0x0BB8, or 3000. Each byte is widened to unsigned before its
// shift, since a byte of 0x80 or more shifted by 24 as an int would run into the sign bit.
uint32_t dwordAt(const std::vector<uint8_t>& bytes, uint64_t at) {
  return static_cast<uint32_t>(bytes[at]) | static_cast<uint32_t>(bytes[at + 1]) << 8 |
         static_cast<uint32_t>(bytes[at + 2]) << 16 | static_cast<uint32_t>(bytes[at + 3]) << 24;
}

uint16_t wordAt(const std::vector<uint8_t>& bytes, uint64_t at) {
  return static_cast<uint16_t>(bytes[at] | bytes[at + 1] << 8);
}

// The range is not checked, so at + n must not exceed b.size().
std::vector<uint8_t> slice(const std::vector<uint8_t>& b, uint64_t at, uint64_t n) {
  return {b.begin() + static_cast<std::ptrdiff_t>(at),
          b.begin() + static_cast<std::ptrdiff_t>(at + n)};
}

struct Member {
  uint32_t offset;
  uint16_t typeCode;
  std::string name;
  uint64_t end;  // first byte after the member's data (its end byte, when it has one)
};

// The chain from chainStart up to the first position that holds no component header.
std::vector<Member> chainOf(const std::vector<uint8_t>& image, uint32_t chainStart) {
  std::vector<Member> members;
  uint64_t at = chainStart;
  // The 64-byte margin keeps the reads of the fixed header fields inside the image. Erased space
  // ends the walk because it lacks the "-lh" text, and a packed size of 0xFFFFFFFF ends it too.
  while (at + 64 <= image.size() && std::memcmp(&image[at + 2], "-lh", 3) == 0 &&
         dwordAt(image, at + 7) != 0xFFFFFFFF) {
    // The size byte counts neither itself nor the sum byte after it, so the data starts at at + h
    // + 2.
    const uint8_t h = image[at];
    const bool stored = std::memcmp(&image[at + 2], "-lh0-", 5) == 0;
    // The stored name, up to a 0 that ends it early (a /ros name field is padded).
    std::string name(reinterpret_cast<const char*>(&image[at + 22]), image[at + 21]);
    // find() gives npos when there is no 0, and min() then keeps the full length.
    name.resize(std::min(name.size(), name.find('\0')));
    // A stored member's data is measured by the original size at +11, because a /ros header puts a
    // larger number in the packed size at +7. For a compressed member the packed size is the
    // length of the data.
    const uint64_t end = at + h + 2 + (stored ? dwordAt(image, at + 11) : dwordAt(image, at + 7));
    members.push_back({static_cast<uint32_t>(at), wordAt(image, at + 17), name, end});
    // The step is the header (h + 2), the packed size and one end byte. The byte is counted for
    // stored members too, although the tool leaves it 0xFF there. In 64 bits a huge packed size
    // moves past the image and ends the loop instead of wrapping round.
    at += uint64_t{h} + dwordAt(image, at + 7) + 3;
  }
  return members;
}

std::vector<uint16_t> typesOf(const std::vector<Member>& members) {
  std::vector<uint16_t> types;
  for (const Member& m : members) types.push_back(m.typeCode);
  return types;
}

// Sums the b[at] header bytes that follow the size and sum bytes, modulo 256. The type code lies
// within them, so changing it changes the sum.
uint8_t headerSumOf(const std::vector<uint8_t>& b, uint64_t at) {
  uint8_t sum = 0;
  for (size_t i = 0; i < b[at]; ++i) sum = static_cast<uint8_t>(sum + b[at + 2 + i]);
  return sum;
}

// A distinct option ROM per index.
std::vector<uint8_t> vgaRom(uint16_t index, uint8_t blocks = 2) {
  // The index goes into the first identity number, so vgaRom(7) and vgaRom(7, 4) are the same card
  // in different sizes, while vgaRom(1) is another card.
  return optionRom(blocks, static_cast<uint16_t>(0x1000 + index), 0x0200);
}

// An ISA ROM (byte sum 0), told apart from others by its contents.
std::vector<uint8_t> isaRom(uint8_t seed) {
  std::vector<uint8_t> rom = optionRom(2, 0, 0);
  // Adding the seed to one byte and taking it from the next leaves the byte sum at 0 modulo 256,
  // so ROMs with different seeds differ in contents but keep a valid sum.
  rom[0x70] = static_cast<uint8_t>(rom[0x70] + seed);
  rom[0x71] = static_cast<uint8_t>(rom[0x71] - seed);
  return rom;
}

// Whether the listing has a row of the kind shown with the stored name at its end.
bool listsRow(const std::string& listing, const std::string& kindName, const std::string& name) {
  size_t start = 0;
  while (start < listing.size()) {
    size_t end = listing.find('\n', start);
    // A last line without a newline still counts as a row.
    if (end == std::string::npos) end = listing.size();
    const std::string line = listing.substr(start, end - start);
    // The size test comes before the subtraction, which would wrap for a line shorter than the
    // name.
    if (line.find(kindName) != std::string::npos && line.size() >= name.size() &&
        line.compare(line.size() - name.size(), name.size(), name) == 0) {
      return true;
    }
    start = end + 1;
  }
  return false;
}

class Adding : public ::testing::Test {
 protected:
  // Keeps a pointer to b, not a copy, so the builder must outlive the later checks. Tests that
  // loop over cases call this again for each case, which replaces the image and the reference
  // bytes.
  void make(ImageBuilder& b) {
    built_ = b.build();
    builder_ = &b;
    dir_.write(IMAGE, built_);
  }
  // The image name goes first, so a test that needs /err in front calls runTool directly.
  ToolRun tool(const std::vector<std::string>& options) {
    std::vector<std::string> args{IMAGE};
    args.insert(args.end(), options.begin(), options.end());
    return runTool(TORVA_BINARY, dir_, args);
  }
  std::vector<uint8_t> image() { return dir_.read(IMAGE); }

  // After a successful add: the new member is the last of the chain, at `at`, with the type code
  // and stored name given; 0xFF follows it up to areaLimit; the checksum bytes are right; and /D
  // lists it with `kindName`.
  Member expectAdded(uint32_t at, uint16_t typeCode, const std::string& name,
                     const std::string& kindName) {
    const std::vector<uint8_t> after = image();
    const std::vector<Member> chain = chainOf(after, builder_->chainStart());
    EXPECT_FALSE(chain.empty());
    // An EXPECT failure does not stop the function, and back() on an empty chain would be
    // undefined.
    if (chain.empty()) return {};
    const Member added = chain.back();
    EXPECT_EQ(added.offset, at);
    EXPECT_EQ(added.typeCode, typeCode);
    EXPECT_EQ(added.name, name);
    EXPECT_EQ(after[added.offset + 1], headerSumOf(after, added.offset));
    // A compressed member has its end byte at added.end, so the erased space begins one byte
    // later. A stored member is written without that byte, so its erased space begins at added.end
    // itself.
    for (uint64_t i = added.end + (std::memcmp(&after[at + 2], "-lh0-", 5) == 0 ? 0 : 1);
         i < builder_->areaLimit(); ++i) {
      if (after[i] != 0xFF) {
        ADD_FAILURE() << "not erased at 0x" << std::hex << i;
        // One report is enough; without the break a wrong fill could report thousands of bytes.
        break;
      }
    }
    expectChecksum(after);
    const ToolRun listing = tool({"/D"});
    EXPECT_EQ(listing.status, 0);
    EXPECT_TRUE(listsRow(listing.out, kindName, name)) << listing.out;
    EXPECT_EQ(image(), after);  // the listing changes nothing
    return added;
  }

  // The first checksum byte is the sum of the area before it; the second kept its distance.
  void expectChecksum(const std::vector<uint8_t>& after) {
    // The two checksum bytes are the last two of a 4 KB page, at 0xFFE and 0xFFF. The image must
    // have a checksum page, since the optional is dereferenced unchecked.
    const uint32_t first = *builder_->checksumPage() + 0xFFE;
    uint8_t sum = 0;
    for (uint32_t i = builder_->areaStart(); i < first; ++i)
      sum = static_cast<uint8_t>(sum + after[i]);
    EXPECT_EQ(after[first], sum);
    // The difference is taken modulo 256. If the pair was 10 30 and the new sum is 25 (all hex),
    // the second byte must become 45.
    EXPECT_EQ(static_cast<uint8_t>(after[first + 1] - after[first]),
              static_cast<uint8_t>(built_[first + 1] - built_[first]));
  }

  ScratchDir dir_;
  ImageBuilder* builder_ = nullptr;
  std::vector<uint8_t> built_;
};

TEST_F(Adding, SecondLogoReplacesTheFirstAndGoesToTheEnd) {
  ImageBuilder b;
  b.component(0x4000, "old.bmp", sampleData(2000))
      .component(0x4003, "acpi.aml", sampleData(700, 2));
  make(b);
  dir_.write("new.bmp", storedMember(0x4000, "new.bmp", sampleData(1500, 3)));
  ToolRun run = tool({"/logo", "new.bmp"});
  EXPECT_EQ(run.status, 0) << run.out << run.err;
  EXPECT_NE(run.out.find("Combine new.bmp file to bios.bin...\n"), std::string::npos) << run.out;
  EXPECT_EQ(typesOf(chainOf(image(), b.chainStart())), (std::vector<uint16_t>{0x4003, 0x4000}));
  // With the old logo gone, the ACPI table moves down to the chain start, and the new logo follows
  // it directly.
  expectAdded(b.chainStart() + b.placed(1).length, 0x4000, "new.bmp", "LOGO BitMap");
}

struct SlotCase {
  std::vector<uint16_t> others;  // VGA ROMs of other cards, in chain order
  uint16_t expected;
  std::string kindName;
};

TEST_F(Adding, VgaRomTakesTheFirstFreeSlotAboveTheOthers) {
  // The first case has no gap, so the next code is used; the second has a gap at 0x4081, which is
  // filled. The number shown is the code less 0x4080, plus 1: 0x4082 is VGA ROM[3].
  const SlotCase cases[] = {{{0x4080, 0x4081}, 0x4082, "VGA ROM[3]"},
                            {{0x4080, 0x4082}, 0x4081, "VGA ROM[2]"}};
  for (const SlotCase& c : cases) {
    SCOPED_TRACE(c.kindName);
    ImageBuilder b;
    uint16_t index = 1;
    for (uint16_t code : c.others) b.component(code, "old.rom", vgaRom(index++));
    make(b);
    // Index 0 is used by none of the others, so this ROM replaces nothing.
    dir_.write("new.rom", vgaRom(0, 3));
    ToolRun run = tool({"/vga", "new.rom"});
    EXPECT_EQ(run.status, 0) << run.out << run.err;
    Member added = expectAdded(b.chainEnd(), c.expected, "new.rom", c.kindName);

    // The member is the one the writer made, with only its type code and header sum changed,
    // and it still passes a CRC-checking peer.
    const std::vector<uint8_t> archive = dir_.read("bios.rom");
    std::vector<uint8_t> member = slice(image(), added.offset, archive.size());
    // Together with the next check this leaves out bytes 0 and 1 (header size and sum) and 17 and
    // 18 (type code). The rest, from the method and sizes to the data, must match the archive the
    // tool left in bios.rom.
    EXPECT_EQ(slice(member, 19, member.size() - 19), slice(archive, 19, archive.size() - 19));
    EXPECT_EQ(slice(member, 2, 15), slice(archive, 2, 15));
    // Where test material is required, a missing lhasa is a failure; elsewhere just the peer check
    // is left out and the rest of the test still counts.
    if (materialRequired()) {
      EXPECT_TRUE(haveProgram("lhasa")) << "lhasa is missing";
    }
    if (haveProgram("lhasa")) {
      dir_.write("cut.lzh", member);
      ToolRun peer = runShell(dir_, "lhasa t cut.lzh");
      EXPECT_EQ(peer.status, 0) << peer.out << peer.err;
    }
  }
}

TEST_F(Adding, VgaRomOfTheSameCardIsReplaced) {
  ImageBuilder b;
  b.component(0x4080, "other.rom", vgaRom(1))
      .component(0x4083, "card.rom", vgaRom(7))
      .component(0x4000, "logo.bmp", sampleData(400));
  make(b);
  dir_.write("card2.rom", vgaRom(7, 4));  // a newer ROM for the same vendor and device
  ToolRun run = tool({"/vga", "card2.rom"});
  EXPECT_EQ(run.status, 0) << run.out << run.err;
  // The old slot 0x4083 is not reused: once its ROM is removed, 0x4081 is the first free code
  // above 0x4080.
  EXPECT_EQ(typesOf(chainOf(image(), b.chainStart())),
            (std::vector<uint16_t>{0x4080, 0x4000, 0x4081}));
  expectAdded(b.chainEnd() - b.placed(1).length, 0x4081, "card2.rom", "VGA ROM[2]");
}

TEST_F(Adding, VgaRomReplacesPciDriverOfTheSameIdentity) {
  ImageBuilder b;
  // The driver has a PCI driver's type code, 0x4086, but the same identity as the new VGA ROM.
  // Matching goes by the identity in the ROM, not by the kind of component.
  b.component(0x4086, "lan.rom", vgaRom(5)).component(0x4003, "acpi.aml", sampleData(300));
  make(b);
  dir_.write("vga.rom", vgaRom(5));
  ToolRun run = tool({"/vga", "vga.rom"});
  EXPECT_EQ(run.status, 0) << run.out << run.err;
  EXPECT_EQ(typesOf(chainOf(image(), b.chainStart())), (std::vector<uint16_t>{0x4003, 0x4080}));
  expectAdded(b.chainStart() + b.placed(1).length, 0x4080, "vga.rom", "VGA ROM[1]");
}

TEST_F(Adding, IsaRomWithAndWithoutSegment) {
  struct Case {
    std::vector<std::string> options;
    uint16_t typeCode;
    uint16_t loadOffset;
    std::string kindName;
  };
  // A segment selects the lettered slots from 0x40A0 and is stored in the header's load offset
  // field at +15. Without one the ROM gets a numbered slot from 0x40A4 and a load offset of 0.
  const Case cases[] = {{{"/isa", "isa.rom", "C800:0"}, 0x40A0, 0xC800, "ISA ROM[A]"},
                        {{"/isa", "isa.rom"}, 0x40A4, 0, "ISA ROM[1]"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kindName);
    ImageBuilder b;
    b.component(0x4000, "logo.bmp", sampleData(400));
    make(b);
    dir_.write("isa.rom", isaRom(1));
    ToolRun run = tool(c.options);
    EXPECT_EQ(run.status, 0) << run.out << run.err;
    Member added = expectAdded(b.chainEnd(), c.typeCode, "isa.rom", c.kindName);
    EXPECT_EQ(wordAt(image(), added.offset + 15), c.loadOffset);
  }
}

struct RefusalCase {
  std::string what;
  std::vector<uint16_t> others;
  bool isa;
  std::vector<std::string> options;
  std::string warning;
};

TEST_F(Adding, RefusedAddsWarnAndWriteNothing) {
  const RefusalCase cases[] = {
      {"seventh VGA ROM",
       {0x4080, 0x4081, 0x4082, 0x4083, 0x4084, 0x4085},
       false,
       {"/vga", "new.rom"},
       "WARNING : VGA ROM Max 6 slots.\n"},
      {"ninth ISA ROM",
       {0x40A0, 0x40A1, 0x40A2, 0x40A3, 0x40A4, 0x40A5, 0x40A6, 0x40A7},
       true,
       {"/isa", "new.rom", "D000:0"},
       "WARNING : ISA ROM Max 8 slots.\n"},
      {"identical ISA ROM",
       {0x40A4},
       true,
       {"/isa", "new.rom"},
       "CAUTION : This [new.rom] ISA ROM Exist\n"},
  };
  for (const RefusalCase& c : cases) {
    SCOPED_TRACE(c.what);
    ImageBuilder b;
    uint8_t seed = 1;
    for (uint16_t code : c.others) {
      b.component(code, "old.rom", c.isa ? isaRom(seed) : vgaRom(seed));
      // A new seed per member keeps the existing ROMs distinct from one another.
      ++seed;
    }
    make(b);
    // The identical ISA ROM is the one already in the chain (seed 1); the others are new.
    const bool identical = c.others.size() == 1;
    // A single existing member is what marks the identical case, so a further case with one entry
    // in others would also get the seed 1 ROM. The other cases use 0, which no existing member
    // has.
    dir_.write("new.rom", c.isa ? isaRom(identical ? 1 : 0) : vgaRom(0));
    ToolRun run = tool(c.options);
    // Without /err a refused add still exits with 0, so the warning and the unchanged image are
    // what show the refusal.
    EXPECT_EQ(run.status, 0);
    EXPECT_NE(run.out.find(c.warning), std::string::npos) << run.out;
    EXPECT_EQ(image(), built_);
  }
}

TEST_F(Adding, ErrorReportNamesTheFailedOption) {
  struct Case {
    std::string what;
    bool fullChain;  // the chain ends in bytes that are no header: no free space
    std::vector<std::string> options;
    std::string report;
  };
  // The report names the group of the option rather than the option as typed: /ncr is reported as
  // PCI.
  const Case cases[] = {
      {"refused VGA ROM", false, {"/vga", "new.rom"}, "!!! Combine VGA have some error.\n"},
      {"/ncr without room", true, {"/ncr", "new.rom"}, "!!! Combine PCI have some error.\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ImageBuilder b;
    if (c.fullChain) {
      b.component(0x4000, "logo.bmp", sampleData(400)).rawComponent(std::vector<uint8_t>(64, 0));
    } else {
      // Fills all six VGA slots, 0x4080 to 0x4085, with cards 1 to 6. The new ROM is card 0, so it
      // cannot take over a slot from the same card.
      for (uint16_t i = 0; i < 6; ++i)
        b.component(static_cast<uint16_t>(0x4080 + i), "o", vgaRom(i + 1));
    }
    make(b);
    dir_.write("new.rom", vgaRom(0));
    // With /err first the image is named by the _last entry of the environment.
    std::vector<std::string> args{"/err"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    ToolRun run = runTool(TORVA_BINARY, dir_, args, "", {"_last=bios"});
    // Unlike the run without /err, a refusal here gives status 1.
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.out.find(c.report), std::string::npos) << run.out;
    if (c.fullChain) {
      EXPECT_NE(run.out.find("bios.bin have not enough space for adding ROM. (Over 0000h bytes)\n"),
                std::string::npos)
          << run.out;
    }
    EXPECT_EQ(image(), built_);
  }
}

// A chain filled so that the free space begins where a member of `length` bytes ends
// `beyondLimit` bytes past areaLimit.
void fillUpTo(ImageBuilder& b, uint32_t length, int beyondLimit) {
  // Built just to learn the chain start and area limit of a default image, so b has to be a
  // default ImageBuilder as well.
  ImageBuilder probe;
  probe.build();
  // A member of this length placed at freeAt ends at areaLimit + beyondLimit. The filler's data is
  // what remains between the chain start and freeAt after its own 34 bytes of overhead.
  const uint32_t freeAt = probe.areaLimit() + beyondLimit - length;
  const uint32_t overhead = 25 + 6 + 3;  // header of "filler", its length and sum, end byte
  b.component(0x4011, "filler", sampleData(freeAt - probe.chainStart() - overhead, 8));
}

TEST_F(Adding, ComponentMayEndUpTo3FhBytesBeyondTheAreaLimit) {
  const std::vector<uint8_t> member = compressedMember(0x4003, "acpi.aml", sampleData(6000, 5));
  // The two values sit on either side of the limit: 0x3F is the last overrun accepted and 0x40 the
  // first refused.
  for (int beyond : {0x3F, 0x40}) {
    SCOPED_TRACE(beyond);
    ImageBuilder b;
    fillUpTo(b, static_cast<uint32_t>(member.size()), beyond);
    make(b);
    // Confirms the arithmetic of fillUpTo() first; a filler of another length would move the test
    // off the boundary without notice.
    ASSERT_EQ(b.chainEnd() + member.size(), b.areaLimit() + beyond);
    dir_.write("acpi.aml", member);
    ToolRun run = tool({"/acpi", "acpi.aml"});
    EXPECT_EQ(run.status, 0);
    if (beyond == 0x3F) {
      expectAdded(b.chainEnd(), 0x4003, "acpi.aml", "ACPI table");
      // The member already carries the ACPI type code, so it is copied unchanged, end byte
      // included.
      EXPECT_EQ(slice(image(), b.chainEnd(), member.size()), member);
    } else {
      EXPECT_NE(run.out.find("bios.bin have not enough space for adding ROM. (Over 0000h bytes)\n"),
                std::string::npos)
          << run.out;
      EXPECT_EQ(image(), built_);
    }
  }
}

TEST_F(Adding, StoredMemberIsCopiedWithoutItsEndByte) {
  ImageBuilder b;
  b.component(0x4000, "logo.bmp", sampleData(400));
  make(b);
  const std::vector<uint8_t> member = storedMember(0x4003, "acpi.aml", sampleData(900, 6));
  dir_.write("acpi.aml", member);
  ToolRun run = tool({"/acpi", "acpi.aml"});
  EXPECT_EQ(run.status, 0) << run.out << run.err;
  Member added = expectAdded(b.chainEnd(), 0x4003, "acpi.aml", "ACPI table");
  const std::vector<uint8_t> after = image();
  // The file's last byte is its end byte, so the data ends one byte before the file's length, and
  // that position stays 0xFF.
  EXPECT_EQ(added.end, b.chainEnd() + member.size() - 1);
  EXPECT_EQ(slice(after, b.chainEnd(), member.size() - 1), slice(member, 0, member.size() - 1));
  EXPECT_EQ(after[added.end], 0xFF);
}

TEST_F(Adding, RosFileGetsAStoredHeaderWithAlignedData) {
  ImageBuilder filled;  // no system BIOS: the chain starts at 0
  // The filler's overhead is 25 + 6 + 3 = 34 bytes, so with the chain starting at 0 the free space
  // begins at 0x1234. That offset is not a multiple of 32, which makes the padding visible.
  filled.noSystemBios().component(0x4011, "filler", sampleData(0x1234 - 34, 8));
  make(filled);
  ASSERT_EQ(filled.chainEnd(), 0x1234u);
  const std::vector<uint8_t> rom = sampleData(3000, 7);
  dir_.write("ros.bin", rom);
  ToolRun run = tool({"/ros", "ros.bin"});
  EXPECT_EQ(run.status, 0) << run.out << run.err;
  EXPECT_NE(run.out.find("Combine ros.bin file to bios.bin...\n"), std::string::npos) << run.out;
  builder_ = &filled;
  expectAdded(0x1234, 0x4028, "ros.bin", "ROS ROM");
  const std::vector<uint8_t> after = image();
  // The size byte is 25 plus 7 for "ros.bin" plus 10 of padding. Unpadded, the data would start at
  // 0x1234 + 34 = 0x1256; ten more bytes bring it to 0x1260, a multiple of 32.
  EXPECT_EQ(after[0x1234], 42);
  // The packed size is more than the data: 3000 + 31 + the 10 bytes of padding = 3041. The true
  // length is in the next field, which is why chainOf() takes the end of stored data from there.
  EXPECT_EQ(dwordAt(after, 0x1234 + 7), 3000u + 32 - 1 + 10);
  EXPECT_EQ(dwordAt(after, 0x1234 + 11), 3000u);
  EXPECT_EQ(slice(after, 0x1260, rom.size()), rom);
}

struct RoomCase {
  const char* what;
  uint32_t marker;  // relative to topBase
  // The ROM's third byte, its length in 512-byte units. It may disagree with fileLength, as in the
  // short file case.
  uint8_t sizeByte;
  size_t fileLength;
  bool written;
};

TEST_F(Adding, BootBlockVgaRoom) {
  // The room runs from 16 bytes past the marker to 0x1E000, so a marker at 0x1C000 leaves 0x1FF0
  // bytes. Size 0x0F needs 0x1E00 and fits; 0x10 needs 0x2000 and does not. A marker at 0x1E000
  // leaves no room at all.
  const RoomCase cases[] = {{"size byte 0x0F", 0x1C000, 0x0F, 0x1E00, true},
                            {"size byte 0x10", 0x1C000, 0x10, 0x2000, false},
                            {"size byte 0", 0x1C000, 0x00, 0x200, true},
                            {"short ROM file", 0x1C000, 0x0F, 0x1000, true},
                            {"marker at 0x1E000", 0x1E000, 0x01, 0x200, false}};
  for (const RoomCase& c : cases) {
    SCOPED_TRACE(c.what);
    ImageBuilder b(0x60000);
    b.bootRecord(2, 0xF800, 0x000F, 0x0000)  // banked; the record above the room
        .bootBlockVga(c.marker, std::vector<uint8_t>(0x300, 0x11));
    make(b);
    std::vector<uint8_t> rom(c.fileLength);
    for (size_t i = 0; i < rom.size(); ++i) rom[i] = static_cast<uint8_t>(i * 13 + 1);
    rom[0] = 0x55;
    rom[1] = 0xAA;
    rom[2] = c.sizeByte;
    dir_.write("vga.rom", rom);
    ToolRun run = tool({"/btvga", "vga.rom"});
    // A ROM that does not fit also exits with 0; the message and the unchanged image tell the
    // cases apart.
    EXPECT_EQ(run.status, 0) << run.out << run.err;
    const std::vector<uint8_t> after = image();
    if (!c.written) {
      EXPECT_NE(run.out.find("bios.bin have not enough space for adding ROM.\n\n"),
                std::string::npos)
          << run.out;
      EXPECT_EQ(after, built_);
      continue;
    }
    EXPECT_NE(run.out.find("Adding vga.rom into BootBlock ..... Success\n"), std::string::npos)
        << run.out;
    const uint32_t slot = b.topBase() + c.marker + 16;
    const uint32_t romSize = c.sizeByte * 512u;
    // Checks the whole room, not just the ROM, so leftovers of the old 0x11 bytes are found. A
    // short file is followed by 0xFF from its end, and a size byte of 0 leaves the room entirely
    // 0xFF.
    for (uint32_t i = slot; i < b.topBase() + 0x1E000; ++i) {
      const size_t k = i - slot;
      const uint8_t want = k < romSize && k < rom.size() ? rom[k] : 0xFF;
      if (after[i] != want) {
        ADD_FAILURE() << "room byte 0x" << std::hex << k;
        break;
      }
    }
    // The range includes the 16 bytes at the marker, which must survive the write.
    EXPECT_EQ(slice(after, 0, slot), slice(built_, 0, slot));
    EXPECT_EQ(slice(after, b.topBase() + 0x1E000, 0x1FFE),
              slice(built_, b.topBase() + 0x1E000, 0x1FFE));  // up to the checksum bytes
    // With a size byte of 0 no ROM bytes were written, so the listing is not checked for one.
    if (c.sizeByte != 0) {
      const ToolRun listing = tool({"/D"});
      EXPECT_NE(listing.out.find("On Board VGA ROM In BootBlock"), std::string::npos);
    }
  }
}

}  // namespace
}  // namespace torva::testing
