#include "platform/environment.h"

#include <cstdlib>

#ifdef _WIN32
#include "platform/windows_api.h"
#else
#include <unistd.h>

extern char** environ;
#endif

namespace torva::platform {

namespace {

#ifdef _WIN32
char** processEntries() { return _environ; }

bool outputIsTerminal() {
  DWORD mode = 0;
  return ::GetConsoleMode(::GetStdHandle(STD_OUTPUT_HANDLE), &mode) != 0;
}
#else
char** processEntries() { return environ; }

bool outputIsTerminal() { return ::isatty(STDOUT_FILENO) == 1; }
#endif

}  // namespace

std::vector<std::string> ProcessEnvironment::entries() const {
  std::vector<std::string> result;
  for (char** entry = processEntries(); entry != nullptr && *entry != nullptr; ++entry) {
    result.emplace_back(*entry);
  }
  return result;
}

bool ProcessEnvironment::brightShown() const {
  return outputIsTerminal() && std::getenv("NO_COLOR") == nullptr;
}

}  // namespace torva::platform
