/*
 * Checks how extractAllName builds a file name from a component's index, kind, optional slot and
 * stored name.
 */
#include "cli/editing.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace torva::cli {
namespace {

// The names --extract-all writes are plain file names in the directory, unique by index.
TEST(ExtractAllName, IndexKindSlotAndAPlainStoredName) {
  struct Case {
    size_t index;
    std::string kind;
    std::optional<char> slot;
    std::string storedName;
    std::string expected;
  };
  const Case cases[] = {
      {0, "system", std::nullopt, "original.bin", "00-system-original.bin"},
      {2, "vga", '1', "vga.rom", "02-vga1-vga.rom"},
      {13, "pci", 'B', "../../etc/passwd", "13-pciB-passwd"},
      {4, "oem0", std::nullopt, "C:\\roms\\oem.bin", "04-oem0-oem.bin"},
      {5, "logo", std::nullopt, "", "05-logo-extract.bin"},
      {6, "isa", '3', "dir/", "06-isa3-extract.bin"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(extractAllName(c.index, c.kind, c.slot, c.storedName), c.expected) << c.storedName;
  }
}

}  // namespace
}  // namespace torva::cli
