#include "driver/run_state.h"

namespace torva::driver {

void recordError(RunState& run, image::OptionKind kind) {
  const int number = image::kindNumber(kind);
  if (run.errorMode && number >= 1 && number <= 32) run.errorMask |= 1u << (number - 1);
}

}  // namespace torva::driver
