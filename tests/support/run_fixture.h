// A RunContext around a TestImage, for unit tests of actions: run state, codec, a console that
// collects its output, no typed input. The current directory is the image's scratch directory
// while the fixture lives, since the actions keep their work files there.
#pragma once

#include <unistd.h>

#include <cstdlib>
#include <stdexcept>
#include <string>
#include <vector>

#include "image/run_state.h"
#include "lzh/codec_context.h"
#include "platform/console.h"
#include "platform/input.h"
#include "support/image_fixture.h"

namespace torva::testing {

class RunFixture {
 public:
  explicit RunFixture(ImageBuilder& builder, const std::string& name = "image.bin")
      : image_(builder, name), ctx_{run_, image_.image(), codec_, console_, input_} {
    char* previous = ::getcwd(nullptr, 0);
    if (previous == nullptr) throw std::runtime_error("getcwd failed");
    previousDir_ = previous;
    ::free(previous);
    if (::chdir(image_.dir().path().c_str()) != 0) throw std::runtime_error("chdir failed");
    run_.imageName = name;
  }
  ~RunFixture() { (void)::chdir(previousDir_.c_str()); }
  RunFixture(const RunFixture&) = delete;
  RunFixture& operator=(const RunFixture&) = delete;

  // Sets the per-argument state of an option as the driver does: kind, type code and the
  // arguments (option first, then its operand and anything after it).
  void option(int optionKind, uint16_t typeCode, std::vector<std::string> arguments) {
    run_.optionKind = optionKind;
    run_.typeCode = typeCode;
    run_.isaSegment = 0;
    run_.stopRequested = false;
    run_.arguments = std::move(arguments);
    run_.argumentIndex = 0;
    run_.bareKind = run_.arguments.size() > 1 ? 0 : optionKind;
  }

  image::RunContext& ctx() { return ctx_; }
  image::RunState& run() { return run_; }
  image::BiosImage& image() { return image_.image(); }
  TestImage& testImage() { return image_; }
  ScratchDir& dir() { return image_.dir(); }
  std::vector<uint8_t> bytes() { return image_.bytes(); }
  // Everything printed on standard output so far.
  const std::string& out() const { return out_.text(); }

 private:
  TestImage image_;
  image::RunState run_;
  lzh::CodecContext codec_;
  platform::StringStream out_;
  platform::StringStream err_;
  platform::Console console_{out_, err_, false};
  platform::StringInput input_{""};
  std::string previousDir_;
  image::RunContext ctx_;
};

}  // namespace torva::testing
