#include "adding/boot_block_vga.h"

#include <cstdint>
#include <string>
#include <vector>

#include "image/bios_image.h"
#include "image/image_layout.h"
#include "platform/console.h"

namespace torva::adding {

void addBootBlockVga(image::RunContext& ctx, chain::PreparedInput& prepared) {
  image::BiosImage& image = ctx.image;
  if (!prepared.input || !prepared.input->isOpen()) return;
  const uint32_t slot = image::findBootBlockVgaSlot(image, image.topBase, image::BootVgaMode::Slot);
  if (slot == image::BOOT_VGA_ROOM_END) return;  // no room reserved

  // A marker in the last blocks leaves a slot at or past the end of the room: no room at all.
  const uint32_t roomSize = slot < image::BOOT_VGA_ROOM_END ? image::BOOT_VGA_ROOM_END - slot : 0;
  if (roomSize < prepared.romSize) {
    ctx.console.warnf("%s have not enough space for adding ROM.", image.imageName.c_str());
    ctx.console.print("\n");
    image::recordError(ctx.run, ctx.run.optionKind);
    return;
  }

  const std::string* operand = ctx.run.operand();
  ctx.console.printf("Adding %s into BootBlock ..... ", operand ? operand->c_str() : "");
  // The whole room is built first: the ROM, 0xFF where the file ends early, 0xFF after it.
  std::vector<uint8_t> room(roomSize, 0xFF);
  if (prepared.input->seek(0)) prepared.input->read(room.data(), prepared.romSize);
  if (!image.writeAt(image.topBase + slot, room.data(), room.size())) {
    ctx.console.print("\n");
    ctx.console.warnf("WARNING : Can't write %s.", image.imageName.c_str());
    image::recordError(ctx.run, ctx.run.optionKind);
    return;
  }
  ctx.console.print("Success\n");
}

}  // namespace torva::adding
