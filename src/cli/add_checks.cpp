#include "cli/add_checks.h"

#include <memory>

#include "lzh/archive_member.h"
#include "lzh/codec_context.h"
#include "lzh/member_decoder.h"
#include "platform/file.h"

namespace torva::cli {
namespace {

// Inputs are checked up to this size: option ROMs and microcode are far smaller, and a larger
// file is left to the add's own limits.
constexpr uint64_t MAX_CHECKED_SIZE = uint64_t{64} << 20;

bool isMemberArchive(const std::vector<uint8_t>& bytes) {
  return bytes.size() > 4 && bytes[2] == '-' && bytes[3] == 'l' && bytes[4] == 'h';
}

}  // namespace

std::vector<adding::Finding> additionFindings(image::OptionKind kind, const std::string& file) {
  std::string reason;
  std::optional<platform::File> input = platform::File::openRegular(file, reason);
  if (!input) return {};
  const uint64_t size = input->size();
  if (size > MAX_CHECKED_SIZE) return {};
  std::vector<uint8_t> bytes(static_cast<size_t>(size));
  if (!input->seek(0) || input->read(bytes.data(), bytes.size()) != bytes.size()) return {};
  // A member archive stores its decoded data: that is what is checked.
  if (isMemberArchive(bytes)) {
    // Any archiver's member, in the header form the decoder reads (the add does the same).
    const auto parsed = lzh::parseArchiveMember(bytes);
    const auto* member = std::get_if<lzh::ArchiveMember>(&parsed);
    if (member == nullptr) return {};
    const std::optional<std::vector<uint8_t>> wrapped = lzh::rewrapMember(*member, bytes, 0, 0);
    if (!wrapped) return {};
    auto codec = std::make_unique<lzh::CodecContext>();
    std::vector<uint8_t> data;
    lzh::DecodeOptions options;
    options.limit = MAX_CHECKED_SIZE;
    const lzh::DecodeResult decoded = lzh::decodeMember(*codec, *wrapped, data, options);
    if (!decoded.ok() || !decoded.complete) return {};
    bytes = std::move(data);
  }
  return adding::checkAddition(kind, bytes);
}

std::optional<std::string> refusalText(const std::string& file,
                                       const std::vector<adding::Finding>& findings) {
  for (const adding::Finding& finding : findings) {
    // A bitmap the conversion cannot take is refused by the conversion, in its own words.
    if (finding.level == adding::FindingLevel::Refusal &&
        finding.check != adding::InputCheck::Bitmap) {
      return file + ": " + finding.what;
    }
  }
  return std::nullopt;
}

std::string inputCheckName(adding::InputCheck check) {
  using C = adding::InputCheck;
  switch (check) {
    case C::Signature:
      return "option-rom-signature";
    case C::SizeByte:
      return "option-rom-size";
    case C::ByteSum:
      return "option-rom-sum";
    case C::PciData:
      return "option-rom-pci-data";
    case C::MicrocodeHeader:
      return "microcode-header";
    case C::MicrocodeSize:
      return "microcode-size";
    case C::MicrocodeChecksum:
      return "microcode-checksum";
    case C::Bitmap:
      return "bitmap";
  }
  return "input-check";
}

}  // namespace torva::cli
