// The operations the engine runs on the image, behind one narrow interface so that a front end's
// loop can be driven by a test double.
#pragma once

#include "chain/action.h"
#include "chain/listing.h"
#include "release/release_extract.h"

namespace torva::engine {

class Operations {
 public:
  virtual ~Operations() = default;
  // /D without an operand: the listing and space report, to `listing`.
  virtual chain::ActionOutcome list(chain::ActionContext& ctx, const chain::OptionRequest& request,
                                    chain::ListingSink& listing) = 0;
  // Any add option: input preparation, placement, appending.
  virtual chain::ActionOutcome add(chain::ActionContext& ctx,
                                   const chain::OptionRequest& request) = 0;
  // /btvga on an image with a banked boot block.
  virtual chain::ActionOutcome bootBlockVga(chain::ActionContext& ctx,
                                            const chain::OptionRequest& request) = 0;
  // An option followed by "release" (extract false) or "extract" (extract true), its questions
  // asked through `dialogue`.
  virtual chain::ActionOutcome releaseOrExtract(chain::ActionContext& ctx,
                                                const chain::OptionRequest& request, bool extract,
                                                release::ReleaseDialogue& dialogue) = 0;
};

// The real actions: the chain, adding and release subsystems.
class SubsystemOperations final : public Operations {
 public:
  chain::ActionOutcome list(chain::ActionContext& ctx, const chain::OptionRequest& request,
                            chain::ListingSink& listing) override;
  chain::ActionOutcome add(chain::ActionContext& ctx, const chain::OptionRequest& request) override;
  chain::ActionOutcome bootBlockVga(chain::ActionContext& ctx,
                                    const chain::OptionRequest& request) override;
  chain::ActionOutcome releaseOrExtract(chain::ActionContext& ctx,
                                        const chain::OptionRequest& request, bool extract,
                                        release::ReleaseDialogue& dialogue) override;
};

}  // namespace torva::engine
