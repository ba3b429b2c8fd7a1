#include "adding/boot_block_vga.h"

#include <cstdint>
#include <string>
#include <vector>

#include "image/bios_image.h"
#include "image/image_layout.h"
#include "platform/console.h"
#include "platform/file.h"

namespace torva::adding {

chain::ActionOutcome addBootBlockVga(chain::ActionContext& ctx, const chain::OptionRequest& request,
                                     chain::PreparedInput& prepared) {
  image::BiosImage& image = ctx.image;
  if (!prepared.input || !prepared.input->isOpen()) return chain::ActionOutcome::Done;
  const uint32_t slot = image::findBootBlockVgaSlot(image, image.topBase, image::BootVgaMode::Slot);
  if (slot == image::BOOT_VGA_ROOM_END) {
    // No room reserved: nothing is written, and the run goes on.
    chain::warn(
        ctx, chain::MessageCode::NoBootBlockRoom,
        platform::formatText("WARNING : %s has no boot-block VGA room: the VGA ROM was not added.",
                             platform::printableText(image.imageName).c_str()),
        {}, chain::Severity::Error);
    return chain::ActionOutcome::Failed;
  }

  // A marker in the last blocks leaves a slot at or past the end of the room: no room at all.
  const uint32_t roomSize = slot < image::BOOT_VGA_ROOM_END ? image::BOOT_VGA_ROOM_END - slot : 0;
  if (roomSize < prepared.romSize) {
    chain::Message message =
        chain::warningMessage(chain::MessageCode::NoBootBlockRoom,
                              platform::formatText("%s have not enough space for adding ROM.",
                                                   image.shownImageName().c_str()),
                              {prepared.romSize, roomSize}, chain::Severity::Error);
    message.linesAfter = 1;
    chain::report(ctx, std::move(message));
    return chain::ActionOutcome::Failed;
  }

  const std::string shown = request.shownOperandText();
  chain::report(
      ctx, chain::makeMessage(chain::Severity::Info, chain::MessageCode::BootBlockVgaAdding,
                              platform::formatText("adding %s into the boot block", shown.c_str()),
                              {shown}));
  // The whole room is built first: the ROM, 0xFF where the file ends early, 0xFF after it.
  std::vector<uint8_t> room(roomSize, 0xFF);
  if (prepared.input->seek(0)) prepared.input->read(room.data(), prepared.romSize);
  if (prepared.input->failed()) {
    // A failed read is no short file: the room would get 0xFF in place of the ROM's bytes.
    chain::Message message =
        chain::warningMessage(chain::MessageCode::InputRejected,
                              platform::formatText("Can't read %s file: %s", shown.c_str(),
                                                   platform::lastSystemError().c_str()),
                              {}, chain::Severity::Error);
    message.linesBefore = 1;
    chain::report(ctx, std::move(message));
    return chain::ActionOutcome::Failed;
  }
  if (!image.writeAt(image.topBase + slot, room.data(), room.size())) {
    chain::Message message = chain::warningMessage(
        chain::MessageCode::ImageWriteFailed,
        platform::formatText("WARNING : Can't write %s.", image.shownImageName().c_str()), {},
        chain::Severity::Error);
    message.linesBefore = 1;
    chain::report(ctx, std::move(message));
    return chain::ActionOutcome::Failed;
  }
  chain::report(ctx, chain::makeMessage(
                         chain::Severity::Info, chain::MessageCode::BootBlockVgaAdded,
                         platform::formatText("%s is in the boot block", shown.c_str()), {shown}));
  return chain::ActionOutcome::Done;
}

}  // namespace torva::adding
