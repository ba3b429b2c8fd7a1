// The demo image: a realistic synthetic 256 KB BIOS image that the build writes to
// build/demo.bin and the README lists. The end-to-end tests list the same image.
#pragma once

#include <cstdint>
#include <vector>

namespace torva::testing {

// System BIOS, logo, VGA and PCI option ROMs, CPU microcode, an ACPI table, an uncompressed
// microcode area and a VGA ROM in the boot block; all compressed components are made by the
// project's own member writer.
std::vector<uint8_t> demoImage();

}  // namespace torva::testing
