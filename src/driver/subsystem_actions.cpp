/*
 * Carries out the actions of a run by handing each to the subsystem that does it, with the run
 * context passed along. Only add chains several steps: it prepares the input, finds a place, then
 * appends the component or reports the lack of room.
 */
#include <variant>

#include "adding/boot_block_vga.h"
#include "adding/input_preparation.h"
#include "chain/appending.h"
#include "chain/listing.h"
#include "chain/placement.h"
#include "chain/prepared_input.h"
#include "driver/actions.h"
#include "image/bios_image.h"
#include "platform/console.h"
#include "release/release_extract.h"

namespace torva::driver {
void SubsystemActions::list(image::RunContext& ctx) { chain::listComponents(ctx); }

void SubsystemActions::add(image::RunContext& ctx) {
  // Missing and rejected inputs are reported and recorded by the preparation itself.
  chain::PreparedInput prepared;
  if (adding::prepareComponentInput(ctx, prepared) != chain::Preparation::Prepared) return;
  const chain::Placement placement = chain::placeComponent(ctx, prepared);
  if (const auto* at = std::get_if<chain::AppendAt>(&placement)) {
    // A true result stands for a failure here: it is the case that records the error.
    if (chain::appendComponent(ctx, at->position, prepared)) {
      image::recordError(ctx.run, ctx.run.optionKind);
    }
  } else if (const auto* full = std::get_if<chain::NoRoom>(&placement)) {
    // The length is worked out for the same position that the report is given.
    chain::reportNoRoom(ctx, full->position, chain::componentLength(ctx, full->position, prepared));
    image::recordError(ctx.run, ctx.run.optionKind);
  }
  // Refused: the scan has warned and recorded the error.
}

void SubsystemActions::bootBlockVga(image::RunContext& ctx) {
  chain::PreparedInput prepared;
  if (adding::prepareComponentInput(ctx, prepared) != chain::Preparation::Prepared) return;
  // No placement step here: the prepared input goes straight to the boot-block code.
  adding::addBootBlockVga(ctx, prepared);
}

void SubsystemActions::releaseOrExtract(image::RunContext& ctx, bool extract) {
  release::releaseOrExtract(ctx, extract);
}

}  // namespace torva::driver
