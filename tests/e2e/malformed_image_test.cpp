// Malformed images: cut short in every region, odd sizes, hostile header fields, chains that run
// out of the file or the component area, boot-block records at the edges of their windows. Every
// command must end promptly with a clear message or its ordinary behaviour, never grow the file,
// never write past the end of the component area, and leave no temporary file behind.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "support/image_builder.h"
#include "support/tool_runner.h"

namespace torva::testing {
namespace {

using Bytes = std::vector<uint8_t>;

const char* const IMAGE = "bios.bin";
const char* const ROM = "new-vga.rom";

// A generous bound: every run here takes milliseconds; the watchdog only turns a hang into a
// failure instead of a stuck suite.
const char* const WATCHDOG_SECONDS = "10";
constexpr int KILLED_BY_WATCHDOG = 128 + 9;

void putDword(Bytes& bytes, uint32_t at, uint32_t value) {
  for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<uint8_t>(value >> (8 * i));
}

void putWord(Bytes& bytes, uint32_t at, uint16_t value) {
  bytes[at] = static_cast<uint8_t>(value);
  bytes[at + 1] = static_cast<uint8_t>(value >> 8);
}

// The usual 256 KB image: system BIOS, a logo and a VGA ROM in the chain, the boot-block record
// in window 2 naming checksum page and area limit 0x30000.
struct Layout {
  Bytes bytes;
  uint32_t chainStart = 0x10000;
  uint32_t logoAt = 0;
  uint32_t vgaAt = 0;
};

Layout usualLayout() {
  ImageBuilder b = usualImageBuilder();
  Layout layout{b.build(), b.chainStart(), b.placed(0).offset, b.placed(1).offset};
  return layout;
}

// The usual image without its record, and "*BBSS*" with as many record bytes as fit at `at`.
Bytes recordAt(uint32_t at, uint16_t checksumWord, uint16_t limitWord) {
  ImageBuilder b = usualImageBuilder();
  b.noBootRecord();
  Bytes bytes = b.build();
  Bytes record(0x30, 0);
  std::memcpy(record.data(), "*BBSS*", 6);
  putWord(record, 8, checksumWord);
  putWord(record, 12, limitWord);
  size_t fits = std::min<size_t>(record.size(), bytes.size() - at);
  std::copy(record.begin(), record.begin() + fits, bytes.begin() + at);
  return bytes;
}

// A system BIOS of 128 KB puts the chain above 0x20000; the file ends `keep` bytes into the
// chain's first member (the logo). The record is cut off with the rest.
Bytes cutChain(uint32_t keep) {
  ImageBuilder b(0x40000);
  b.systemBios(0x20000).component(0x4000, "logo.bmp", sampleData(3000), Method::Compressed);
  Bytes bytes = b.build();
  bytes.resize(b.placed(0).offset + keep);
  return bytes;
}

struct Case {
  const char* name;
  std::function<Bytes()> make;
  // Where the component area ends for this image: no byte from here on may change, except the
  // two checksum bytes at `checksumAt` when the image has them. nullopt: no byte may change.
  std::optional<uint32_t> areaLimit;
  std::optional<uint32_t> checksumAt;
  // Text the listing must print (the layout message, or a row that shows the chain was read).
  const char* listingSays;
};

const std::vector<Case>& cases() {
  static const std::vector<Case> all = {
      {"Only100KB",
       [] {
         Bytes b = usualLayout().bytes;
         b.resize(100 * 1024);
         return b;
       },
       std::nullopt, std::nullopt, "too small for a BIOS image"},
      {"Only127KB",
       [] {
         Bytes b = usualLayout().bytes;
         b.resize(127 * 1024);
         return b;
       },
       std::nullopt, std::nullopt, "too small for a BIOS image"},
      {"CutInsideTheSystemBios",
       [] {
         // 128 KB and a little: the system BIOS's data runs past the end of the file.
         ImageBuilder b(0x40000);
         b.systemBios(0x30000 - 0x40).noBootRecord();
         Bytes bytes = b.build();
         bytes.resize(0x20010);
         return bytes;
       },
       std::nullopt, std::nullopt, "System BIOS"},
      {"CutInsideAChainHeader", [] { return cutChain(10); }, std::nullopt, std::nullopt,
       "System BIOS"},
      {"CutInsideChainData", [] { return cutChain(0x40); }, std::nullopt, std::nullopt,
       "System BIOS"},
      {"CutInsideTheBootRecord",
       [] {
         Bytes b = usualLayout().bytes;
         b.resize(0x3E100 + 10);  // the signature and half of the checksum-page word
         return b;
       },
       // Window 2 starts at 0x2E10A; the area-limit word lies past the end and reads as 0.
       0x2E10A, 0x2E10A + 0xFFE, "System BIOS"},
      {"OneByteOver128KB",
       [] {
         ImageBuilder b(0x20000);
         b.systemBios(0x9000);
         Bytes bytes = b.build();
         bytes.push_back(0xFF);
         return bytes;
       },
       0x10001, 0x10001 + 0xFFE, "System BIOS"},
      {"SizeNoMultipleOf64KB",
       [] {
         Bytes b = usualLayout().bytes;
         b.insert(b.end(), 0x123, 0xFF);
         return b;
       },
       0x30123, 0x30123 + 0xFFE, "vga.rom"},
      {"OneByteShortOf256KB",
       [] {
         Bytes b = usualLayout().bytes;
         b.pop_back();
         return b;
       },
       0x2FFFF, 0x2FFFF + 0xFFE, "vga.rom"},
      {"SystemBiosPackedSizeNearlyAllOnes",
       [] {
         Bytes b = usualLayout().bytes;
         putDword(b, 7, 0xFFFFFFFE);
         return b;
       },
       0x30000, 0x30FFE, "System BIOS"},
      {"ChainPackedSizeNearlyAllOnes",
       [] {
         Layout l = usualLayout();
         putDword(l.bytes, l.logoAt + 7, 0xFFFFFFFE);
         return l.bytes;
       },
       0x30000, 0x30FFE, "System BIOS"},
      {"ChainHeaderLengthZero",
       [] {
         Layout l = usualLayout();
         l.bytes[l.logoAt] = 0;
         return l.bytes;
       },
       0x30000, 0x30FFE, "System BIOS"},
      {"ChainHeaderLength255",
       [] {
         Layout l = usualLayout();
         l.bytes[l.logoAt] = 255;
         return l.bytes;
       },
       0x30000, 0x30FFE, "System BIOS"},
      {"SystemBiosHeaderLength255",
       [] {
         Bytes b = usualLayout().bytes;
         b[0] = 255;
         return b;
       },
       0x30000, 0x30FFE, "System BIOS"},
      {"ChainRunsPastTheEndOfTheFile",
       [] {
         Layout l = usualLayout();
         putDword(l.bytes, l.vgaAt + 7, 0x40000 - l.vgaAt);
         return l.bytes;
       },
       0x30000, 0x30FFE, "logo.bmp"},
      {"ChainRunsPastTheAreaLimit",
       [] {
         Layout l = usualLayout();
         putDword(l.bytes, l.vgaAt + 7, 0x30000 - l.vgaAt + 0x100);
         return l.bytes;
       },
       0x30000, 0x30FFE, "logo.bmp"},
      {"RecordAtTheLastOffsetOfWindow1",
       // Found; its words lie in window 2's bytes, past the 64 KB window that was read.
       [] { return recordAt(0x20000 + 0xFFF9, 0x0000, 0x1000); }, 0x21000, 0x20FFE, "System BIOS"},
      {"RecordCrossingIntoWindow2",
       // Not found: the signature starts at offset 0xFFFA of window 1.
       [] { return recordAt(0x20000 + 0xFFFA, 0x0000, 0x1000); }, 0xB000, std::nullopt,
       "System BIOS"},
      {"RecordAtTheLastOffsetOfWindow2",
       // Found, with its words past the end of the file.
       [] { return recordAt(0x30000 + 0xFFF9, 0x0000, 0x1000); }, 0x30000, 0x30FFE, "System BIOS"},
      {"MicrocodeWordPastTheEnd",
       [] {
         ImageBuilder b = usualImageBuilder();
         b.bootRecord(2, 0xE100, 0x0000, 0x0000, 0xFFF0);
         return b.build();
       },
       0x30000, 0x30FFE, "vga.rom"},
      {"LargeImageWithoutAnyMethodText", [] { return Bytes(0x60000, 0xFF); }, std::nullopt,
       std::nullopt, "holds no compressed component"},
      {"BankedRecordNamingABankBelowTheFile",
       [] {
         ImageBuilder b(0x60000);
         b.systemBios(0x9000).noBootRecord();
         Bytes bytes = b.build();
         Bytes record(0x30, 0);
         std::memcpy(record.data(), "*BBSS*", 6);
         putWord(record, 8, 0x0001);  // bank 1: 14 banks below the last, before the file's start
         putWord(record, 12, 0x0000);
         std::copy(record.begin(), record.end(), bytes.begin() + 0x50000 + 0xE100);
         return bytes;
       },
       0x50000, std::nullopt, "System BIOS"},
  };
  return all;
}

struct Command {
  const char* name;
  std::vector<std::string> arguments;  // after the image name
  std::string answers;
  bool onlyReads;
};

const std::vector<Command>& commands() {
  static const std::vector<Command> all = {
      {"list", {"/D"}, "", true},
      {"add", {"/vga", ROM}, "", false},
      {"release", {"/logo", "release"}, "", false},
      {"extract", {"/logo", "extract"}, "out.bin\n", false},
  };
  return all;
}

// Every entry a run may leave: the image, the operand, the documented work files, the output.
const std::set<std::string>& allowedEntries() {
  static const std::set<std::string> all = {IMAGE,          ROM,      "bios.rom", "original.tmp",
                                            "FILE_BUF.BIN", "out.bin"};
  return all;
}

class MalformedImage : public ::testing::TestWithParam<Case> {};

TEST_P(MalformedImage, EveryCommandEndsCleanlyAndKeepsTheFileInBounds) {
  const Case& c = GetParam();
  const Bytes original = c.make();
  for (const Command& command : commands()) {
    SCOPED_TRACE(command.name);
    ScratchDir dir;
    dir.write(IMAGE, original);
    dir.write(ROM, optionRom(4, 0x1002, 0x5159));
    std::vector<std::string> args = {"-s", "KILL", WATCHDOG_SECONDS};
    const std::vector<std::string> tool = testing::toolCommand(TORVA_BINARY);
    args.insert(args.end(), tool.begin(), tool.end());
    args.push_back(IMAGE);
    args.insert(args.end(), command.arguments.begin(), command.arguments.end());
    ToolRun run = runTool("/usr/bin/timeout", dir, args, command.answers);
    if (std::getenv("TORVA_SHOW_RUNS") != nullptr) {
      std::printf("--- %s %s: status %d\n%s%s\n", c.name, command.name, run.status, run.out.c_str(),
                  run.err.c_str());
    }

    ASSERT_NE(run.status, KILLED_BY_WATCHDOG) << "the run did not end";
    EXPECT_TRUE(run.status == 0 || run.status == 1) << run.status << "\n" << run.out << run.err;
    const Bytes after = dir.read(IMAGE);
    ASSERT_EQ(after.size(), original.size()) << "the image changed its size";
    if (command.onlyReads || run.status != 0 || !c.areaLimit) {
      EXPECT_TRUE(after == original) << "the image changed\n" << run.out;
    } else {
      for (uint32_t i = *c.areaLimit; i < after.size(); ++i) {
        if (c.checksumAt && (i == *c.checksumAt || i == *c.checksumAt + 1)) continue;
        ASSERT_EQ(after[i], original[i])
            << "written past the component area at 0x" << std::hex << i << "\n"
            << run.out;
      }
    }
    for (const std::string& entry : dir.entries()) {
      EXPECT_EQ(allowedEntries().count(entry), 1u) << "left behind: " << entry;
    }
    if (command.onlyReads) {
      std::string out = run.out;
      std::erase(out, '\n');
      EXPECT_NE(out.find(c.listingSays), std::string::npos) << run.out;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Table, MalformedImage, ::testing::ValuesIn(cases()),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace torva::testing
