/*
 * Checks that reading a typed line stops at a fixed length, strips the line end and tells whether
 * a line end, the end of input or the limit stopped it.
 */
#include "platform/input.h"

#include <gtest/gtest.h>

#include <string>

namespace torva::platform {
namespace {

// A line that never ends, counting how much of it was read.
class EndlessInput final : public InputSource {
 public:
  // Never reports the end of input, so the reader's own limit is all that can stop it.
  int readChar() override {
    ++reads;
    return 'x';
  }
  size_t reads = 0;
};

TEST(ReadBoundedLineTest, LinesUpToTheLimitAreTakenLongerOnesRefused) {
  const std::string full(ANSWER_LINE_LIMIT, 'a');
  struct Case {
    std::string typed;
    AnswerLineEnd end;
    std::string text;
  };
  // The limit counts the text without its line end: full with \r\n still fits, one more letter
  // does not. A closing \r is dropped even when the input ends right after it. A line that is too
  // long gives no text, not a cut one.
  const Case cases[] = {
      {"out.bin\nrest", AnswerLineEnd::LineEnd, "out.bin"},
      {"out.bin\r\n", AnswerLineEnd::LineEnd, "out.bin"},
      {"\n", AnswerLineEnd::LineEnd, ""},
      {"out.bin", AnswerLineEnd::EndOfInput, "out.bin"},
      {"", AnswerLineEnd::EndOfInput, ""},
      {full + "\n", AnswerLineEnd::LineEnd, full},
      {full + "\r\n", AnswerLineEnd::LineEnd, full},
      {full, AnswerLineEnd::EndOfInput, full},
      {full + "b\n", AnswerLineEnd::TooLong, ""},
      {full + "b", AnswerLineEnd::TooLong, ""},
      {full + "\r", AnswerLineEnd::EndOfInput, full},
      {full + full + "\n", AnswerLineEnd::TooLong, ""},
  };
  for (const Case& c : cases) {
    StringInput input(c.typed);
    const AnswerLine line = readBoundedLine(input);
    EXPECT_EQ(line.end, c.end) << c.typed.size() << " bytes typed";
    EXPECT_EQ(line.text, c.text) << c.typed.size() << " bytes typed";
  }
}

TEST(ReadBoundedLineTest, TheRestOfTheTypedLineStaysForTheNextRead) {
  StringInput input("first\nsecond\n");
  EXPECT_EQ(readBoundedLine(input).text, "first");
  EXPECT_EQ(input.readChar(), 's');
}

TEST(ReadBoundedLineTest, ALineWithoutEndIsNotReadWithoutBound) {
  EndlessInput input;
  EXPECT_EQ(readBoundedLine(input).end, AnswerLineEnd::TooLong);
  // A line of exactly the limit may still be followed by \r and \n, hence two more reads.
  EXPECT_LE(input.reads, ANSWER_LINE_LIMIT + 2);
}

}  // namespace
}  // namespace torva::platform
