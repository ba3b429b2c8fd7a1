/*
 * Sends the program's text to standard output and standard error, and turns untrusted bytes into
 * text a terminal will not obey. Console formats a message, wraps it while tracking the current
 * column, and passes it to the output stream; errors go to the other stream unwrapped.
 * ProcessStream writes through C stdio and remembers a failure instead of reporting it at once, so
 * the caller learns of it from finish, which has to come last because later writes are ignored.
 */
#include "platform/console.h"

#include "platform/utf8.h"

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

// The escape sequences go through write like text, so they keep their place in it. Anything but
// bright resets the terminal's attributes.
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
  // Text already buffered has to leave under the old mode, before the switch to binary.
  std::fflush(stream);
  ::_setmode(::_fileno(stream), _O_BINARY);
  CONSOLE_SCREEN_BUFFER_INFO info{};
  // The query fails when the stream is redirected to a file or pipe; the fallback then stands in.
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
  // Keeps the background bits and sets all four foreground bits: 0x17 becomes 0x1F.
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
  // The first failure is kept, since later ones are often just its consequences.
  if (!failure_) failure_ = std::strerror(error);
}

void ProcessStream::write(std::string_view bytes) {
  if (finished_ || bytes.empty()) return;
  // A stream closed at start fails only once something is written to it, so a run with no output
  // there still succeeds.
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
  // Makes a second call skip the flush and the fclose, which must not run twice on one stream; it
  // returns the same result.
  finished_ = true;
  return failure_;
}

std::string formatTextV(const char* format, va_list args) {
  va_list copy;
  // The first vsnprintf uses up its argument list, so it gets the copy and `args` stays fresh for
  // a second pass.
  va_copy(copy, args);
  char small[256];
  int needed = std::vsnprintf(small, sizeof small, format, copy);
  va_end(copy);
  if (needed < 0) return {};
  // `needed` leaves out the terminating null: 255 characters fit in `small`, 256 take the second
  // pass.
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

// Newline and tab are controls too and become '?', so the result stays on one line.
std::string printableText(std::string_view text) {
  std::string shown;
  shown.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (const size_t length = utf8SequenceAt(text, i); length > 0) {
      // U+0080 to U+009F in UTF-8 are C1 controls, which a UTF-8 terminal obeys (CSI, OSC, ...);
      // every other well-formed character stays, its continuation bytes included.
      const bool control = c == 0xC2 && static_cast<unsigned char>(text[i + 1]) <= 0x9F;
      if (control) {
        // One '?' replaces the whole two-byte sequence: C2 9B becomes '?', while C2 A9 stays.
        shown.push_back('?');
      } else {
        shown.append(text.substr(i, length));
      }
      i += length;
      continue;
    }
    // C0, DEL, and raw C1 bytes, which an 8-bit terminal obeys.
    const bool control = c < 0x20 || c == 0x7F || (c >= 0x80 && c <= 0x9F);
    shown.push_back(control ? '?' : static_cast<char>(c));
    ++i;
  }
  return shown;
}

Console::Console(OutputStream& out, OutputStream& err, bool brightShown)
    : out_(out), err_(err), brightShown_(brightShown) {}

void Console::print(std::string_view text) {
  std::string buffer;
  // Room for one added line end per full row, plus one for a row that earlier text had begun.
  buffer.reserve(text.size() + text.size() / CONSOLE_COLUMNS + 1);
  for (char ch : text) {
    buffer.push_back(ch);
    if (ch == '\n') {
      column_ = 1;
    } else if (column_ == CONSOLE_COLUMNS) {
      // The row is ended as soon as its last column is filled, so `column_` never passes
      // CONSOLE_COLUMNS. Columns count bytes, not characters.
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
  // Never moves back or wraps. From column 5 to 9 it prints four spaces, leaving `column_` at 9.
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
  // Earlier output goes out first, so that the error appears after it when both streams share a
  // terminal.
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
