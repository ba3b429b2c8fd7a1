// A view of a BIOS image for the scripting interface: the image in memory as the model holds it
// (bytes and layout), the chain as the model's one walk sees it, and members decoded in memory.
// Opening a view writes nothing, not even a work file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "engine/image_store.h"
#include "image/bios_image.h"
#include "image/chain_view.h"
#include "image/image_file.h"

namespace torva::cli {

// One member header as it stands in the image, with the fields the reports show.
struct MemberView {
  uint32_t offset = 0;
  uint8_t headerLength = 0;
  uint8_t storedHeaderSum = 0;
  std::string method;  // the five method bytes, made printable
  uint32_t packedSize = 0;
  uint32_t originalSize = 0;
  uint16_t loadOffset = 0;
  uint16_t typeCode = 0;      // the load segment
  std::string storedName;     // made safe for a terminal
  uint64_t memberLength = 0;  // headerLength + 3 + packedSize: header, data and end byte
  bool isMember = false;      // bytes 2 to 4 are "-lh"
};

// A /ros component in the layout the add writes (image::isStoredRosLayout): its data is its
// original size, and it records no CRC.
bool isStoredRosLayout(const MemberView& member);

enum class ChainEnd {
  FreeSpace,      // erased flash follows the last member
  NotAHeader,     // bytes that are neither a member header nor free space
  AreaExhausted,  // the members reach the end of the area
};

enum class Unusable { Missing, NotRegular, Unreadable, TooSmall, TooLarge, NoComponents };

struct UnusableImage {
  Unusable reason;
  std::string message;  // says what is wrong, naming the image
};

struct ImageView {
  std::string path;
  image::BiosImage image;  // the bytes and their layout
  image::ChainView walk;   // the model's view of the chain
  MemberView systemBios;
  std::vector<MemberView> chain;  // the members in the area after the system BIOS, in chain order
  ChainEnd chainEnd = ChainEnd::FreeSpace;
  uint32_t chainEndOffset = 0;
  // The bytes at chainEndOffset read as a header, when the chain ends at bytes that are not one
  // (the listing shows them as a row and counts their length).
  std::optional<MemberView> strayHeader;
  // The boot-block VGA room: its start and end (absolute offsets) when the marker is found.
  std::optional<uint32_t> bootVgaRoom;
  uint32_t bootVgaRoomEnd = 0;
  // The uncompressed microcode area that the boot-block record points to.
  std::optional<uint32_t> microcodeArea;

  std::span<const uint8_t> bytes() const { return image.bytes; }
};

// Reads the image at `path` through the one opener and views it.
std::variant<ImageView, UnusableImage> openImageView(const std::string& path);
// The same from `store` when given (an image in memory), else from the file.
std::variant<ImageView, UnusableImage> openImageView(const std::string& path,
                                                     engine::ImageStore* store);
// Views an image the opener has read (or says why it can't be used, in the scripting
// interface's words).
std::variant<ImageView, UnusableImage> viewOpenedImage(const image::OpenResult& opened,
                                                       const image::BiosImage& image,
                                                       const std::string& path);

// Views an image already in memory (laid out), as an edit left it; `path` names it in messages.
ImageView viewImage(const image::BiosImage& image, const std::string& path);

// The result of decoding one member in memory.
struct DecodedMember {
  std::vector<uint8_t> data;         // empty unless asked for
  std::optional<std::string> error;  // why decoding failed ("Bad table", "unknown method ...")
  uint16_t storedCrc = 0;
  uint16_t computedCrc = 0;
  uint64_t decodedSize = 0;
};

// Decodes `member` of `view` in memory with the codec, comparing nothing; `keepData` keeps the
// bytes. Decoding that needs bits past the member's packed data is an error.
DecodedMember decodeMember(const ImageView& view, const MemberView& member, bool keepData);

}  // namespace torva::cli
