// The one place where the scripting interface meets the image model and the codec: everything it
// reads from an image goes through here.
#include "cli/image_view.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <span>

#include "chain/chain_walk.h"
#include "image/bios_image.h"
#include "image/image_layout.h"
#include "lzh/codec_context.h"
#include "lzh/member_decoder.h"
#include "lzh/member_header.h"
#include "platform/file.h"

namespace torva::cli {
namespace {

constexpr uint64_t MAX_IMAGE_SIZE = 0xFFFFFFFF;
// Decoded data kept in memory is limited; a header may claim up to 4 GB.
constexpr uint64_t MAX_KEPT_DATA = uint64_t{256} << 20;

// The header at `offset` as the chain walk reads it: bytes past the end of the file read as 0xFF.
MemberView memberAt(const std::vector<uint8_t>& bytes, uint32_t offset) {
  uint8_t header[chain::HEADER_VIEW_SIZE];
  std::memset(header, 0xFF, sizeof header);
  if (offset < bytes.size()) {
    const size_t n = std::min<size_t>(sizeof header, bytes.size() - offset);
    std::memcpy(header, bytes.data() + offset, n);
  }
  const chain::ChainMember decoded = chain::decodeMember(offset, header);
  MemberView member;
  member.offset = offset;
  member.headerLength = decoded.headerLength;
  member.storedHeaderSum = header[1];
  member.method = chain::printableName(header + lzh::METHOD_OFFSET, lzh::METHOD_LENGTH);
  member.packedSize = decoded.packedSize;
  member.originalSize = decoded.originalSize;
  member.loadOffset = decoded.loadOffset;
  member.typeCode = decoded.typeCode;
  member.memberLength = decoded.memberLength;
  member.isMember = chain::isMemberHeader(header);
  // The whole stored name, even one longer than the walk's 64-byte view.
  const uint64_t nameAt = uint64_t{offset} + chain::MEMBER_NAME_OFFSET;
  if (nameAt < bytes.size()) {
    const size_t n = std::min<uint64_t>(decoded.nameLength, bytes.size() - nameAt);
    member.storedName = chain::printableName(bytes.data() + nameAt, n);
  }
  return member;
}

UnusableImage unusable(Unusable reason, const std::string& path, const std::string& what) {
  return {reason, path + ": " + what};
}

}  // namespace

std::variant<ImageView, UnusableImage> openImageView(const std::string& path) {
  const std::optional<platform::FileInfo> info = platform::fileInfo(path);
  if (!info) return unusable(Unusable::Missing, path, "no such file");
  if (!info->regular) return unusable(Unusable::NotRegular, path, "not a regular file");
  std::optional<platform::File> file = platform::File::open(path, platform::OpenMode::Read);
  if (!file) return unusable(Unusable::Unreadable, path, "can't be opened for reading");
  const uint64_t size = file->size();
  if (size < image::TOP_AREA_SIZE) {
    return unusable(
        Unusable::TooSmall, path,
        "too small for a BIOS image (" + std::to_string(size) + " bytes, at least 128 KB needed)");
  }
  if (size > MAX_IMAGE_SIZE) {
    return unusable(Unusable::TooLarge, path, "too large for a BIOS image (at most 4 GB - 1)");
  }

  ImageView view;
  view.path = path;
  view.bytes.resize(static_cast<size_t>(size));
  if (!file->seek(0) || file->read(view.bytes.data(), view.bytes.size()) != view.bytes.size()) {
    return unusable(Unusable::Unreadable, path, "can't be read");
  }

  image::BiosImage image;
  image.imageName = path;
  image.file = std::move(*file);
  image.imageSize = static_cast<uint32_t>(size);
  image.readOnly = true;
  if (!image::layOutImage(image)) {
    return unusable(Unusable::NoComponents, path,
                    "holds no compressed component (no \"-LH\" method up to its end)");
  }
  ImageRegions& regions = view.regions;
  regions.imageSize = image.imageSize;
  regions.topBase = image.topBase;
  regions.isLargeImage = image.isLargeImage;
  regions.signatureFound = image.signatureFound;
  regions.bankedBootBlock = image.bankedBootBlock;
  if (image.checksumPageKnown) regions.checksumPage = image.checksumPage;
  regions.areaStart = image.areaStart;
  regions.chainStart = image.chainStart;
  regions.areaLimit = image.areaLimit;
  regions.systemBiosOffset = image.systemBiosOffset;

  view.systemBios = memberAt(view.bytes, image.systemBiosOffset);
  const chain::WalkResult end =
      chain::walkChain(image, image.chainStart, [&view](const chain::ChainMember& member) {
        view.chain.push_back(memberAt(view.bytes, member.position));
        return chain::Step::Advance;
      });
  view.chainEndOffset = end.position;
  switch (end.end) {
    case chain::WalkEnd::FreeSpace:
    case chain::WalkEnd::Stopped:
      view.chainEnd = ChainEnd::FreeSpace;
      break;
    case chain::WalkEnd::ChainEnd:
      view.chainEnd = ChainEnd::NotAHeader;
      view.strayHeader = memberAt(view.bytes, end.position);
      break;
    case chain::WalkEnd::AreaExhausted:
      view.chainEnd = ChainEnd::AreaExhausted;
      break;
  }
  if (!view.systemBios.isMember && view.chain.empty()) {
    return unusable(Unusable::NoComponents, path, "holds no component chain");
  }

  const uint32_t slot = image::findBootBlockVgaSlot(image, image.topBase, image::BootVgaMode::Slot);
  if (slot < image::BOOT_VGA_ROOM_END) {
    view.bootVgaRoom = image.topBase + slot;
    view.bootVgaRoomEnd = image.topBase + image::BOOT_VGA_ROOM_END;
  }

  const image::BootRecord record = image::findBootRecord(image, image.workBuffer);
  if (record.found) {
    const uint16_t word = image::bootRecordWord(image, record, image::RECORD_MICROCODE_WORD);
    const uint64_t position = image.isLargeImage
                                  ? uint64_t{word & 0xFu} * 0x10000 + (word & 0xFFF0u)
                                  : uint64_t{record.window} + word;
    if (position < image.imageSize) view.microcodeArea = static_cast<uint32_t>(position);
  }
  return view;
}

DecodedMember decodeMember(const ImageView& view, const MemberView& member, bool keepData) {
  DecodedMember result;
  if (member.offset >= view.bytes.size()) {
    result.error = "the member lies past the end of the file";
    return result;
  }
  // Kept data is held in memory; data that is only checked goes nowhere.
  class CappedSink final : public lzh::DataSink {
   public:
    CappedSink(std::vector<uint8_t>& out, bool keep) : out_(out), keep_(keep) {}
    bool write(std::span<const uint8_t> bytes) override {
      if (!keep_) return true;
      if (out_.size() + bytes.size() > MAX_KEPT_DATA) return false;
      out_.insert(out_.end(), bytes.begin(), bytes.end());
      return true;
    }

   private:
    std::vector<uint8_t>& out_;
    bool keep_;
  };
  CappedSink sink(result.data, keepData);
  auto codec = std::make_unique<lzh::CodecContext>();
  const lzh::DecodeResult decoded =
      lzh::decodeMember(*codec, std::span<const uint8_t>(view.bytes).subspan(member.offset), sink);
  result.storedCrc = decoded.headerCrc();
  result.computedCrc = decoded.computedCrc;
  result.decodedSize = decoded.produced;
  if (decoded.noMember) {
    result.error = "no member here (header length 0)";
  } else if (decoded.error == lzh::CodecError::UnknownMethod) {
    result.error = "method " + member.method + " can't be decoded";
  } else if (decoded.error == lzh::CodecError::OutputFailed) {
    result.error = "more than " + std::to_string(MAX_KEPT_DATA >> 20) +
                   " MB of data, too much to hold in memory";
  } else if (!decoded.ok()) {
    result.error = lzh::codecErrorMessage(decoded.error);
  } else if (!decoded.complete) {
    result.error = "decoding ended before the original size";
  }
  if (result.error) result.data.clear();
  return result;
}

}  // namespace torva::cli
