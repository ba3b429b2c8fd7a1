#include "platform/environment.h"

#include <unistd.h>

#include <cstdlib>

extern char** environ;

namespace torva::platform {

std::vector<std::string> ProcessEnvironment::entries() const {
  std::vector<std::string> result;
  for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
    result.emplace_back(*entry);
  }
  return result;
}

bool ProcessEnvironment::brightShown() const {
  return ::isatty(STDOUT_FILENO) == 1 && std::getenv("NO_COLOR") == nullptr;
}

}  // namespace torva::platform
