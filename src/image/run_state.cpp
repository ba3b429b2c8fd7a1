/*
 * Finds the current option's operand from its place in the argument list, clears the per-option
 * fields and collects error bits.
 */
#include "image/run_state.h"

namespace torva::image {
namespace {

// With "/other", an address and a file, argumentIndex is 1 once the address is consumed, so the
// operand is argument 2.
size_t operandIndex(const RunState& run) { return run.argumentIndex + 1; }

}  // namespace

const std::string* RunState::operand() const {
  if (bareKind != 0) return nullptr;
  size_t index = operandIndex(*this);
  return index < arguments.size() ? &arguments[index] : nullptr;
}

const std::string* RunState::argumentAfterOperand() const {
  size_t index = operandIndex(*this) + 1;
  return bareKind == 0 && index < arguments.size() ? &arguments[index] : nullptr;
}

void RunState::resetArgumentState() {
  optionKind = 0;
  bareKind = 0;
  typeCode = 0;
  isaSegment = 0;
  stopRequested = false;
}

void recordError(RunState& run, int optionKind) {
  // Kind 1 sets bit 0 and kind 32 bit 31. Higher kinds, such as BTVGA (37), leave no mark, since
  // shifting a 32-bit value that far is undefined.
  if (run.errorMode && optionKind >= 1 && optionKind <= 32) {
    run.errorMask |= 1u << (optionKind - 1);
  }
}

}  // namespace torva::image
