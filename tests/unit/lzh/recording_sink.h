// A codec sink that keeps what the codec printed, standard output and standard error apart.
#pragma once

#include <string>
#include <string_view>

#include "lzh/codec_sink.h"

namespace torva::lzh::test {

class RecordingSink final : public CodecSink {
 public:
  void print(std::string_view text) override { out.append(text); }
  void printError(std::string_view text) override { err.append(text); }
  std::string out;
  std::string err;
};

}  // namespace torva::lzh::test
