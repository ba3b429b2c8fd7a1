/*
 * Parses a small PCI ID database and checks the texts built from it for devices, classes and
 * programming interfaces. Lookups fall back step by step, from the full name to the vendor or base
 * class and then to a generic word, with the numeric ID kept at the end. Indentation and the
 * preceding section decide what a line means, so the sample mixes vendor, device, subsystem and
 * class lines. A default-constructed PciNames acts as an empty database.
 */
#include "image/pci_names.h"

#include <gtest/gtest.h>

#include <string>

namespace torva::image {
namespace {

// A database in the format of the system's, with its comments, subsystems and class sections.
constexpr const char* DATABASE =
    "#\tList of PCI ID's\n"
    "#\n"
    "1af4  Red Hat, Inc.\n"
    "\t1000  Virtio network device\n"
    "\t\t01de fffb  Propolis Virtio network device\n"
    "\t1041  Virtio 1.0 network device\n"
    "8086  Intel Corporation\r\n"
    "\t100e  82540EM Gigabit Ethernet Controller\r\n"
    "abcd  Broken\n"
    "\tzzzz  not a device line\n"
    "\n"
    "# List of known device classes, subclasses and programming interfaces\n"
    "C 02  Network controller\n"
    "\t00  Ethernet controller\n"
    "C 03  Display controller\n"
    "\t00  VGA compatible controller\n"
    "\t\t00  VGA controller\n"
    "\t\t01  8514 controller\n"
    "\t80  Display controller\n";

TEST(PciNames, NamesDevicesAndClassesAsThePciListingDoes) {
  // The Intel lines end in CR LF, and the expected texts show that the CR must not stay in a name.
  // The malformed "zzzz" line is skipped without losing its vendor, abcd.
  const PciNames names = PciNames::parse(DATABASE);
  struct Case {
    uint16_t vendor;
    uint16_t device;
    const char* expected;
  } devices[] = {
      {0x8086, 0x100E, "Intel Corporation 82540EM Gigabit Ethernet Controller [8086:100e]"},
      {0x1AF4, 0x1041, "Red Hat, Inc. Virtio 1.0 network device [1af4:1041]"},
      {0x8086, 0xFFFF, "Intel Corporation Device [8086:ffff]"},
      {0x1234, 0x1111, "Device [1234:1111]"},
      {0xABCD, 0x0001, "Broken Device [abcd:0001]"},
  };
  for (const Case& c : devices) {
    EXPECT_EQ(names.deviceText(c.vendor, c.device), c.expected);
  }
  // A class code packs base class, subclass and programming interface from the high byte down:
  // 0x030001 is 03, 00, 01. The bracketed ID leaves out the interface byte.
  struct ClassCase {
    uint32_t classCode;
    const char* expected;
  } classes[] = {
      {0x030000, "VGA compatible controller [0300]"},
      {0x020000, "Ethernet controller [0200]"},
      {0x037700, "Display controller [0377]"},  // an unknown subclass: its base class
      {0xEE7700, "Class [ee77]"},
  };
  for (const ClassCase& c : classes) EXPECT_EQ(names.classText(c.classCode), c.expected);
  EXPECT_EQ(names.programmingInterface(0x030001), "8514 controller");
  EXPECT_FALSE(names.programmingInterface(0x020000));
  // Subsystem lines and class lines never name devices.
  EXPECT_FALSE(names.device(0x1AF4, 0x01DE));
  // Reading "C 02" and its "00" line as a vendor section would make up names such as this one.
  EXPECT_FALSE(names.vendor(0x0002));
}

TEST(PciNames, WithoutADatabaseTheIdsAlone) {
  const PciNames none;
  EXPECT_TRUE(none.empty());
  EXPECT_EQ(none.deviceText(0x8086, 0x100E), "Device [8086:100e]");
  EXPECT_EQ(none.classText(0x030000), "Class [0300]");
  EXPECT_TRUE(PciNames::parse("garbage\n\t\t\nC\n").empty());
  // A name cannot drive a terminal.
  EXPECT_EQ(PciNames::parse("1111  Evil\x1b[2J Corp\n").vendor(0x1111), "Evil?[2J Corp");
}

}  // namespace
}  // namespace torva::image
