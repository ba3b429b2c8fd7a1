// Names of PCI vendors, devices and classes from the system's PCI ID database (the text format
// of pci.ids: vendors at the start of a line, their devices after one tab, subsystems after two;
// classes after "C ", subclasses after one tab, programming interfaces after two), and the
// names made from them as the system's PCI listing shows them ("Intel Corporation 82540EM
// Gigabit Ethernet Controller [8086:100e]", "Ethernet controller [0200]").
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace torva::image {

// Where the database lies on a Debian system.
inline constexpr const char* PCI_IDS_PATH = "/usr/share/misc/pci.ids";

class PciNames {
 public:
  // No database: every lookup finds nothing, and the names are the IDs alone.
  PciNames() = default;
  // The database in `text`; lines it cannot read are passed over.
  static PciNames parse(std::string_view text);

  bool empty() const { return vendors_.empty() && classes_.empty(); }

  std::optional<std::string> vendor(uint16_t vendorId) const;
  std::optional<std::string> device(uint16_t vendorId, uint16_t deviceId) const;
  // The class of `classCode` (base class, subclass, programming interface): the subclass's name,
  // or the base class's when the subclass is not in the database.
  std::optional<std::string> deviceClass(uint32_t classCode) const;
  std::optional<std::string> programmingInterface(uint32_t classCode) const;

  // "Vendor Device [vvvv:dddd]": the vendor's name when known, the device's or "Device".
  std::string deviceText(uint16_t vendorId, uint16_t deviceId) const;
  // "Class name [ccss]", or "Class [ccss]" when the class is not known.
  std::string classText(uint32_t classCode) const;

 private:
  std::map<uint16_t, std::string> vendors_;
  std::map<uint32_t, std::string> devices_;  // vendor << 16 | device
  std::map<uint32_t, std::string> classes_;  // base << 16 | 0xFF00 for a base class alone,
                                             // base << 16 | sub << 8 | 0xFF for a subclass,
                                             // the whole class code for an interface
};

}  // namespace torva::image
