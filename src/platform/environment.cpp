/*
 * Lists the environment of the process and decides from it whether bright text or colour may be
 * shown. brightShown passes the terminal test of the platform at hand to colourShown, which looks
 * up its two variables with environmentValue. Entries are read again for each lookup, so nothing
 * is cached here.
 */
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
  return colourShown(ColourChoice::Auto, outputIsTerminal(), *this);
}

std::optional<std::string> environmentValue(const Environment& environment, std::string_view name) {
  for (const std::string& entry : environment.entries()) {
    // The strict size test keeps the index of '=' inside the entry, and that '=' keeps
    // "TERMINFO=x" from answering for "TERM". The first match wins, and "A=b=c" gives "b=c".
    if (entry.size() > name.size() && entry.compare(0, name.size(), name) == 0 &&
        entry[name.size()] == '=') {
      return entry.substr(name.size() + 1);
    }
  }
  return std::nullopt;
}

bool colourShown(ColourChoice choice, bool isTerminal, const Environment& environment) {
  switch (choice) {
    case ColourChoice::Always:
      return true;
    case ColourChoice::Never:
      return false;
    case ColourChoice::Auto:
      break;
  }
  if (!isTerminal) return false;
  const std::optional<std::string> noColour = environmentValue(environment, "NO_COLOR");
  if (noColour && !noColour->empty()) return false;
  const std::optional<std::string> term = environmentValue(environment, "TERM");
  // An unset TERM does not stop colour; only the exact value "dumb" does.
  return !(term && *term == "dumb");
}

}  // namespace torva::platform
