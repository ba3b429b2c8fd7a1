#include "platform/console.h"

#include <gtest/gtest.h>

#include <string>

namespace torva::platform {
namespace {

struct ConsoleUnderTest {
  StringStream out;
  StringStream err;
  Console console;
  explicit ConsoleUnderTest(bool bright = false) : console(out, err, bright) {}
};

TEST(ConsoleTest, LineEndFollowsTheCharacterPrintedInColumn80) {
  ConsoleUnderTest c;
  c.console.print(std::string(79, 'a'));
  EXPECT_EQ(c.console.column(), 80);
  c.console.print("bc");
  EXPECT_EQ(c.out.text(), std::string(79, 'a') + "b\nc");
  EXPECT_EQ(c.console.column(), 2);
}

TEST(ConsoleTest, AnEightyCharacterLineWithItsOwnLineEndGivesABlankLine) {
  // The wrap comes first, so the text's own line end leaves an empty line: texts of exactly 80
  // characters therefore carry no line end.
  ConsoleUnderTest c;
  c.console.print(std::string(80, 'x') + "\n");
  EXPECT_EQ(c.out.text(), std::string(80, 'x') + "\n\n");
  EXPECT_EQ(c.console.column(), 1);
}

TEST(ConsoleTest, LineEndResetsTheColumnAcrossPrints) {
  ConsoleUnderTest c;
  c.console.print("abc\nde");
  EXPECT_EQ(c.console.column(), 3);
  c.console.printf("%d", 12345);
  EXPECT_EQ(c.console.column(), 8);
}

TEST(ConsoleTest, MoveToColumnPadsOnlyWhenLeftOfIt) {
  struct Case {
    int startColumn;
    int target;
    std::string padding;
    int endColumn;
  };
  const Case cases[] = {
      {1, 10, std::string(9, ' '), 10},   // pads up to the column
      {10, 10, "", 10},                   // already there
      {20, 10, "", 20},                   // right of it: nothing
      {5, 81, "", 5},                     // beyond the screen: cursor stays
      {5, 80, std::string(75, ' '), 80},  // the last column itself
  };
  for (const Case& test : cases) {
    ConsoleUnderTest c;
    c.console.print(std::string(static_cast<size_t>(test.startColumn - 1), '.'));
    c.console.moveToColumn(test.target);
    EXPECT_EQ(c.out.text(),
              std::string(static_cast<size_t>(test.startColumn - 1), '.') + test.padding)
        << "from " << test.startColumn << " to " << test.target;
    EXPECT_EQ(c.console.column(), test.endColumn);
  }
}

TEST(ConsoleTest, AttributesPrintNothingWhenNotShown) {
  ConsoleUnderTest plain(false);
  plain.console.warn("careful");
  EXPECT_EQ(plain.out.text(), "careful\n");

  ConsoleUnderTest shown(true);
  shown.console.warn("careful");
  EXPECT_EQ(shown.out.text(), "\033[1mcareful\033[0m\n");
}

TEST(ConsoleTest, AttributeEscapesDoNotMoveTheCursor) {
  ConsoleUnderTest c(true);
  c.console.setAttribute(ATTRIBUTE_BRIGHT);
  c.console.print(std::string(80, 'w'));
  c.console.setAttribute(ATTRIBUTE_NORMAL);
  EXPECT_EQ(c.out.text(), "\033[1m" + std::string(80, 'w') + "\n\033[0m");
  EXPECT_EQ(c.console.column(), 1);
}

TEST(ConsoleTest, StandardErrorTextLeavesTheColumnAlone) {
  ConsoleUnderTest c;
  c.console.print("ab");
  c.console.errorf("Unknown method: %u\n", 7u);
  EXPECT_EQ(c.err.text(), "Unknown method: 7\n");
  EXPECT_EQ(c.out.text(), "ab");
  EXPECT_EQ(c.console.column(), 3);
}

TEST(ConsoleTest, PrintableTextShowsControlCharactersAsQuestionMarks) {
  EXPECT_EQ(printableText("image.bin"), "image.bin");
  EXPECT_EQ(printableText("a\033[2Jb\tc\x7f\n"), "a?[2Jb?c??");
  // Bytes above 0x7F belong to names in other code pages and stay as they are.
  EXPECT_EQ(printableText("\xe9t\xe9.bin"), "\xe9t\xe9.bin");
}

TEST(ConsoleTest, PrintableTextShowsC1ControlsAsQuestionMarksInEitherForm) {
  const struct {
    const char* text;
    const char* shown;
  } cases[] = {
      {"a\x9b"
       "31mb",
       "a?31mb"},  // raw CSI, obeyed by an 8-bit terminal
      {"a\xc2\x9b"
       "31mb",
       "a?31mb"},                                // U+009B in UTF-8, obeyed by a UTF-8 terminal
      {"\x80\x9f\xc2\x80\xc2\x9f", "????"},      // both ends of the range, in both forms
      {"x\x1b]0;t\x07", "x?]0;t?"},              // C0 as before
      {"\xc2\xa0\xc2\xbf", "\xc2\xa0\xc2\xbf"},  // U+00A0 and U+00BF are printable
      // Continuation bytes 0x80 to 0x9F of printable characters stay: U+0101, U+20AC, U+1F600.
      {"\xc4\x81 \xe2\x82\xac \xf0\x9f\x98\x80", "\xc4\x81 \xe2\x82\xac \xf0\x9f\x98\x80"},
      {"\xe2\x82", "\xe2?"},       // a cut sequence is no sequence
      {"\xe0\x80\x80", "\xe0??"},  // an overlong form neither
      {"\xc2", "\xc2"},            // a lone lead byte at the end
  };
  for (const auto& c : cases) EXPECT_EQ(printableText(c.text), c.shown) << c.text;
}

}  // namespace
}  // namespace torva::platform
