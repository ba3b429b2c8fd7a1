#include "chain/messages.h"

namespace torva::chain {

std::string plainMessageText(std::string_view text) {
  for (std::string_view mark : {"WARNING : ", "WARNING: ", "CAUTION : ", "CAUTION: "}) {
    if (text.substr(0, mark.size()) == mark) {
      text.remove_prefix(mark.size());
      break;
    }
  }
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ')) {
    text.remove_suffix(1);
  }
  std::string line(text);
  // One line: a line end inside becomes a space.
  for (char& c : line) {
    if (c == '\n' || c == '\r') c = ' ';
  }
  return line;
}

}  // namespace torva::chain
