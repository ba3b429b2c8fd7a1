#include "cli/manifest_apply.h"

#include "cli/dispatch.h"

namespace torva::cli {

int runApply(const CliOptions& /*options*/, CliOutput& output) {
  output.error("--apply is not available yet");
  return STATUS_FAILED;
}

}  // namespace torva::cli
