// Real option ROMs from Debian packages (seabios, ipxe-qemu), for tests that need inputs nobody
// on this project made. Where they are missing the test skips, except under CI=true, where it
// fails: a broken install must not pass unseen.
#pragma once

#include <optional>
#include <string>

namespace torva::testing {

// True when CI=true: missing peers and material fail the test instead of skipping it.
bool materialRequired();

// A real VGA BIOS: seabios's vgabios-stdvga.bin, whose PCI data structure lies past 32 KB.
std::optional<std::string> realVgaBios();

// A real PCI network boot ROM larger than 64 KB from ipxe-qemu: the smallest such ROM (ties by
// name) that begins with 0x55 0xAA.
std::optional<std::string> realPciBootRom();

// A real network boot ROM of ipxe-qemu that holds a legacy and an EFI image (efi-*.rom): the
// smallest one (ties by name).
std::optional<std::string> realEfiBootRom();

}  // namespace torva::testing

// Skips the test when `available` is false, or fails it under CI=true. `what` names the missing
// peer or material and the package that brings it.
#define TORVA_REQUIRE_MATERIAL(available, what)                                    \
  do {                                                                             \
    if (!(available)) {                                                            \
      if (::torva::testing::materialRequired()) FAIL() << (what) << " is missing"; \
      GTEST_SKIP() << (what) << " is not installed";                               \
    }                                                                              \
  } while (false)
