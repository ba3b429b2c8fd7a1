// Where the codec's few console texts go: the caller provides the sink. The encoder prints the
// "Adding <name> " line start and the ratio on standard output, its progress dots and the "17"
// of a code-length overflow on standard error. A sink that writes to a terminal flushes standard
// output before standard-error text so that both appear in the order printed.
#pragma once

#include <string_view>

namespace torva::lzh {

class CodecSink {
 public:
  virtual ~CodecSink() = default;
  // Standard-output text.
  virtual void print(std::string_view text) = 0;
  // Standard-error text.
  virtual void printError(std::string_view text) = 0;
};

// A sink that drops everything.
class SilentSink final : public CodecSink {
 public:
  void print(std::string_view) override {}
  void printError(std::string_view) override {}
};

}  // namespace torva::lzh
