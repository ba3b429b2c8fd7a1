// The console model: an 80-column screen on standard output.
//
// Every text printed goes through here so that the cursor column is known: a character printed in
// column 80 is followed at once by a line end, and "move to column c" pads with spaces. Output is
// therefore identical on every terminal width and in files. Bright text (attribute 15) shows as
// bold only on a terminal without NO_COLOR (in a Windows console: as the console's bright white);
// elsewhere attributes print nothing.
#pragma once

#include <cstdarg>
#include <optional>
#include <string>
#include <string_view>

// The printf dialect the formatting functions follow: the C99 one everywhere (on Windows the
// build asks the runtime for it, so "%zu" and "%llu" mean what they do on Linux).
#if defined(__MINGW_PRINTF_FORMAT)
#define TORVA_PRINTF_FORMAT __MINGW_PRINTF_FORMAT
#else
#define TORVA_PRINTF_FORMAT printf
#endif

namespace torva::platform {

// Where console bytes go: the process streams in the tool, a string in tests.
class OutputStream {
 public:
  virtual ~OutputStream() = default;
  virtual void write(std::string_view bytes) = 0;
  virtual void flush() {}
  // Ends the output: flushes it (and closes it, for a process stream) and says why not all of it
  // could be written, if it could not (a failed or short write, flush or close). Nothing is
  // written after it.
  virtual std::optional<std::string> finish() {
    flush();
    return std::nullopt;
  }
  // Shows text attribute 15 (bright) or 7 (normal) from here on: ANSI bold or reset by default.
  virtual void showAttribute(int attribute);
};

// Standard output or standard error of the process, written without line-end translation (on
// Windows too). In a Windows console the attributes are the console's own text attributes.
class ProcessStream final : public OutputStream {
 public:
  enum class Which { Out, Err };
  // `wasClosed`: the stream was closed when the tool started (it is the null device now), so
  // whatever is written to it is lost, and finish() says so.
  explicit ProcessStream(Which which, bool wasClosed = false);
  void write(std::string_view bytes) override;
  void flush() override;
  std::optional<std::string> finish() override;
  void showAttribute(int attribute) override;
  bool isTerminal() const;

 private:
  void noteFailure(int error);

  Which which_;
  bool wasClosed_;
  bool finished_ = false;
  std::optional<std::string> failure_;  // the first failure's reason
  // The Windows console's attributes when the stream was made: "normal" goes back to them.
  [[maybe_unused]] unsigned normalAttributes_ = 0;
};

// Collects output in memory, for tests.
class StringStream final : public OutputStream {
 public:
  void write(std::string_view bytes) override { text_.append(bytes); }
  const std::string& text() const { return text_; }
  void clear() { text_.clear(); }

 private:
  std::string text_;
};

inline constexpr int ATTRIBUTE_NORMAL = 7;
inline constexpr int ATTRIBUTE_BRIGHT = 15;
inline constexpr int CONSOLE_COLUMNS = 80;

class Console {
 public:
  // `brightShown` is true when attributes are to be rendered (a terminal without NO_COLOR).
  Console(OutputStream& out, OutputStream& err, bool brightShown);

  // Standard output, through the column model.
  void print(std::string_view text);
  void printf(const char* format, ...) __attribute__((format(TORVA_PRINTF_FORMAT, 2, 3)));
  void setAttribute(int attribute);
  // 1-based column where the next character goes.
  int column() const { return column_; }
  // Prints spaces up to column c when the cursor is left of it; nothing otherwise.
  void moveToColumn(int c);
  // A warning: bright text, attribute back to normal, then a line end.
  void warn(std::string_view text);
  void warnf(const char* format, ...) __attribute__((format(TORVA_PRINTF_FORMAT, 2, 3)));

  // Standard error; standard output is flushed first so a terminal shows both in order.
  void printError(std::string_view text);
  void errorf(const char* format, ...) __attribute__((format(TORVA_PRINTF_FORMAT, 2, 3)));

  void flush();
  // Ends standard output (OutputStream::finish): why not all of it was written, if it was not.
  std::optional<std::string> finishOutput();

 private:
  OutputStream& out_;
  OutputStream& err_;
  bool brightShown_;
  int column_ = 1;
};

// Text made safe for a terminal: control characters (which could drive it) show as '?': C0 and
// DEL, and C1 (U+0080 to U+009F) both as raw bytes and in UTF-8 (one '?' for the two bytes).
// Other bytes stay, the continuation bytes of well-formed UTF-8 included. Names from the command
// line and from inside an image go through this before they are printed.
std::string printableText(std::string_view text);

// printf-style formatting into a std::string.
std::string formatText(const char* format, ...) __attribute__((format(TORVA_PRINTF_FORMAT, 1, 2)));
std::string formatTextV(const char* format, va_list args);

}  // namespace torva::platform
