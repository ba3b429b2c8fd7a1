/*
 * Joins the chain, adding and release subsystems into the operations a run calls. An add passes
 * through three stages, each needing the result of the one before: the input is prepared, a place
 * is found for it, and it is appended there. A stage that fails ends the operation with an outcome
 * that also tells whether the run should stop. The listing and the release or extract are handed
 * straight on.
 */
#include "engine/operations.h"

#include <variant>

#include "adding/boot_block_vga.h"
#include "adding/input_preparation.h"
#include "chain/appending.h"
#include "chain/listing.h"
#include "chain/placement.h"
#include "chain/prepared_input.h"
#include "release/release_extract.h"

namespace torva::engine {
namespace {

using chain::ActionOutcome;

// How an add ends when its input could not be prepared.
ActionOutcome outcomeOf(chain::Preparation preparation) {
  // Missing input fails this one operation, while Rejected and Stopped also stop the run. Both
  // callers test for Prepared first, so that case only completes the switch.
  switch (preparation) {
    case chain::Preparation::Prepared:
      return ActionOutcome::Done;
    case chain::Preparation::Missing:
      return ActionOutcome::Failed;
    case chain::Preparation::Rejected:
      return ActionOutcome::FailedAndStop;
    case chain::Preparation::Stopped:
      break;
  }
  // A malformed /isa address: the add did not happen, as with a bad /other address.
  return ActionOutcome::FailedAndStop;
}

}  // namespace

ActionOutcome SubsystemOperations::list(chain::ActionContext& ctx, const chain::OptionRequest&,
                                        chain::ListingSink& listing) {
  return chain::listComponents(ctx, listing);
}

ActionOutcome SubsystemOperations::add(chain::ActionContext& ctx,
                                       const chain::OptionRequest& request) {
  chain::PreparedInput prepared;
  const chain::Preparation preparation = adding::prepareComponentInput(ctx, request, prepared);
  // Returning here keeps an unprepared input away from the placement, so the chain is not searched
  // for it.
  if (preparation != chain::Preparation::Prepared) return outcomeOf(preparation);
  const chain::Placement placement = chain::placeComponent(ctx, request, prepared);
  // The variant holds the place to append at, a NoRoom, or a refusal; only the first leads on to
  // appendComponent.
  if (const auto* at = std::get_if<chain::AppendAt>(&placement)) {
    return chain::appendComponent(ctx, request, *at, prepared);
  }
  if (const auto* full = std::get_if<chain::NoRoom>(&placement)) {
    // The length is worked out for the position where room ran out, because componentLength
    // depends on the position as well as on the input.
    chain::reportNoRoom(ctx, full->position,
                        chain::componentLength(request, full->position, prepared));
  }
  // No room, or refused: the scan has warned.
  return ActionOutcome::Failed;
}

ActionOutcome SubsystemOperations::bootBlockVga(chain::ActionContext& ctx,
                                                const chain::OptionRequest& request) {
  chain::PreparedInput prepared;
  const chain::Preparation preparation = adding::prepareComponentInput(ctx, request, prepared);
  if (preparation != chain::Preparation::Prepared) return outcomeOf(preparation);
  // Shares the preparation with add but skips placeComponent: addBootBlockVga gets the prepared
  // input directly.
  return adding::addBootBlockVga(ctx, request, prepared);
}

ActionOutcome SubsystemOperations::releaseOrExtract(chain::ActionContext& ctx,
                                                    const chain::OptionRequest& request,
                                                    bool extract,
                                                    release::ReleaseDialogue& dialogue) {
  return release::releaseOrExtract(ctx, request, extract, dialogue);
}

}  // namespace torva::engine
