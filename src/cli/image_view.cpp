// The one place where the scripting interface meets the image model and the codec: everything it
// reads from an image goes through here.
#include "cli/image_view.h"

#include <algorithm>
#include <memory>
#include <span>

#include "image/image_file.h"
#include "image/image_layout.h"
#include "lzh/codec_context.h"
#include "lzh/member_decoder.h"
#include "lzh/member_header.h"
#include "platform/file.h"

namespace torva::cli {
namespace {

// Decoded data kept in memory is limited; a header may claim up to 4 GB.
constexpr uint64_t MAX_KEPT_DATA = uint64_t{256} << 20;
constexpr uint32_t HEADER_SUM_OFFSET = 1;

// The header at `offset` as the chain walk reads it: bytes past the end of the file read as 0xFF.
MemberView memberAt(const image::BiosImage& image, uint32_t offset) {
  const image::ChainMember walked = image::memberAt(offset, image::readFields(image, offset));
  const image::HeaderFields& fields = walked.header;
  MemberView member;
  member.offset = offset;
  member.headerLength = fields.headerLength;
  // The sum is done in 64 bits so that an offset near 4 GB can't wrap round to a small one and
  // pass the bounds test.
  member.storedHeaderSum =
      uint64_t{offset} + HEADER_SUM_OFFSET < image.imageSize ? image.byteAt(offset + 1) : 0xFF;
  // Filled with 0xFF beforehand, so that method bytes which readAt doesn't supply keep the value
  // of bytes past the end of the file.
  std::vector<uint8_t> method(lzh::METHOD_LENGTH, 0xFF);
  image.readAt(offset + lzh::METHOD_OFFSET, method.data(), method.size());
  member.method = image::printableName(method);
  member.packedSize = fields.packedSize;
  member.originalSize = fields.originalSize;
  member.loadOffset = fields.loadOffset;
  member.typeCode = fields.typeCode;
  member.memberLength = walked.length;
  member.isMember = fields.memberMark;
  member.storedName = image::printableName(image::storedNameBytes(image, walked));
  return member;
}

UnusableImage unusable(Unusable reason, const std::string& path, const std::string& what) {
  return {reason, path + ": " + what};
}

}  // namespace

// The mark is tested first: bytes that aren't a member header can't count as this layout, whatever
// their fields happen to hold.
bool isStoredRosLayout(const MemberView& member) {
  return member.isMember &&
         image::isStoredRosLayout(member.typeCode, member.method == "-lh0-", member.headerLength,
                                  member.packedSize, member.originalSize);
}

// The image is put into the view first, and the walk, the headers and the boot-block searches then
// all read that held image, so their offsets belong to the bytes the view hands out. The system
// BIOS header is read without a check that it is a member; callers look at isMember for that.
ImageView viewImage(const image::BiosImage& image, const std::string& path) {
  ImageView view;
  view.path = path;
  view.image = image;
  view.walk = image::viewChain(view.image);
  const image::BiosImage& held = view.image;

  view.systemBios = memberAt(held, held.systemBiosOffset);
  for (const image::ChainMember& member : view.walk.inArea()) {
    view.chain.push_back(memberAt(held, member.offset));
  }
  view.chainEndOffset = view.walk.endOffset;
  switch (view.walk.end) {
    case image::WalkEnd::FreeSpace:
      view.chainEnd = ChainEnd::FreeSpace;
      break;
    case image::WalkEnd::ChainEnd:
      view.chainEnd = ChainEnd::NotAHeader;
      // Only this ending has bytes to show as a header. The length read from them is counted by
      // buildReport among the rows' space, though they don't join the chain.
      view.strayHeader = memberAt(held, view.walk.endOffset);
      break;
    case image::WalkEnd::AreaExhausted:
      view.chainEnd = ChainEnd::AreaExhausted;
      break;
  }

  const uint32_t slot = image::findBootBlockVgaSlot(held, held.topBase, image::BootVgaMode::Slot);
  // The search result is relative to topBase, and a value at or past the room's end means that no
  // room was found. Start and end are set together, so an end taken with a start that is present
  // lies above it and their difference is a positive room size.
  if (slot < image::BOOT_VGA_ROOM_END) {
    view.bootVgaRoom = held.topBase + slot;
    view.bootVgaRoomEnd = held.topBase + image::BOOT_VGA_ROOM_END;
  }
  view.microcodeArea = image::bootBlockMicrocodeArea(held);
  return view;
}

std::variant<ImageView, UnusableImage> openImageView(const std::string& path) {
  image::BiosImage image;
  const image::OpenResult opened = image::readImageFile(path, image, false);
  return viewOpenedImage(opened, image, path);
}

// Without a store this falls back to the file. Both ways end in viewOpenedImage, so a failure gets
// the same reason and wording wherever the image came from.
std::variant<ImageView, UnusableImage> openImageView(const std::string& path,
                                                     engine::ImageStore* store) {
  if (store == nullptr) return openImageView(path);
  image::BiosImage image;
  const image::OpenResult opened = store->open(path, image);
  return viewOpenedImage(opened, image, path);
}

std::variant<ImageView, UnusableImage> viewOpenedImage(const image::OpenResult& opened,
                                                       const image::BiosImage& image,
                                                       const std::string& path) {
  // Each problem listed returns its own reason and message, so the image is viewed only after a
  // successful open. Some problems share a reason: a failed read is reported as Unreadable like a
  // failed open, but its message adds the system's error text.
  switch (opened.problem) {
    case image::OpenProblem::None:
      break;
    case image::OpenProblem::Missing:
      return unusable(Unusable::Missing, path, "no such file");
    case image::OpenProblem::NotRegular:
    case image::OpenProblem::WorkFileName:
      return unusable(Unusable::NotRegular, path, "not a regular file");
    case image::OpenProblem::Unreadable:
      return unusable(Unusable::Unreadable, path, "can't be opened for reading");
    case image::OpenProblem::TooSmall:
      return unusable(Unusable::TooSmall, path,
                      "too small for a BIOS image (" + std::to_string(opened.size) +
                          " bytes, at least 128 KB needed)");
    case image::OpenProblem::TooLarge:
      return unusable(Unusable::TooLarge, path, "too large for a BIOS image (at most 4 GB - 1)");
    case image::OpenProblem::ReadFailed:
      return unusable(Unusable::Unreadable, path, "can't be read: " + opened.systemError);
    case image::OpenProblem::NoComponents:
      return unusable(Unusable::NoComponents, path,
                      "holds no compressed component (no \"-LH\" method up to its end)");
  }
  ImageView view = viewImage(image, path);
  // An open without problems can still yield nothing to list. Either part is enough: an image
  // whose system BIOS header is not a member remains usable while the chain holds members, and the
  // other way round.
  if (!view.systemBios.isMember && view.chain.empty()) {
    return unusable(Unusable::NoComponents, path, "holds no component chain");
  }
  return view;
}

// Failures come back as text in error rather than as exceptions or codes, and callers must test it
// before using data. The stored and computed CRCs are handed back side by side without being
// compared, so a mismatch alone sets no error here.
DecodedMember decodeMember(const ImageView& view, const MemberView& member, bool keepData) {
  DecodedMember result;
  // Must come before the subspan below, which is undefined for an offset past the end. An offset
  // equal to the size is refused too, as no header byte is left there.
  if (member.offset >= view.bytes().size()) {
    result.error = "the member lies past the end of the file";
    return result;
  }
  // Kept data is held in memory; data that is only checked goes nowhere.
  class CappedSink final : public lzh::DataSink {
   public:
    CappedSink(std::vector<uint8_t>& out, bool keep) : out_(out), keep_(keep) {}
    bool write(std::span<const uint8_t> bytes) override {
      // Without keeping, each block is accepted and dropped, so the size limit doesn't apply and a
      // member of more than 256 MB can still be checked.
      if (!keep_) return true;
      // Tested before the insert, so the kept data can reach exactly 256 MB but not pass it.
      // Returning false makes the decoder stop with OutputFailed, which gets its own message
      // below.
      if (out_.size() + bytes.size() > MAX_KEPT_DATA) return false;
      out_.insert(out_.end(), bytes.begin(), bytes.end());
      return true;
    }
    void expect(uint64_t size) override {
      // The announced size is only a claim from the header, so the reservation is capped: a claim
      // of 3 GB reserves 256 MB, and write still decides how much is really kept.
      if (keep_) out_.reserve(static_cast<size_t>(std::min<uint64_t>(size, MAX_KEPT_DATA)));
    }

   private:
    std::vector<uint8_t>& out_;
    bool keep_;
  };
  CappedSink sink(result.data, keepData);
  auto codec = std::make_unique<lzh::CodecContext>();
  // The decoder gets everything from the member's first byte to the end of the image, not a slice
  // cut to memberLength, and takes the member's extent from the header itself.
  const lzh::DecodeResult decoded = lzh::decodeMember(
      *codec, std::span<const uint8_t>(view.bytes()).subspan(member.offset), sink);
  // Copied before the outcome is judged, so a member that fails part way still reports its CRCs
  // and the number of bytes produced.
  result.storedCrc = decoded.headerCrc();
  result.computedCrc = decoded.computedCrc;
  result.decodedSize = decoded.produced;
  // The order matters: the cases with their own wording come before the general codec message,
  // which would otherwise take them. The last test catches a decode that reports no error yet
  // stops short of the original size.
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
  // Part of a component may already be in data when decoding fails; it is dropped so that a result
  // with an error carries no bytes that could pass for the whole.
  if (result.error) result.data.clear();
  return result;
}

}  // namespace torva::cli
