// Comparing two images: which components were added, removed, moved or changed, and what else
// differs (size, checksum bytes, free space, the boot-block VGA ROM, microcode records, bytes
// outside the compressed area). The facts of each image are gathered by the caller; this is the
// matching and the differences, as values.
//
// Components are matched by their type code (kind and slot) in chain order; an option ROM left
// over on both sides is then matched by its PCI identity within its slot family (a ROM whose slot
// moved). What is left is removed or added.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "chain/microcode_records.h"
#include "image/option_rom.h"
#include "image/option_table.h"
#include "image/sha256.h"

namespace torva::chain {

struct ComponentFacts {
  uint32_t offset = 0;
  bool systemBios = false;
  uint16_t typeCode = 0;
  uint16_t loadOffset = 0;
  std::string method;
  uint32_t packedSize = 0;
  uint32_t originalSize = 0;
  std::string storedName;
  image::SlotFamily family = image::SlotFamily::None;
  std::optional<image::PciIdentity> identity;  // option ROMs whose data could be decoded
  // The decoded data, or why it could not be decoded.
  std::optional<std::vector<uint8_t>> data;
  std::string decodeError;
  // The member's bytes as they stand in the image (header, packed data, end byte).
  image::Sha256Digest memberDigest{};
};

struct MicrocodeFacts {
  MicrocodeSource source = MicrocodeSource::Component;
  uint32_t offset = 0;
  MicrocodeRecord record;
};

struct ImageFacts {
  std::span<const uint8_t> bytes;
  uint32_t areaStart = 0;
  uint32_t areaLimit = 0;
  std::vector<ComponentFacts> components;  // the system BIOS first, when the image has one
  std::optional<uint32_t> checksumOffset;  // the first of the two checksum bytes
  int64_t freeSpace = 0;
  // The boot-block VGA room (absolute offsets) and the ROM in it, when one is there.
  std::optional<std::pair<uint32_t, uint32_t>> bootVgaRoom;
  std::optional<std::vector<uint8_t>> bootVgaRom;
  std::vector<MicrocodeFacts> microcode;
};

struct DataDigest {
  uint64_t size = 0;
  uint16_t crc16 = 0;
  image::Sha256Digest sha256{};
};

DataDigest digestOf(std::span<const uint8_t> data);

enum class ComponentChange { Added, Removed, Moved, Changed };
enum class MatchedBy { None, Slot, PciIdentity };

enum class Field { TypeCode, LoadOffset, Method, PackedSize, OriginalSize, StoredName };

using FieldValue = std::variant<uint64_t, std::string>;

struct FieldChange {
  Field field;
  FieldValue before;
  FieldValue after;
};

struct DataChange {
  std::optional<DataDigest> before;  // none when that side could not be decoded
  std::optional<DataDigest> after;
  std::optional<uint64_t> firstDifference;  // the first offset whose bytes differ
  uint64_t differingBytes = 0;              // offsets in both that differ, and the longer tail
};

struct ComponentDifference {
  ComponentChange change = ComponentChange::Changed;
  std::optional<size_t> before;  // index into the old image's components
  std::optional<size_t> after;   // index into the new image's components
  MatchedBy matchedBy = MatchedBy::None;
  std::vector<FieldChange> fields;
  std::optional<DataChange> data;
  // The members' bytes differ although their fields and decoded data do not (packed anew, or a
  // header byte such as its sum).
  bool memberBytesDiffer = false;
};

template <typename T>
struct Change {
  T before;
  T after;
};

// Differing bytes a few equal bytes apart are one range: its span and how many of its bytes
// differ.
struct ByteRange {
  uint32_t offset = 0;
  uint32_t length = 0;
  uint32_t differing = 0;
};

// Equal bytes between two differences that still leave them one range.
inline constexpr uint32_t RANGE_JOIN_GAP = 8;

struct BootVgaChange {
  std::optional<DataDigest> before;  // none: no ROM in the room
  std::optional<DataDigest> after;
};

struct ImageComparison {
  std::vector<ComponentDifference> components;  // in the new image's order, removed ones last
  size_t unchanged = 0;                         // matched pairs that are the same
  std::optional<Change<uint64_t>> size;
  std::optional<Change<std::optional<std::array<uint8_t, 2>>>> checksum;
  std::optional<Change<int64_t>> freeSpace;
  std::optional<BootVgaChange> bootVga;
  std::vector<MicrocodeFacts> microcodeAdded;    // of the new image
  std::vector<MicrocodeFacts> microcodeRemoved;  // of the old image
  // Where the bytes outside the compressed area of both images differ, checksum bytes and the
  // boot-block VGA room left out (they are reported on their own); within the shorter image.
  std::vector<ByteRange> outsideArea;

  bool same() const {
    return components.empty() && !size && !checksum && !freeSpace && !bootVga &&
           microcodeAdded.empty() && microcodeRemoved.empty() && outsideArea.empty();
  }
};

ImageComparison compareImages(const ImageFacts& before, const ImageFacts& after);

// "typeCode", "packedSize", ...: the names the field changes have in documents.
const char* fieldName(Field field);

}  // namespace torva::chain
