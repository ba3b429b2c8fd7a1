#include "driver/actions.h"
#include "image/bios_image.h"
#include "platform/console.h"
#include "release/release_extract.h"

namespace torva::driver {
namespace {

// An action whose subsystem is not built yet: say so and end the run there.
void notAvailable(image::RunContext& ctx, const char* what) {
  ctx.console.printf("%s is not available yet.\n", what);
  ctx.run.stopRequested = true;
}

}  // namespace

void SubsystemActions::list(image::RunContext& ctx) { notAvailable(ctx, "Listing"); }

void SubsystemActions::add(image::RunContext& ctx) {
  // Pending the adding and chain subsystems:
  //   chain::PreparedInput prepared;
  //   switch (adding::prepareComponentInput(ctx, prepared)) {
  //     case chain::Preparation::Prepared: break;
  //     case chain::Preparation::Missing:
  //       image::recordError(ctx.run, ctx.run.optionKind);
  //       return;
  //     case chain::Preparation::Rejected:
  //       image::recordError(ctx.run, ctx.run.optionKind);
  //       ctx.run.stopRequested = true;
  //       return;
  //   }
  //   chain::Placement placement = chain::placeComponent(ctx, prepared);
  //   if (auto* at = std::get_if<chain::AppendAt>(&placement)) {
  //     if (chain::appendComponent(ctx, at->position, prepared)) {
  //       image::recordError(ctx.run, ctx.run.optionKind);
  //     }
  //   } else if (auto* full = std::get_if<chain::NoRoom>(&placement)) {
  //     chain::reportNoRoom(ctx, full->position, prepared.input ? prepared.input->size() : 0);
  //     image::recordError(ctx.run, ctx.run.optionKind);
  //   } else {
  //     image::recordError(ctx.run, ctx.run.optionKind);  // Refused: warned already
  //   }
  notAvailable(ctx, "Adding components");
}

void SubsystemActions::bootBlockVga(image::RunContext& ctx) {
  // Pending: prepareComponentInput, then adding::addBootBlockVga(ctx, prepared).
  notAvailable(ctx, "Adding a boot-block VGA ROM");
}

void SubsystemActions::releaseOrExtract(image::RunContext& ctx, bool extract) {
  release::releaseOrExtract(ctx, extract);
}

}  // namespace torva::driver
