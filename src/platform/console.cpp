#include "platform/console.h"

#include <unistd.h>

#include <cstdio>
#include <vector>

namespace torva::platform {

ProcessStream::ProcessStream(Which which) : which_(which) {}

void ProcessStream::write(std::string_view bytes) {
  std::fwrite(bytes.data(), 1, bytes.size(), which_ == Which::Out ? stdout : stderr);
}

void ProcessStream::flush() { std::fflush(which_ == Which::Out ? stdout : stderr); }

bool ProcessStream::isTerminal() const {
  return ::isatty(which_ == Which::Out ? STDOUT_FILENO : STDERR_FILENO) == 1;
}

std::string formatTextV(const char* format, va_list args) {
  va_list copy;
  va_copy(copy, args);
  char small[256];
  int needed = std::vsnprintf(small, sizeof small, format, copy);
  va_end(copy);
  if (needed < 0) return {};
  if (static_cast<size_t>(needed) < sizeof small)
    return std::string(small, static_cast<size_t>(needed));
  std::vector<char> big(static_cast<size_t>(needed) + 1);
  std::vsnprintf(big.data(), big.size(), format, args);
  return std::string(big.data(), static_cast<size_t>(needed));
}

std::string formatText(const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::string text = formatTextV(format, args);
  va_end(args);
  return text;
}

std::string printableText(std::string_view text) {
  std::string shown(text);
  for (char& ch : shown) {
    const auto c = static_cast<unsigned char>(ch);
    if (c < 0x20 || c == 0x7F) ch = '?';
  }
  return shown;
}

Console::Console(OutputStream& out, OutputStream& err, bool brightShown)
    : out_(out), err_(err), brightShown_(brightShown) {}

void Console::print(std::string_view text) {
  std::string buffer;
  buffer.reserve(text.size() + text.size() / CONSOLE_COLUMNS + 1);
  for (char ch : text) {
    buffer.push_back(ch);
    if (ch == '\n') {
      column_ = 1;
    } else if (column_ == CONSOLE_COLUMNS) {
      buffer.push_back('\n');
      column_ = 1;
    } else {
      ++column_;
    }
  }
  out_.write(buffer);
}

void Console::printf(const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::string text = formatTextV(format, args);
  va_end(args);
  print(text);
}

void Console::setAttribute(int attribute) {
  if (!brightShown_) return;
  out_.write(attribute == ATTRIBUTE_BRIGHT ? "\033[1m" : "\033[0m");
}

void Console::moveToColumn(int c) {
  if (c > CONSOLE_COLUMNS || c <= column_) return;
  print(std::string(static_cast<size_t>(c - column_), ' '));
}

void Console::warn(std::string_view text) {
  setAttribute(ATTRIBUTE_BRIGHT);
  print(text);
  setAttribute(ATTRIBUTE_NORMAL);
  print("\n");
}

void Console::warnf(const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::string text = formatTextV(format, args);
  va_end(args);
  warn(text);
}

void Console::printError(std::string_view text) {
  out_.flush();
  err_.write(text);
  err_.flush();
}

void Console::errorf(const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::string text = formatTextV(format, args);
  va_end(args);
  printError(text);
}

void Console::flush() { out_.flush(); }

}  // namespace torva::platform
