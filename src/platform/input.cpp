#include "platform/input.h"

#include <cstdio>

namespace torva::platform {

int ProcessInput::readChar() {
  // Standard input keeps the C library's text mode, so on Windows a typed line ends in "\n" as
  // elsewhere, not "\r\n". Whatever follows on the typed line stays in the stream's buffer for
  // the next read.
  std::fflush(stdout);
  int ch = std::fgetc(stdin);
  return ch == EOF ? END_OF_INPUT : ch;
}

}  // namespace torva::platform
