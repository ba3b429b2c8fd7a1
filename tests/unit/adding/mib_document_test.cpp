#include "adding/mib_document.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "support/tool_runner.h"

namespace torva::adding {
namespace {

using Bytes = std::vector<uint8_t>;

uint16_t word(const Bytes& d, size_t at) { return static_cast<uint16_t>(d[at] | d[at + 1] << 8); }

// A stored offset back to the full one: bit 0 marks the upper 64 KiB.
uint32_t fullOffset(uint16_t stored) { return (stored & 0xFFFEu) + ((stored & 1) ? 0x10000u : 0); }

struct Parsed {
  uint32_t textEnd = 0;
  std::vector<uint32_t> entries;
  std::vector<std::string> strings;  // the string at each entry
};

// Reads a document back through its table, checking the framing.
Parsed parse(const Bytes& d) {
  Parsed p;
  EXPECT_GE(d.size(), 23u);
  EXPECT_EQ(std::string(d.begin(), d.begin() + 5), "-MIB-");
  EXPECT_EQ(Bytes(d.begin() + 5, d.begin() + 18),
            (Bytes{0x0B, 0x0C, 0x01, 0x00, 0x03, 0x01, 0x04, 0x4E, 0x17, 0x05, 0x01, 0x04, 0x00}));
  // Bit 0 of the stored text end marks the upper 64 KiB (the test documents that reach it have
  // a large text); the table fills the rest of the document.
  const uint16_t stored = word(d, 18);
  p.textEnd = (stored & 1) && d.size() > 0x10000 ? fullOffset(stored) : stored;
  if ((d.size() - p.textEnd) % 2 != 0) ++p.textEnd;
  const size_t entries = (d.size() - p.textEnd) / 2;
  EXPECT_EQ(d.size(), p.textEnd + 2 * entries);
  EXPECT_EQ(word(d, 20), static_cast<uint16_t>(((p.textEnd + 2 * entries) & 0xFFFF) |
                                               (p.textEnd >= 0x10000 ? 1 : 0)));
  for (size_t i = 0; i < entries; ++i) {
    uint32_t at = fullOffset(word(d, p.textEnd + 2 * i));
    EXPECT_EQ(at % 2, 0u);
    p.entries.push_back(at);
    std::string s;
    while (at < p.textEnd && d[at] != 0) s.push_back(static_cast<char>(d[at++]));
    EXPECT_LT(at, p.textEnd) << "string at entry " << i << " runs into the table";
    p.strings.push_back(s);
  }
  if (p.textEnd > 0xFFFF) {
    EXPECT_EQ(d[0xFFFF], 0);
  }
  return p;
}

TEST(MibDocument, TwoLinesGiveTheDocumentedLayout) {
  Bytes d = layOutMibDocument("AB\nC\n");
  ASSERT_EQ(d.size(), 32u);
  EXPECT_EQ(Bytes(d.begin() + 18, d.end()),
            (Bytes{28, 0, 32, 0, 'A', 'B', 0, 0, 'C', 0, 22, 0, 26, 0}));
}

TEST(MibDocument, LineLayoutCases) {
  struct Case {
    const char* name;
    std::string source;
    std::vector<std::string> strings;  // the strings the table points at
    uint32_t textEnd;
  };
  const std::string hundred(100, 'x');
  const std::string seventyEight(78, 'y');
  const std::vector<Case> cases = {
      // The last line has its terminator but no table entry.
      {"no final newline", "AB\nC", {"AB"}, 28},
      {"hundred characters", hundred + "\n", {hundred.substr(0, 78), hundred.substr(78)}, 126},
      {"exactly 78", seventyEight + "\n", {seventyEight}, 102},
      {"tab at column 0", "\tX\n", {"        X"}, 32},
      {"tab at column 7", "1234567\tX\n", {"1234567 X"}, 32},
      {"carriage returns kept", "A\r\nB\r\n", {"A\r", "B\r"}, 30},
      {"0xFF ends the text", "AB\n\xFFthe rest\n", {"AB"}, 26},
      // A continuation segment holds up to 79 characters.
      {"continuation",
       std::string(78 + 79 + 1, 'z') + "\n",
       {std::string(78, 'z'), std::string(79, 'z'), "z"},
       22 + 80 + 80 + 2},
  };
  for (const Case& c : cases) {
    Parsed p = parse(layOutMibDocument(c.source));
    EXPECT_EQ(p.strings, c.strings) << c.name;
    EXPECT_EQ(p.textEnd, c.textEnd) << c.name;
  }
}

TEST(MibDocument, HundredCharactersWrapAtTheDocumentedOffsets) {
  Bytes d = layOutMibDocument(std::string(100, 'x') + "\n");
  EXPECT_EQ(d[99], 'x');
  EXPECT_EQ(d[100], 0);
  EXPECT_EQ(d[101], 0);
  EXPECT_EQ(d[102], 'x');
  EXPECT_EQ(d[123], 'x');
  EXPECT_EQ(d[124], 0);
  EXPECT_EQ(d[126], 22);  // the table follows the last terminator and its padding
}

TEST(MibDocument, EmptySourceHoldsOneTerminator) {
  Bytes d = layOutMibDocument("");
  ASSERT_EQ(d.size(), 23u);
  EXPECT_EQ(word(d, 18), 23);
  EXPECT_EQ(word(d, 20), 23);
  EXPECT_EQ(d[22], 0);
}

// Lines that put a terminator at `terminatorAt`; the line after them is "NEXT".
std::string linesEndingAt(uint32_t terminatorAt, std::vector<std::string>& lines) {
  std::string source;
  uint32_t start = 22;
  while (terminatorAt - start > 78) {
    lines.push_back(std::string(59, 'a'));  // 60 bytes with the terminator
    start += 60;
  }
  lines.push_back(std::string(terminatorAt - start, 'b'));
  lines.push_back("NEXT");
  for (const std::string& line : lines) source += line + "\n";
  return source;
}

TEST(MibDocument, TerminatorAtTheSixtyFourKiBBoundaryMovesTheNextLineUp) {
  for (uint32_t terminatorAt : {0xFFFEu, 0xFFFFu}) {
    std::vector<std::string> lines;
    Bytes d = layOutMibDocument(linesEndingAt(terminatorAt, lines));
    Parsed p = parse(d);
    EXPECT_EQ(p.strings, lines) << std::hex << terminatorAt;
    ASSERT_FALSE(p.entries.empty());
    EXPECT_EQ(p.entries.back(), 0x10000u) << std::hex << terminatorAt;
    EXPECT_EQ(word(d, p.textEnd + 2 * (p.entries.size() - 1)), 0x0001);
    EXPECT_EQ(d[0xFFFF], 0);
  }
}

TEST(MibDocument, CharacterNeverLandsAtOffsetFFFF) {
  // One long wrapped line of 79-character segments across the boundary.
  std::string source(0x10100, 'q');
  Parsed p = parse(layOutMibDocument(source + "\n"));
  size_t total = 0;
  for (const std::string& s : p.strings) total += s.size();
  EXPECT_EQ(total, source.size());
}

TEST(MibDocument, MoreThanSixteenThousandSegments) {
  std::string source;
  std::vector<std::string> lines;
  for (int i = 0; i < 20000; ++i) {
    lines.push_back(std::to_string(i % 10));
    source += lines.back() + "\n";
  }
  Parsed p = parse(layOutMibDocument(source));
  EXPECT_EQ(p.strings, lines);
}

TEST(MibDocument, TextStopsBelowTheDocumentLimit) {
  for (const std::string& unit : {std::string(1, 'w'), std::string("\t"), std::string("ab\n")}) {
    std::string source;
    while (source.size() < 0x30000) source += unit;
    Bytes d = layOutMibDocument(source);
    EXPECT_LT(d.size(), MIB_DOCUMENT_LIMIT);
    EXPECT_GT(d.size(), MIB_DOCUMENT_LIMIT - 64);
    parse(d);
  }
}

TEST(MibDocument, BuildsFromAFile) {
  testing::ScratchDir dir;
  dir.write("help.txt", std::string("first line\r\nsecond\tline\r\n"));
  ASSERT_EQ(buildMibDocument(dir.file("help.txt"), dir.file("doc")), MibDocument::Built);
  EXPECT_EQ(dir.read("doc"), layOutMibDocument("first line\r\nsecond\tline\r\n"));
  EXPECT_EQ(buildMibDocument(dir.file("absent.txt"), dir.file("doc2")),
            MibDocument::SourceUnreadable);
  EXPECT_FALSE(dir.exists("doc2"));
}

}  // namespace
}  // namespace torva::adding
