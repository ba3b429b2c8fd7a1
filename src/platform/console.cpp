#include "platform/console.h"

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>

#include "platform/windows_api.h"
#else
#include <unistd.h>
#endif

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

namespace torva::platform {

void OutputStream::showAttribute(int attribute) {
  write(attribute == ATTRIBUTE_BRIGHT ? "\033[1m" : "\033[0m");
}

#ifdef _WIN32

namespace {

HANDLE consoleOf(ProcessStream::Which which) {
  return ::GetStdHandle(which == ProcessStream::Which::Out ? STD_OUTPUT_HANDLE : STD_ERROR_HANDLE);
}

}  // namespace

ProcessStream::ProcessStream(Which which, bool wasClosed) : which_(which), wasClosed_(wasClosed) {
  // Line ends stay "\n", so that output is the same byte for byte as on other systems.
  std::FILE* stream = which_ == Which::Out ? stdout : stderr;
  std::fflush(stream);
  ::_setmode(::_fileno(stream), _O_BINARY);
  CONSOLE_SCREEN_BUFFER_INFO info{};
  normalAttributes_ = ::GetConsoleScreenBufferInfo(consoleOf(which_), &info) != 0
                          ? info.wAttributes
                          : static_cast<unsigned>(ATTRIBUTE_NORMAL);
}

bool ProcessStream::isTerminal() const {
  DWORD mode = 0;
  return ::GetConsoleMode(consoleOf(which_), &mode) != 0;
}

void ProcessStream::showAttribute(int attribute) {
  // Bright white on the console's own background; "normal" is what the console had before.
  flush();
  const unsigned shown =
      attribute == ATTRIBUTE_BRIGHT ? (normalAttributes_ & 0xF0u) | 0x0Fu : normalAttributes_;
  ::SetConsoleTextAttribute(consoleOf(which_), static_cast<WORD>(shown));
}

#else

ProcessStream::ProcessStream(Which which, bool wasClosed) : which_(which), wasClosed_(wasClosed) {}

bool ProcessStream::isTerminal() const {
  return ::isatty(which_ == Which::Out ? STDOUT_FILENO : STDERR_FILENO) == 1;
}

void ProcessStream::showAttribute(int attribute) { OutputStream::showAttribute(attribute); }

#endif

void ProcessStream::noteFailure(int error) {
  if (!failure_) failure_ = std::strerror(error);
}

void ProcessStream::write(std::string_view bytes) {
  if (finished_ || bytes.empty()) return;
  if (wasClosed_) {
    noteFailure(EBADF);
    return;
  }
  std::FILE* stream = which_ == Which::Out ? stdout : stderr;
  if (std::fwrite(bytes.data(), 1, bytes.size(), stream) != bytes.size()) noteFailure(errno);
}

void ProcessStream::flush() {
  if (finished_) return;
  if (std::fflush(which_ == Which::Out ? stdout : stderr) != 0) noteFailure(errno);
}

std::optional<std::string> ProcessStream::finish() {
  flush();
  // Standard output is closed, as the last write may only fail there (a full disk over NFS);
  // standard error stays open for the message that reports it.
  if (!finished_ && which_ == Which::Out && std::fclose(stdout) != 0) noteFailure(errno);
  finished_ = true;
  return failure_;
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

namespace {

// The number of bytes of the UTF-8 sequence that begins with the byte `lead`: 0 when it begins
// none (a continuation byte, or a byte UTF-8 never uses).
size_t sequenceLength(unsigned char lead) {
  if (lead >= 0xC2 && lead <= 0xDF) return 2;
  if (lead >= 0xE0 && lead <= 0xEF) return 3;
  if (lead >= 0xF0 && lead <= 0xF4) return 4;
  return 0;
}

// True when the byte at `at` (0x80 to 0xBF) is a continuation byte of a whole, well-formed UTF-8
// sequence that begins within the three bytes before it.
bool continuesSequence(std::string_view text, size_t at) {
  for (size_t back = 1; back <= 3 && back <= at; ++back) {
    const auto lead = static_cast<unsigned char>(text[at - back]);
    if (lead >= 0x80 && lead <= 0xBF) continue;
    const size_t length = sequenceLength(lead);
    if (length <= back || at - back + length > text.size()) return false;
    for (size_t k = 1; k < length; ++k) {
      const auto byte = static_cast<unsigned char>(text[at - back + k]);
      if (byte < 0x80 || byte > 0xBF) return false;
    }
    // The second byte's range rules out overlong forms and surrogates.
    const auto second = static_cast<unsigned char>(text[at - back + 1]);
    if (lead == 0xE0 && second < 0xA0) return false;
    if (lead == 0xED && second > 0x9F) return false;
    if (lead == 0xF0 && second < 0x90) return false;
    if (lead == 0xF4 && second > 0x8F) return false;
    return true;
  }
  return false;
}

}  // namespace

std::string printableText(std::string_view text) {
  std::string shown;
  shown.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    const auto next = i + 1 < text.size() ? static_cast<unsigned char>(text[i + 1]) : 0u;
    if (c == 0xC2 && next >= 0x80 && next <= 0x9F) {
      // U+0080 to U+009F in UTF-8: C1 controls, which a UTF-8 terminal obeys (CSI, OSC, ...).
      shown.push_back('?');
      ++i;
    } else if (c < 0x20 || c == 0x7F) {
      shown.push_back('?');
    } else if (c >= 0x80 && c <= 0x9F && !continuesSequence(text, i)) {
      // A raw C1 byte, which an 8-bit terminal obeys; inside a UTF-8 sequence it is a
      // continuation byte of a printable character and stays.
      shown.push_back('?');
    } else {
      shown.push_back(static_cast<char>(c));
    }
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
  out_.showAttribute(attribute);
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

std::optional<std::string> Console::finishOutput() { return out_.finish(); }

}  // namespace torva::platform
