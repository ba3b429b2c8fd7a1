#include <string>
#include <vector>

#include "cli/dispatch.h"
#include "driver/command_line.h"
#include "platform/cleanup.h"
#include "platform/console.h"
#include "platform/environment.h"
#include "platform/input.h"
#include "platform/platform.h"
#include "platform/standard_streams.h"

int main(int argc, char** argv) {
  using namespace torva::platform;
  // Before anything is opened: a closed standard stream would hand its number to a file.
  ClosedStreams closed;
  if (!ensureStandardStreamsOpen(&closed)) return 1;
  ProcessStream out(ProcessStream::Which::Out, closed.out);
  ProcessStream err(ProcessStream::Which::Err, closed.err);
  ProcessEnvironment environment(argc > 0 && argv[0] != nullptr ? argv[0] : "torva");
  Console console(out, err, environment.brightShown());
  ProcessInput input;
  Platform platform{console, input, environment};
  installSignalCleanup();
  std::vector<std::string> arguments(argv + (argc > 0 ? 1 : 0), argv + argc);
  const torva::cli::CliStreams streams{out, err, out.isTerminal(), err.isTerminal()};
  // The front end is picked by the first argument: the scripting interface or the legacy line.
  const torva::cli::LegacyFrontEnd legacy{
      [](const std::vector<std::string>& legacyArguments, Platform& legacyPlatform) {
        return torva::driver::runCommandLine(legacyArguments, legacyPlatform);
      },
      torva::driver::usageText};
  int status = torva::cli::runTool(arguments, platform, streams, legacy);
  console.flush();
  return status;
}
