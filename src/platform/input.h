// Standard input, one character at a time; the rest of a typed line stays for the next read.
#pragma once

#include <string>

namespace torva::platform {

inline constexpr int END_OF_INPUT = -1;

class InputSource {
 public:
  virtual ~InputSource() = default;
  // The next character (0 to 255), or END_OF_INPUT.
  virtual int readChar() = 0;
};

class ProcessInput final : public InputSource {
 public:
  int readChar() override;
};

// The longest answer line taken, in bytes before the line end.
inline constexpr size_t ANSWER_LINE_LIMIT = 4096;

enum class AnswerLineEnd {
  LineEnd,     // the line ended with '\n' (a '\r' before it is not part of the text)
  EndOfInput,  // the input ended; `text` holds what came before
  TooLong,     // more than the limit before any line end: refused, the rest left unread
};

struct AnswerLine {
  std::string text;
  AnswerLineEnd end = AnswerLineEnd::EndOfInput;
};

// Reads the rest of the typed line, one character at a time as every prompt does, but never more
// than `limit` bytes of it (plus a '\r' before the line end): a line without end cannot make the
// run read, or hold, without bound.
AnswerLine readBoundedLine(InputSource& input, size_t limit = ANSWER_LINE_LIMIT);

// Answers typed in advance, for tests.
class StringInput final : public InputSource {
 public:
  explicit StringInput(std::string text) : text_(std::move(text)) {}
  int readChar() override {
    if (next_ >= text_.size()) return END_OF_INPUT;
    return static_cast<unsigned char>(text_[next_++]);
  }

 private:
  std::string text_;
  size_t next_ = 0;
};

}  // namespace torva::platform
