// The demo image: a realistic synthetic 256 KB BIOS image that the build writes to
// build/demo.bin and the README lists. The end-to-end tests list the same image.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace torva::testing {

// System BIOS, logo, VGA and PCI option ROMs, CPU microcode, an ACPI table, an uncompressed
// microcode area and a VGA ROM in the boot block; all compressed components are made by the
// project's own member writer.
std::vector<uint8_t> demoImage();

// Sample inputs that the demo leaves beside the image, named as the README's tasks use them:
// "vga.rom" (a VGA ROM of another device than the image's, so it takes the next slot),
// "lan.rom" (a PCI option ROM of another device than the image's) and "pic.bmp" (a 16-colour
// bitmap for the logo).
std::vector<std::pair<std::string, std::vector<uint8_t>>> demoInputs();

}  // namespace torva::testing
