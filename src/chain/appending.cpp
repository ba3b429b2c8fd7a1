#include "chain/appending.h"

#include <algorithm>
#include <cinttypes>
#include <optional>
#include <string>
#include <vector>

#include "image/bios_image.h"
#include "image/chain_view.h"
#include "image/little_endian.h"
#include "lzh/member_header.h"
#include "platform/console.h"
#include "platform/file.h"

namespace torva::chain {

namespace {

constexpr int64_t HEADER_ROOM = image::HEADER_ROOM;

// The smallest header length that holds every field up to the name length.
constexpr size_t MIN_HEADER_LENGTH = 20;
constexpr uint32_t DATA_ALIGNMENT = 16;

// The new component's extent in the image, as the fit test measures it.
struct Extent {
  uint64_t length = 0;  // bytes written at the position
  bool valid = false;   // the input's header could be read
};

bool isStoredRom(const OptionRequest& request) { return request.kind == image::OptionKind::Ros; }

uint64_t inputSize(PreparedInput& prepared) {
  if (prepared.isMember) return prepared.member.size();
  return prepared.input && prepared.input->isOpen() ? prepared.input->size() : 0;
}

// Reads up to n bytes from the start of the input.
std::vector<uint8_t> readInput(PreparedInput& prepared, uint64_t n) {
  if (prepared.isMember) {
    const size_t take = static_cast<size_t>(std::min<uint64_t>(n, prepared.member.size()));
    return {prepared.member.begin(), prepared.member.begin() + static_cast<std::ptrdiff_t>(take)};
  }
  std::vector<uint8_t> bytes;
  if (!prepared.input || !prepared.input->isOpen() || !prepared.input->seek(0)) return bytes;
  bytes.resize(static_cast<size_t>(n));
  bytes.resize(prepared.input->read(bytes.data(), bytes.size()));
  return bytes;
}

// The member's length from its header: a stored member is copied without its end byte.
Extent memberExtent(const std::vector<uint8_t>& head) {
  const image::HeaderFields fields = image::readFields(head, 0);
  if (head.size() < lzh::NAME_OFFSET || fields.headerLength < MIN_HEADER_LENGTH ||
      !fields.memberMark) {
    return {};
  }
  if (fields.stored) return {uint64_t{fields.headerLength} + 2 + fields.originalSize, true};
  return {fields.memberLength(), true};
}

// Length of the name field padding that puts the /ros data on a 16-byte boundary.
uint32_t storedPadding(uint32_t position, size_t nameLength) {
  const uint64_t unpadded = lzh::HEADER_FIXED_LENGTH + nameLength;
  const auto pad = static_cast<uint32_t>((unpadded + position + 2) % DATA_ALIGNMENT);
  return pad == 0 ? 0 : DATA_ALIGNMENT - pad;
}

// Whether `length` bytes at `position` fit: below areaLimit - 0x40 to start with, ending at most
// 0x3F bytes beyond areaLimit, and never past the end of the image.
bool fits(const image::BiosImage& image, uint32_t position, uint64_t length) {
  const int64_t limit = image.areaLimit;
  const int64_t at = position;
  const auto size = static_cast<int64_t>(length);
  return at < limit - HEADER_ROOM && at + size - HEADER_ROOM < limit &&
         at + size <= static_cast<int64_t>(image.imageSize);
}

ActionOutcome warnMalformed(ActionContext& ctx, const OptionRequest& request, const char* problem) {
  const std::string name = request.shownOperandText();
  warn(ctx, MessageCode::NotAMember,
       platform::formatText("WARNING : %s %s; nothing added.",
                            name.empty() ? "The component file" : name.c_str(), problem),
       {}, Severity::Error);
  return ActionOutcome::Failed;
}

bool readFailed(const PreparedInput& prepared) {
  return !prepared.isMember && prepared.input && prepared.input->failed();
}

// An input whose read failed (the system's reason) or that ended early.
ActionOutcome warnUnreadable(ActionContext& ctx, const OptionRequest& request,
                             const PreparedInput& prepared) {
  if (!readFailed(prepared)) return warnMalformed(ctx, request, "could not be read");
  const std::string reason = "could not be read: " + platform::lastSystemError();
  return warnMalformed(ctx, request, reason.c_str());
}

ActionOutcome warnWriteFailed(ActionContext& ctx) {
  warn(ctx, MessageCode::ImageWriteFailed,
       platform::formatText("WARNING : Can't write %s.", ctx.image.shownImageName().c_str()), {},
       Severity::Error);
  return ActionOutcome::Failed;
}

// The header of an option ROM's member, written once with the component's final load address:
// the type code of its slot and, for an ISA ROM with a segment, that segment as the offset.
bool rewriteRomHeader(const OptionRequest& request, uint16_t typeCode,
                      std::vector<uint8_t>& member) {
  lzh::HeaderParse parsed = lzh::MemberHeader::parse(member);
  if (!parsed.header) return false;
  lzh::MemberHeader& header = *parsed.header;
  header.loadSegment = typeCode;
  if (request.kind == image::OptionKind::Isa &&
      request.isaAddress.state == IsaAddress::State::Segment) {
    header.loadOffset = request.isaAddress.segment;
  }
  return header.serializeTo(member);
}

ActionOutcome appendMember(ActionContext& ctx, const OptionRequest& request, const AppendAt& at,
                           PreparedInput& prepared) {
  image::BiosImage& image = ctx.image;
  const std::vector<uint8_t> head = readInput(prepared, lzh::MAX_HEADER_LENGTH + 2);
  const Extent extent = memberExtent(head);
  if (!extent.valid) return warnMalformed(ctx, request, "is not a component member");
  if (inputSize(prepared) < extent.length) {
    return warnMalformed(ctx, request, "is shorter than its header says");
  }
  if (!fits(image, at.position, extent.length)) {
    reportNoRoom(ctx, at.position, extent.length);
    return ActionOutcome::Failed;
  }

  std::vector<uint8_t> member = readInput(prepared, extent.length);
  if (member.size() != extent.length) {
    if (readFailed(prepared)) return warnUnreadable(ctx, request, prepared);
    return warnMalformed(ctx, request, "is shorter than its header says");
  }
  if (image::isOptionRomSlot(image::slotNumber(at.typeCode)) &&
      !rewriteRomHeader(request, at.typeCode, member)) {
    return warnMalformed(ctx, request, "has a header that can't be rewritten");
  }
  if (!image.writeAt(at.position, member.data(), member.size())) return warnWriteFailed(ctx);
  return ActionOutcome::Done;
}

// The stored header of a /ros component at `position`: the name field is padded so that the
// data begins on a 16-byte boundary. The padding starts with a NUL, and the bytes the header
// leaves unset (the rest of the padding, the CRC) keep what `existing` (the image's bytes at the
// position) holds there.
lzh::MemberHeader storedRomHeader(const std::string& name, uint32_t pad, uint64_t romLength,
                                  uint16_t typeCode, const std::vector<uint8_t>& existing) {
  const size_t n = name.size();
  lzh::MemberHeader header;
  header.method = {'-', 'l', 'h', '0', '-'};
  header.packedSize = static_cast<uint32_t>(romLength + lzh::HEADER_FIXED_LENGTH + n - 1 + pad);
  header.originalSize = static_cast<uint32_t>(romLength);
  header.loadOffset = 0;
  header.loadSegment = typeCode;
  header.name = name;
  // Member offsets of the padding and of the CRC that follows the name field.
  const size_t padStart = lzh::NAME_OFFSET + n;
  const size_t crcAt = padStart + pad;
  if (pad > 0) {
    header.name.push_back('\0');
    header.name.append(existing.begin() + static_cast<std::ptrdiff_t>(padStart + 1),
                       existing.begin() + static_cast<std::ptrdiff_t>(crcAt));
    header.dataCrc = image::littleEndian16(existing.data() + crcAt);
  } else {
    // Without padding the NUL after the name is the CRC's low byte.
    header.dataCrc = static_cast<uint16_t>(existing[crcAt + 1] << 8);
  }
  return header;
}

ActionOutcome appendStoredRom(ActionContext& ctx, const OptionRequest& request, const AppendAt& at,
                              PreparedInput& prepared) {
  image::BiosImage& image = ctx.image;
  // The name stored as every other kind stores it: without directories where the front end
  // asks so.
  const std::string name = request.nameToStore(request.operandText());
  const uint32_t pad = storedPadding(at.position, name.size());
  const size_t headerLength = lzh::HEADER_FIXED_LENGTH + name.size() + pad;
  if (headerLength > lzh::MAX_HEADER_LENGTH) {
    return warnMalformed(ctx, request, "is too long a name for the component header");
  }
  const uint64_t romLength = inputSize(prepared);
  const uint64_t length = headerLength + 2 + romLength;
  if (!fits(image, at.position, length)) {
    reportNoRoom(ctx, at.position, length);
    return ActionOutcome::Failed;
  }
  const std::vector<uint8_t> rom = readInput(prepared, romLength);
  if (rom.size() != romLength) return warnUnreadable(ctx, request, prepared);

  std::vector<uint8_t> bytes(static_cast<size_t>(length), 0xFF);
  image.readAt(at.position, bytes.data(), headerLength + 2);
  const lzh::MemberHeader header = storedRomHeader(name, pad, romLength, at.typeCode, bytes);
  if (!header.serializeTo(bytes)) return warnMalformed(ctx, request, "could not be stored");
  std::copy(rom.begin(), rom.end(), bytes.begin() + static_cast<std::ptrdiff_t>(headerLength + 2));

  if (!image.writeAt(at.position, bytes.data(), bytes.size())) return warnWriteFailed(ctx);
  reportCombined(ctx, request.shownOperandText());
  return ActionOutcome::Done;
}

}  // namespace

ActionOutcome appendComponent(ActionContext& ctx, const OptionRequest& request, const AppendAt& at,
                              PreparedInput& prepared) {
  if (isStoredRom(request)) return appendStoredRom(ctx, request, at, prepared);
  return appendMember(ctx, request, at, prepared);
}

uint64_t componentLength(const OptionRequest& request, uint32_t position, PreparedInput& prepared) {
  if (isStoredRom(request)) {
    const size_t n = request.nameToStore(request.operandText()).size();
    return lzh::HEADER_FIXED_LENGTH + n + storedPadding(position, n) + 2 + inputSize(prepared);
  }
  const Extent extent = memberExtent(readInput(prepared, lzh::MAX_HEADER_LENGTH + 2));
  return extent.valid ? extent.length : 0;
}

void reportNoRoom(ActionContext& ctx, uint32_t position, uint64_t length) {
  const int64_t over = static_cast<int64_t>(position) + static_cast<int64_t>(length) - HEADER_ROOM -
                       static_cast<int64_t>(ctx.image.areaLimit);
  const uint64_t amount = over > 0 ? static_cast<uint64_t>(over) : 0;
  report(ctx, makeMessage(Severity::Error, MessageCode::NoRoom,
                          platform::formatText("%s has not enough space for the component: %" PRIu64
                                               " bytes over the component area",
                                               ctx.image.shownImageName().c_str(), amount),
                          {ctx.image.shownImageName()},
                          {static_cast<int64_t>(position), static_cast<int64_t>(length),
                           static_cast<int64_t>(amount)}));
}

void reportCombined(ActionContext& ctx, const std::string& shownName) {
  report(ctx, makeMessage(Severity::Info, MessageCode::Combined,
                          platform::formatText("%s went into %s", shownName.c_str(),
                                               ctx.image.shownImageName().c_str()),
                          {shownName, ctx.image.shownImageName()}));
}

}  // namespace torva::chain
