#include "platform/input.h"

#include <cstdio>

namespace torva::platform {

int ProcessInput::readChar() {
  // Whatever follows on the typed line stays in the stream's buffer for the next read.
  std::fflush(stdout);
  int ch = std::fgetc(stdin);
  return ch == EOF ? END_OF_INPUT : ch;
}

AnswerLine readBoundedLine(InputSource& input, size_t limit) {
  AnswerLine line;
  for (;;) {
    const int c = input.readChar();
    if (c == END_OF_INPUT) {
      line.end = AnswerLineEnd::EndOfInput;
      break;
    }
    if (c == '\n') {
      line.end = AnswerLineEnd::LineEnd;
      break;
    }
    // One byte past the limit is held, in case it is the '\r' of a "\r\n" line end.
    if (line.text.size() > limit) {
      line.text.clear();
      line.end = AnswerLineEnd::TooLong;
      return line;
    }
    line.text.push_back(static_cast<char>(c));
  }
  if (!line.text.empty() && line.text.back() == '\r') line.text.pop_back();
  if (line.text.size() > limit) {
    line.text.clear();
    line.end = AnswerLineEnd::TooLong;
  }
  return line;
}

}  // namespace torva::platform
