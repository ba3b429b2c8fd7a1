// The operations the engine runs on the image, behind one narrow interface so that a front end's
// loop can be driven by a test double.
#pragma once

#include "chain/action.h"

namespace torva::engine {

class Operations {
 public:
  virtual ~Operations() = default;
  // /D without an operand: the listing and space report.
  virtual chain::ActionOutcome list(chain::ActionContext& ctx,
                                    const chain::OptionRequest& request) = 0;
  // Any add option: input preparation, placement, appending.
  virtual chain::ActionOutcome add(chain::ActionContext& ctx,
                                   const chain::OptionRequest& request) = 0;
  // /btvga on an image with a banked boot block.
  virtual chain::ActionOutcome bootBlockVga(chain::ActionContext& ctx,
                                            const chain::OptionRequest& request) = 0;
  // An option followed by "release" (extract false) or "extract" (extract true).
  virtual chain::ActionOutcome releaseOrExtract(chain::ActionContext& ctx,
                                                const chain::OptionRequest& request,
                                                bool extract) = 0;
};

// The real actions: the chain, adding and release subsystems.
class SubsystemOperations final : public Operations {
 public:
  chain::ActionOutcome list(chain::ActionContext& ctx,
                            const chain::OptionRequest& request) override;
  chain::ActionOutcome add(chain::ActionContext& ctx, const chain::OptionRequest& request) override;
  chain::ActionOutcome bootBlockVga(chain::ActionContext& ctx,
                                    const chain::OptionRequest& request) override;
  chain::ActionOutcome releaseOrExtract(chain::ActionContext& ctx,
                                        const chain::OptionRequest& request, bool extract) override;
};

}  // namespace torva::engine
