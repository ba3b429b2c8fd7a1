// The actions the per-argument loop runs, behind one narrow interface so that the loop can be
// driven by a test double.
#pragma once

#include "image/run_state.h"

namespace torva::driver {

class Actions {
 public:
  virtual ~Actions() = default;
  // /D without an operand: the listing and space report.
  virtual void list(image::RunContext& ctx) = 0;
  // Any add option: input preparation, placement, appending.
  virtual void add(image::RunContext& ctx) = 0;
  // /btvga on an image with a banked boot block.
  virtual void bootBlockVga(image::RunContext& ctx) = 0;
  // An option followed by "release" (extract false) or "extract" (extract true).
  virtual void releaseOrExtract(image::RunContext& ctx, bool extract) = 0;
};

// The real actions: the chain, adding and release subsystems.
class SubsystemActions final : public Actions {
 public:
  void list(image::RunContext& ctx) override;
  void add(image::RunContext& ctx) override;
  void bootBlockVga(image::RunContext& ctx) override;
  void releaseOrExtract(image::RunContext& ctx, bool extract) override;
};

}  // namespace torva::driver
