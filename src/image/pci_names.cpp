/*
 * Turns the text of a PCI ID database into lookup maps and builds display names from them. The
 * parser goes through the text once, line by line, and remembers which vendor, class or subclass
 * the tabbed lines below belong to. Class names of three depths share one map, kept apart by
 * filler bytes in the key, so the lookups must build their keys just as the parser does. A missing
 * name is no error: the text builders fall back to a plain word and the numeric ID.
 */
#include "image/pci_names.h"

#include <cstdio>

namespace torva::image {
namespace {

// Fillers for the unused low bytes of a class key: class 03 is stored at 0x03FF00 and its subclass
// 00 at 0x0300FF.
constexpr uint32_t BASE_ONLY = 0xFF00;
constexpr uint32_t SUBCLASS_ONLY = 0xFF;

// Reads exactly `digits` characters and ignores what follows, so "8086  Intel" with 4 gives
// 0x8086. A short text or a character that is not hexadecimal gives none, never a partial value.
std::optional<uint32_t> hexField(std::string_view text, size_t digits) {
  if (text.size() < digits) return std::nullopt;
  uint32_t value = 0;
  for (size_t i = 0; i < digits; ++i) {
    const char c = text[i];
    uint32_t digit = 0;
    if (c >= '0' && c <= '9') {
      digit = static_cast<uint32_t>(c - '0');
    } else if (c >= 'a' && c <= 'f') {
      digit = static_cast<uint32_t>(c - 'a' + 10);
    } else if (c >= 'A' && c <= 'F') {
      digit = static_cast<uint32_t>(c - 'A' + 10);
    } else {
      return std::nullopt;
    }
    value = value << 4 | digit;
  }
  return value;
}

// The name after the ID and its separating blanks: "8086  Intel Corporation" gives
// "Intel Corporation"; none when no blank follows the ID.
std::optional<std::string> nameAfter(std::string_view line, size_t idEnd) {
  if (idEnd >= line.size() || (line[idEnd] != ' ' && line[idEnd] != '\t')) return std::nullopt;
  size_t start = line.find_first_not_of(" \t", idEnd);
  if (start == std::string_view::npos) return std::nullopt;
  size_t end = line.size();
  while (end > start && (line[end - 1] == ' ' || line[end - 1] == '\r')) --end;
  // Names go to terminals and pictures: control characters show as '?'.
  std::string name(line.substr(start, end - start));
  for (char& c : name) {
    // The cast matters where char is signed: bytes from 0x80 up, as in UTF-8 names, would
    // otherwise be negative and turn into '?'.
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = '?';
  }
  return name;
}

template <typename Map, typename Key>
std::optional<std::string> found(const Map& map, Key key) {
  const auto it = map.find(key);
  if (it == map.end()) return std::nullopt;
  return it->second;
}

}  // namespace

PciNames PciNames::parse(std::string_view text) {
  PciNames names;
  // The vendor whose devices follow, the class whose subclasses follow and the subclass whose
  // programming interfaces follow; -1 for none.
  int32_t vendor = -1;
  int32_t base = -1;
  int32_t sub = -1;
  bool inClasses = false;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view line = text.substr(start, end - start);
    // For a last line without a newline this lands one past the size, which ends the loop.
    start = end + 1;
    if (line.empty() || line[0] == '#') continue;
    if (line[0] != '\t') {
      // Cleared before the line is read, so when its ID or name is unreadable the tabbed lines
      // below have no owner and are dropped instead of going to the previous vendor or class.
      vendor = base = sub = -1;
      // The blank in second place tells a class line from a vendor whose ID begins with the digit
      // C.
      if (line.size() > 2 && line[0] == 'C' && line[1] == ' ') {
        inClasses = true;
        const auto id = hexField(line.substr(2), 2);
        const auto name = nameAfter(line, 4);
        if (!id || !name) continue;
        base = static_cast<int32_t>(*id);
        names.classes_[*id << 16 | BASE_ONLY] = *name;
        continue;
      }
      // A vendor, or a section of another kind ("X ", "!"): only vendors are kept.
      if (inClasses) continue;
      const auto id = hexField(line, 4);
      const auto name = nameAfter(line, 4);
      if (!id || !name) continue;
      vendor = static_cast<int32_t>(*id);
      names.vendors_[static_cast<uint16_t>(vendor)] = *name;
      continue;
    }
    const bool second = line.size() > 1 && line[1] == '\t';
    const std::string_view rest = line.substr(second ? 2 : 1);
    // A vendor and a base class are never set together. Two-tab lines under a vendor (subsystems)
    // fail here and again at the base test, so they are skipped.
    if (vendor >= 0 && !second) {
      const auto id = hexField(rest, 4);
      const auto name = nameAfter(rest, 4);
      if (id && name) names.devices_[static_cast<uint32_t>(vendor) << 16 | *id] = *name;
    } else if (base >= 0) {
      const auto id = hexField(rest, 2);
      const auto name = nameAfter(rest, 2);
      if (!id || !name) continue;
      const uint32_t baseBits = static_cast<uint32_t>(base) << 16;
      if (!second) {
        sub = static_cast<int32_t>(*id);
        names.classes_[baseBits | *id << 8 | SUBCLASS_ONLY] = *name;
      } else if (sub >= 0) {
        // Subclass 03 with interface 30 under class 0C is stored at 0x0C0330, the plain class
        // code.
        names.classes_[baseBits | static_cast<uint32_t>(sub) << 8 | *id] = *name;
      }
    }
  }
  return names;
}

std::optional<std::string> PciNames::vendor(uint16_t vendorId) const {
  return found(vendors_, vendorId);
}

std::optional<std::string> PciNames::device(uint16_t vendorId, uint16_t deviceId) const {
  return found(devices_, uint32_t{vendorId} << 16 | deviceId);
}

std::optional<std::string> PciNames::deviceClass(uint32_t classCode) const {
  // For 0x030000 this tries 0x0300FF, then 0x03FF00 for the base class; the interface byte has no
  // influence.
  if (auto name = found(classes_, (classCode & 0xFFFF00) | SUBCLASS_ONLY)) return name;
  return found(classes_, (classCode & 0xFF0000) | BASE_ONLY);
}

std::optional<std::string> PciNames::programmingInterface(uint32_t classCode) const {
  return found(classes_, classCode & 0xFFFFFF);
}

std::string PciNames::deviceText(uint16_t vendorId, uint16_t deviceId) const {
  char ids[16];
  std::snprintf(ids, sizeof ids, "[%04x:%04x]", vendorId, deviceId);
  std::string text;
  if (const auto name = vendor(vendorId)) text = *name + " ";
  // A device ID has meaning only within its vendor, so without a vendor name the device is not
  // looked up and the text is "Device [vvvv:dddd]".
  const auto deviceName = text.empty() ? std::nullopt : device(vendorId, deviceId);
  text += deviceName ? *deviceName : std::string("Device");
  return text + " " + ids;
}

std::string PciNames::classText(uint32_t classCode) const {
  char id[8];
  // Drops the interface byte: 0x020000 shows as "[0200]". The mask keeps the number to four
  // digits, which the buffer relies on.
  std::snprintf(id, sizeof id, "[%04x]", (classCode >> 8) & 0xFFFF);
  const auto name = deviceClass(classCode);
  return (name ? *name : std::string("Class")) + " " + id;
}

}  // namespace torva::image
