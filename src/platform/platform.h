// Everything of the operating system that the tool uses, handed to runCommandLine as one bundle.
#pragma once

#include "platform/console.h"
#include "platform/environment.h"
#include "platform/input.h"

namespace torva::platform {

struct Platform {
  Console& console;
  InputSource& input;
  const Environment& environment;
};

}  // namespace torva::platform
