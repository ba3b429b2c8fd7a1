#include "chain/appending.h"

#include <algorithm>
#include <cinttypes>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "chain/chain_walk.h"
#include "image/bios_image.h"
#include "image/little_endian.h"
#include "lzh/member_header.h"
#include "platform/console.h"
#include "platform/file.h"

namespace torva::chain {

namespace {

// A component may end up to 0x3F bytes beyond areaLimit: the fit test leaves room for one header
// below the limit.
constexpr int64_t HEADER_ROOM = 0x40;

// Member header fields that are written here (offsets from the member's first byte).
constexpr size_t METHOD_OFFSET = 2;
constexpr size_t PACKED_SIZE_OFFSET = 7;
constexpr size_t ORIGINAL_SIZE_OFFSET = 11;
constexpr size_t LOAD_OFFSET_OFFSET = 15;
constexpr size_t TYPE_CODE_OFFSET = 17;
// The smallest header that holds every field up to the name length.
constexpr size_t MIN_HEADER_LENGTH = 20;

// The stored header built for /ros: 25 bytes besides the name.
constexpr size_t STORED_FIXED_LENGTH = 25;
constexpr size_t MAX_HEADER_LENGTH = 0xFF;
constexpr uint32_t DATA_ALIGNMENT = 16;

// Header checksum of the member at `member`: the H bytes after the checksum byte.
uint8_t headerSum(const uint8_t* member) { return lzh::headerChecksum(member + 2, member[0]); }

// The new component's extent in the image, as the fit test measures it.
struct Extent {
  uint64_t length = 0;  // bytes written at the position
  bool valid = false;   // the input's header could be read
};

bool isStoredRom(const image::RunState& run) { return run.optionKind == image::kind::ROS; }

uint64_t inputSize(PreparedInput& prepared) {
  return prepared.input && prepared.input->isOpen() ? prepared.input->size() : 0;
}

// Reads up to n bytes from the start of the input.
std::vector<uint8_t> readInput(PreparedInput& prepared, uint64_t n) {
  std::vector<uint8_t> bytes;
  if (!prepared.input || !prepared.input->isOpen() || !prepared.input->seek(0)) return bytes;
  bytes.resize(static_cast<size_t>(n));
  bytes.resize(prepared.input->read(bytes.data(), bytes.size()));
  return bytes;
}

// The member's length from its header: a stored member is copied without its end byte.
Extent memberExtent(const std::vector<uint8_t>& head) {
  if (head.size() < MIN_HEADER_LENGTH + 2 || head[0] < MIN_HEADER_LENGTH ||
      !isMemberHeader(head.data())) {
    return {};
  }
  const ChainMember member = decodeMember(0, head.data());
  if (isStoredMember(head.data())) {
    return {uint64_t{member.headerLength} + 2 + member.originalSize, true};
  }
  return {member.memberLength, true};
}

// Length of the name field padding that puts the /ros data on a 16-byte boundary.
uint32_t storedPadding(uint32_t position, size_t nameLength) {
  const uint64_t unpadded = STORED_FIXED_LENGTH + nameLength;
  const auto pad = static_cast<uint32_t>((unpadded + position + 2) % DATA_ALIGNMENT);
  return pad == 0 ? 0 : DATA_ALIGNMENT - pad;
}

std::string operandText(const image::RunState& run) {
  const std::string* operand = run.operand();
  return operand ? *operand : std::string();
}

// Whether `length` bytes at `position` fit: below areaLimit - 0x40 to start with, ending at most
// 0x3F bytes beyond areaLimit, and never past the end of the file.
bool fits(const image::BiosImage& image, uint32_t position, uint64_t length) {
  const int64_t limit = image.areaLimit;
  const int64_t at = position;
  const auto size = static_cast<int64_t>(length);
  return at < limit - HEADER_ROOM && at + size - HEADER_ROOM < limit &&
         at + size <= static_cast<int64_t>(image.imageSize);
}

void warnMalformed(image::RunContext& ctx, const char* problem) {
  const std::string name = operandText(ctx.run);
  ctx.console.warnf("WARNING : %s %s; nothing added.",
                    name.empty() ? "The component file" : name.c_str(), problem);
}

bool warnWriteFailed(image::RunContext& ctx) {
  ctx.console.warnf("WARNING : Can't write %s.", ctx.image.imageName.c_str());
  return true;
}

bool appendMember(image::RunContext& ctx, uint32_t position, PreparedInput& prepared) {
  image::RunState& run = ctx.run;
  image::BiosImage& image = ctx.image;
  const std::vector<uint8_t> head = readInput(prepared, MAX_HEADER_LENGTH + 2);
  const Extent extent = memberExtent(head);
  if (!extent.valid) {
    warnMalformed(ctx, "is not a component member");
    return true;
  }
  if (inputSize(prepared) < extent.length) {
    warnMalformed(ctx, "is shorter than its header says");
    return true;
  }
  if (!fits(image, position, extent.length)) {
    reportNoRoom(ctx, position, extent.length);
    return true;
  }

  std::vector<uint8_t> member = readInput(prepared, extent.length);
  if (member.size() != extent.length) {
    warnMalformed(ctx, "is shorter than its header says");
    return true;
  }
  if (isOptionRomSlot(slotNumber(run.typeCode))) {
    image::putLittleEndian16(member.data() + TYPE_CODE_OFFSET, run.typeCode);
    if (run.optionKind == image::kind::ISA && run.isaSegment != 0) {
      image::putLittleEndian16(member.data() + LOAD_OFFSET_OFFSET, run.isaSegment);
    }
    member[1] = headerSum(member.data());
  }
  if (!image.writeAt(position, member.data(), member.size())) return warnWriteFailed(ctx);
  return false;
}

bool appendStoredRom(image::RunContext& ctx, uint32_t position, PreparedInput& prepared) {
  image::RunState& run = ctx.run;
  image::BiosImage& image = ctx.image;
  const std::string name = operandText(run);
  const size_t n = name.size();
  const uint32_t pad = storedPadding(position, n);
  const size_t unpadded = STORED_FIXED_LENGTH + n;
  const size_t headerLength = unpadded + pad;
  if (headerLength > MAX_HEADER_LENGTH) {
    warnMalformed(ctx, "is too long a name for the component header");
    return true;
  }
  const uint64_t romLength = inputSize(prepared);
  const uint64_t length = headerLength + 2 + romLength;
  if (!fits(image, position, length)) {
    reportNoRoom(ctx, position, length);
    return true;
  }
  const std::vector<uint8_t> rom = readInput(prepared, romLength);
  if (rom.size() != romLength) {
    warnMalformed(ctx, "could not be read");
    return true;
  }

  // Start from the bytes already at the position: the fields the header leaves unset keep them.
  std::vector<uint8_t> bytes(static_cast<size_t>(length), 0xFF);
  image.readAt(position, bytes.data(), headerLength + 2);
  uint8_t* header = bytes.data();
  header[0] = static_cast<uint8_t>(headerLength);
  std::memcpy(header + METHOD_OFFSET, "-lh0-", 5);
  image::putLittleEndian32(header + PACKED_SIZE_OFFSET,
                           static_cast<uint32_t>(romLength + unpadded - 1 + pad));
  image::putLittleEndian32(header + ORIGINAL_SIZE_OFFSET, static_cast<uint32_t>(romLength));
  image::putLittleEndian16(header + LOAD_OFFSET_OFFSET, 0);
  image::putLittleEndian16(header + TYPE_CODE_OFFSET, run.typeCode);
  header[19] = 0x20;
  header[20] = 0x01;
  header[21] = static_cast<uint8_t>(n + pad);
  std::memcpy(header + 22, name.data(), n);
  header[22 + n] = 0x00;
  header[24 + n + pad] = 0x20;
  image::putLittleEndian16(header + 25 + n + pad, 0);
  header[1] = headerSum(header);
  std::copy(rom.begin(), rom.end(), bytes.begin() + static_cast<std::ptrdiff_t>(headerLength + 2));

  if (!image.writeAt(position, bytes.data(), bytes.size())) return warnWriteFailed(ctx);
  ctx.console.printf("Combine %s file to %s...\n", name.c_str(), image.imageName.c_str());
  return false;
}

}  // namespace

bool appendComponent(image::RunContext& ctx, uint32_t position, PreparedInput& prepared) {
  if (isStoredRom(ctx.run)) return appendStoredRom(ctx, position, prepared);
  return appendMember(ctx, position, prepared);
}

uint64_t componentLength(image::RunContext& ctx, uint32_t position, PreparedInput& prepared) {
  if (isStoredRom(ctx.run)) {
    const size_t n = operandText(ctx.run).size();
    return STORED_FIXED_LENGTH + n + storedPadding(position, n) + 2 + inputSize(prepared);
  }
  const Extent extent = memberExtent(readInput(prepared, MAX_HEADER_LENGTH + 2));
  return extent.valid ? extent.length : 0;
}

void reportNoRoom(image::RunContext& ctx, uint32_t position, uint64_t length) {
  const int64_t over = static_cast<int64_t>(position) + static_cast<int64_t>(length) - HEADER_ROOM -
                       static_cast<int64_t>(ctx.image.areaLimit);
  const uint64_t amount = over > 0 ? static_cast<uint64_t>(over) : 0;
  ctx.console.setAttribute(platform::ATTRIBUTE_BRIGHT);
  ctx.console.printf("%s have not enough space for adding ROM. (Over %04" PRIX64 "h bytes)",
                     ctx.image.imageName.c_str(), amount);
  ctx.console.setAttribute(platform::ATTRIBUTE_NORMAL);
  ctx.console.print("\n");
  ctx.console.print("\n");
}

}  // namespace torva::chain
