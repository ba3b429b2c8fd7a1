// An ActionContext around a TestImage, for unit tests of actions: codec, slot marks, a console
// that collects its output (the actions' messages shown on it as the legacy line shows them), no
// typed input, and the request of one option. The current directory
// is the image's scratch directory while the fixture lives, since the actions keep their work
// files there.
#pragma once

#include <unistd.h>

#include <cstdlib>
#include <stdexcept>
#include <string>
#include <vector>

#include "chain/action.h"
#include "driver/legacy_text.h"
#include "image/member_files.h"
#include "lzh/codec_context.h"
#include "platform/console.h"
#include "platform/input.h"
#include "support/image_fixture.h"

namespace torva::testing {

class RunFixture {
 public:
  explicit RunFixture(ImageBuilder& builder, const std::string& name = "image.bin")
      : image_(builder, name), ctx_{image_.image(), codec_,      codecTexts_,
                                    input_,         namedFiles_, slotMarks_} {
    char* previous = ::getcwd(nullptr, 0);
    if (previous == nullptr) throw std::runtime_error("getcwd failed");
    previousDir_ = previous;
    ::free(previous);
    if (::chdir(image_.dir().path().c_str()) != 0) throw std::runtime_error("chdir failed");
    namedFiles_ = {name};
    ctx_.namedFiles = namedFiles_;
    ctx_.sink = &sink_;
  }
  ~RunFixture() { (void)::chdir(previousDir_.c_str()); }
  RunFixture(const RunFixture&) = delete;
  RunFixture& operator=(const RunFixture&) = delete;

  // Makes the request of an option as the driver does: kind, type code and the arguments (option
  // first, then its operand and anything after it, such as the /isa address).
  void option(image::OptionKind kind, uint16_t typeCode, std::vector<std::string> arguments,
              const std::string& loadAddressText = "7000:0") {
    request_ = chain::OptionRequest{};
    request_.kind = kind;
    request_.typeCode = typeCode;
    request_.loadAddressText = loadAddressText;
    if (arguments.size() > 1) request_.operand = arguments[1];
    if (kind == image::OptionKind::Isa && request_.operand) {
      chain::applyIsaAddress(request_, arguments.size() > 2 ? &arguments[2] : nullptr);
    }
    namedFiles_ = arguments;
    namedFiles_.push_back(image_.path());
    ctx_.namedFiles = namedFiles_;
  }

  chain::ActionContext& ctx() { return ctx_; }
  chain::OptionRequest& request() { return request_; }
  chain::SlotMarks& slotMarks() { return slotMarks_; }
  image::BiosImage& image() { return image_.image(); }
  TestImage& testImage() { return image_; }
  ScratchDir& dir() { return image_.dir(); }
  std::vector<uint8_t> bytes() { return image_.bytes(); }
  platform::Console& console() { return console_; }
  // Everything printed on standard output so far.
  const std::string& out() const { return out_.text(); }

 private:
  TestImage image_;
  chain::OptionRequest request_;
  chain::SlotMarks slotMarks_{};
  std::vector<std::string> namedFiles_;
  lzh::CodecContext codec_;
  platform::StringStream out_;
  platform::StringStream err_;
  platform::Console console_{out_, err_, false};
  driver::LegacyMessageSink sink_{console_};
  image::ConsoleSink codecTexts_{console_};
  platform::StringInput input_{""};
  std::string previousDir_;
  chain::ActionContext ctx_;
};

}  // namespace torva::testing
