/*
 * Turns the wording of a console warning into message data: one function finds the mark the
 * wording starts with, the other strips that mark and the line ends. Both search the same table,
 * so they agree on what counts as a mark.
 */
#include "chain/messages.h"

namespace torva::chain {
namespace {

struct MarkText {
  Mark mark;
  std::string_view text;
};
constexpr MarkText MARKS[] = {{Mark::Warning, "WARNING : "},
                              {Mark::WarningTight, "WARNING: "},
                              {Mark::Caution, "CAUTION : "},
                              {Mark::CautionTight, "CAUTION: "}};

}  // namespace

Mark markOf(std::string_view text) {
  for (const MarkText& mark : MARKS) {
    if (text.substr(0, mark.text.size()) == mark.text) return mark.mark;
  }
  return Mark::None;
}

std::string plainMessageText(std::string_view text) {
  for (const MarkText& mark : MARKS) {
    if (text.substr(0, mark.text.size()) == mark.text) {
      text.remove_prefix(mark.text.size());
      break;
    }
  }
  // Trailing line ends must go first, or the loop below would leave them as spaces.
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
