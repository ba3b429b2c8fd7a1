/*
 * Recognises well-formed multi-byte UTF-8 and escapes what is not. utf8FileName walks the name
 * from the front and asks utf8SequenceAt at each position. A sequence is copied whole; otherwise a
 * single byte is copied or escaped.
 */
#include "platform/utf8.h"

namespace torva::platform {

// `at` must be less than text.size(), since the lead byte is read unchecked.
size_t utf8SequenceAt(std::string_view text, size_t at) {
  const auto byteAt = [&text](size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byteAt(at);
  size_t length = 0;
  // 0xC0 and 0xC1 could only begin overlong forms of ASCII.
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
  } else {
    return 0;
  }
  if (at + length > text.size()) return 0;
  for (size_t k = 1; k < length; ++k) {
    if (byteAt(at + k) < 0x80 || byteAt(at + k) > 0xBF) return 0;
  }
  // The second byte's range rules out overlong forms, surrogates and code points past U+10FFFF.
  const unsigned char second = byteAt(at + 1);
  if ((lead == 0xE0 && second < 0xA0) || (lead == 0xED && second > 0x9F) ||
      (lead == 0xF0 && second < 0x90) || (lead == 0xF4 && second > 0x8F)) {
    return 0;
  }
  return length;
}

std::string utf8FileName(std::string_view name) {
  constexpr const char* HEX = "0123456789ABCDEF";
  std::string made;
  made.reserve(name.size());
  for (size_t i = 0; i < name.size();) {
    const auto c = static_cast<unsigned char>(name[i]);
    if (const size_t length = utf8SequenceAt(name, i); length > 0) {
      made.append(name.substr(i, length));
      i += length;
      continue;
    }
    if (c < 0x80 && c != '%') {
      made.push_back(static_cast<char>(c));
    } else {
      made.push_back('%');
      made.push_back(HEX[c >> 4]);
      made.push_back(HEX[c & 0xF]);
    }
    // Only one byte is passed, so a sequence right after a bad lead survives: E2 C3 A9 gives
    // "%E2", then C3 A9 unchanged.
    ++i;
  }
  return made;
}

}  // namespace torva::platform
