/*
 * Sets a failed option's bit in the run's error mask, so that kind 3 gives 0x4.
 */
#include "driver/run_state.h"

namespace torva::driver {

void recordError(RunState& run, image::OptionKind kind) {
  const int number = image::kindNumber(kind);
  if (run.errorMode && number >= 1 && number <= static_cast<int>(image::OPTION_KIND_COUNT)) {
    run.errorMask |= uint64_t{1} << (number - 1);
  }
}

}  // namespace torva::driver
