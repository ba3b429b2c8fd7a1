// The scripting interface with its command line and its image both from the fuzzer's bytes, the
// image held in memory: the text before the first NUL byte is the command line (one argument per
// line; the image's name is added last), the bytes after it the image. Besides the sanitizers'
// findings: the status is one of the interface's four, a run that fails (or a dry run, or
// --list and --verify) leaves the image as it was and writes no file at all, every JSON result is
// a whole document, and no staged file stays behind.
#include <cstddef>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <vector>

#include "cli/dispatch.h"
#include "driver/command_line.h"
#include "engine/image_store.h"
#include "fuzz_support.h"
#include "platform/console.h"
#include "platform/environment.h"
#include "platform/input.h"
#include "platform/platform.h"

namespace {

using namespace torva;

const char* const IMAGE = "image.bin";

struct Input {
  std::vector<std::string> arguments;
  std::vector<uint8_t> image;
};

Input split(const uint8_t* data, size_t size) {
  Input input;
  size_t at = 0;
  std::string argument;
  for (; at < size && data[at] != 0; ++at) {
    if (data[at] == '\n') {
      if (!argument.empty()) input.arguments.push_back(argument);
      argument.clear();
    } else {
      argument.push_back(static_cast<char>(data[at]));
    }
  }
  if (!argument.empty()) input.arguments.push_back(argument);
  input.arguments.push_back(IMAGE);
  if (at < size) input.image.assign(data + at + 1, data + size);
  return input;
}

bool mayWrite(const std::vector<std::string>& arguments) {
  for (const std::string& argument : arguments) {
    if (argument == "--dry-run" || argument == "--list" || argument == "--verify" ||
        argument == "--help" || argument == "--version") {
      return false;
    }
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::enterWorkDirectory();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::enterWorkDirectory();
  fuzz::removeAllBut({});
  const Input input = split(data, size);
  // "--" hands the rest to the legacy line, which the other targets cover. Files are written only
  // in the work directory: an argument that could name another place is not run.
  if (input.arguments.front() == "--" || input.arguments.front().rfind("--", 0) != 0) return 0;
  for (const std::string& argument : input.arguments) {
    if (argument.find_first_of("/\\") != std::string::npos ||
        argument.find("..") != std::string::npos) {
      return 0;
    }
  }

  engine::MemoryStore store(input.image);
  platform::StringStream out;
  platform::StringStream err;
  platform::Console console(out, err, false);
  platform::StringInput answers("");
  platform::FixedEnvironment environment({}, "torva");
  platform::Platform platform{console, answers, environment};
  const cli::LegacyFrontEnd legacy{
      [](const std::vector<std::string>&, platform::Platform&) { return 0; }, driver::usageText};
  const int status =
      cli::runScripting(input.arguments, platform, {out, err, false, false}, legacy, &store);
  fuzz::ToolRun run{status, out.text(), err.text()};

  fuzz::require(status >= 0 && status <= 3, "a status the interface does not have", &run);
  fuzz::require(fuzz::leftoverTemporary().empty(), "a staged file was left behind", &run);
  const std::set<std::string> left = fuzz::entries();
  if (status != 0 || !mayWrite(input.arguments)) {
    fuzz::require(store.bytes == input.image, "a run that writes nothing changed the image", &run);
    fuzz::require(left.empty(), "a run that writes nothing left a file", &run);
  }
  if (status == 0 && !run.out.empty() && run.out.front() == '{') {
    fuzz::require(nlohmann::json::accept(run.out), "a JSON result that does not parse", &run);
  }
  return 0;
}
