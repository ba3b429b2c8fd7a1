// A scratch directory holding the demo image and its sample inputs, for end-to-end tests.
#pragma once

#include "support/demo_image.h"
#include "support/tool_runner.h"

namespace torva::testing {

struct DemoDir {
  static constexpr const char* IMAGE = "demo.bin";
  ScratchDir dir;
  DemoDir() {
    dir.write(IMAGE, demoImage());
    for (const auto& [name, bytes] : demoInputs()) dir.write(name, bytes);
  }
};

}  // namespace torva::testing
