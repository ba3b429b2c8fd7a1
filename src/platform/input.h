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
