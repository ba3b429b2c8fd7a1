#include "release/release_extract.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "chain/chain_walk.h"
#include "chain/compaction.h"
#include "image/bios_image.h"
#include "image/option_table.h"
#include "image/work_files.h"
#include "image/member_files.h"
#include "platform/cleanup.h"
#include "platform/console.h"
#include "platform/file.h"
#include "platform/input.h"

namespace torva::release {
namespace {

constexpr const char* MEMBER_FILE = image::CUT_MEMBER_FILE;
using image::DECODED_FILE;

using chain::MEMBER_NAME_OFFSET;
constexpr uint32_t COPY_PIECE = 0x10000;

// The option kinds whose components occupy numbered slots.
struct SlotKind {
  int optionKind;
  uint16_t base;
  int slotCount;
  const char* label;
  const char* listingLine;
};

constexpr std::array<SlotKind, 3> SLOT_KINDS = {{
    {image::kind::VGA, 0x4080, 6, "VGA", "VGA ROM - - - [%c] : %s\n"},
    {image::kind::PCI, 0x4086, 26, "PCI", "PCI driver - - - [%c] : %s\n"},
    {image::kind::ISA, 0x40A0, 8, "ISA", "ISA ROM - - - [%c] : %s\n"},
}};

const SlotKind* slotKindOf(int optionKind) {
  for (const SlotKind& slotKind : SLOT_KINDS) {
    if (slotKind.optionKind == optionKind) return &slotKind;
  }
  return nullptr;
}

char slotLetter(const SlotKind& slotKind, int index) {
  return chain::slotLetter(chain::slotNumber(static_cast<uint16_t>(slotKind.base + index)));
}

// The slot index that an answer character chooses, or nullopt for a character that chooses none.
// The index may lie outside the kind's slots (ISA "5" and "6", letters past "H"); such a slot
// holds no component of the kind.
std::optional<int> slotIndexOfAnswer(const SlotKind& slotKind, int answer) {
  if (answer == platform::END_OF_INPUT) return std::nullopt;
  bool letter = (answer >= 'A' && answer <= 'Z') || (answer >= 'a' && answer <= 'z');
  int letterIndex = letter ? (answer & ~0x20) - 'A' : -1;
  switch (slotKind.optionKind) {
    case image::kind::VGA:
      if (answer >= '1' && answer <= '6') return answer - '1';
      return std::nullopt;
    case image::kind::PCI:
      if (letter) return letterIndex;
      return std::nullopt;
    default:  // ISA
      if (answer >= '1' && answer <= '6') return answer - '1' + 4;
      if (letter) return letterIndex;
      return std::nullopt;
  }
}

// One header of the chain as release and extract see it: the walk's fields, kept after the
// header bytes are gone (so without them).
using Header = chain::ChainMember;

enum class HeaderKind { Component, FreeSpace, NoHeader };

// Reads the header at `position`; bytes past the end of the image read as 0xFF. Unlike the chain
// walk, the header test comes before the free-space test.
HeaderKind readHeader(image::BiosImage& image, uint32_t position, Header& header) {
  std::array<uint8_t, chain::HEADER_VIEW_SIZE> view{};
  chain::readHeaderView(image, position, view.data());
  if (!chain::isMemberHeader(view.data())) return HeaderKind::NoHeader;
  if (chain::isFreeSpace(view.data())) return HeaderKind::FreeSpace;
  header = chain::decodeMember(position, view.data());
  header.header = nullptr;
  return HeaderKind::Component;
}

// Walks the chain from chainStart, calling visit(header) for every component until it returns
// true (found) or the chain ends. The walk ends at a position without a header, at a header of
// free space, and at the end of the image.
struct WalkOutcome {
  std::optional<Header> found;
  bool endedAtFreeSpace = false;
};

template <typename Visit>
WalkOutcome walkComponents(image::BiosImage& image, Visit visit) {
  WalkOutcome outcome;
  uint64_t position = image.chainStart;
  Header header;
  while (position < image.imageSize) {
    HeaderKind kind = readHeader(image, static_cast<uint32_t>(position), header);
    if (kind == HeaderKind::NoHeader) break;
    if (kind == HeaderKind::FreeSpace) {
      outcome.endedAtFreeSpace = true;
      break;
    }
    if (visit(header)) {
      outcome.found = header;
      break;
    }
    position += header.memberLength;
  }
  return outcome;
}

// The `length` bytes at `offset` of the image, shorter at the end of the file.
std::string imageText(image::BiosImage& image, uint64_t offset, uint64_t length) {
  if (offset >= image.imageSize) return {};
  length = std::min<uint64_t>(length, image.imageSize - offset);
  std::string text(length, '\0');
  size_t got = image.readAt(static_cast<uint32_t>(offset), text.data(), text.size());
  text.resize(got);
  return text;
}

// The stored name as the slot list shows it, safe for a terminal.
std::string storedName(image::BiosImage& image, const Header& header) {
  const std::string raw =
      imageText(image, uint64_t{header.position} + MEMBER_NAME_OFFSET, header.nameLength);
  return chain::printableName(reinterpret_cast<const uint8_t*>(raw.data()), raw.size());
}

// The header text from the name up to the CRC field, which the header length locates.
std::string defaultNameText(image::BiosImage& image, const Header& header) {
  if (header.headerLength <= MEMBER_NAME_OFFSET + 3) return {};
  return imageText(image, uint64_t{header.position} + MEMBER_NAME_OFFSET,
                   header.headerLength - 3 - MEMBER_NAME_OFFSET);
}

// Reads the rest of the typed line; the line end (and a carriage return before it) is not part
// of the answer. The end of input ends the answer too.
std::string readAnswerLine(platform::InputSource& input) {
  std::string answer;
  for (int c = input.readChar(); c != platform::END_OF_INPUT && c != '\n'; c = input.readChar()) {
    answer.push_back(static_cast<char>(c));
  }
  if (!answer.empty() && answer.back() == '\r') answer.pop_back();
  return answer;
}

std::string baseNameOf(const std::string& path) {
  size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// True when `path` is the work file `name` of the current directory (existing or not).
bool namesWorkFile(const std::string& path, const char* name) {
  if (platform::sameFile(path, name)) return true;
  return baseNameOf(path) == name && platform::sameFile(platform::directoryOf(path), ".");
}

bool namesImage(const image::RunContext& ctx, const std::string& path) {
  if (platform::sameFile(path, ctx.image.imageName)) return true;
  const std::string& workCopy = ctx.image.workCopy.path();
  return !workCopy.empty() && platform::sameFile(path, workCopy);
}

// Why the answer cannot be the name of the extracted file, or an empty text when it can be.
std::string refusalOfAnswer(const image::RunContext& ctx, const std::string& answer) {
  if (answer.find('\0') != std::string::npos) return "the name holds a NUL character";
  if (namesImage(ctx, answer)) return "that is the BIOS image";
  if (namesWorkFile(answer, MEMBER_FILE) || namesWorkFile(answer, DECODED_FILE)) {
    return "the tool uses that name for its work files";
  }
  return {};
}

// A file named on the command line (the image or an argument) that a work file would replace.
std::optional<std::string> workFileClash(const image::RunContext& ctx) {
  for (const char* workFile : {MEMBER_FILE, DECODED_FILE}) {
    if (namesImage(ctx, workFile)) return std::string(workFile);
    for (const std::string& argument : ctx.run.arguments) {
      if (platform::sameFile(argument, workFile)) return std::string(workFile);
    }
  }
  return std::nullopt;
}

// Copies the component at `header` into a one-member archive file.
bool writeMemberFile(image::BiosImage& image, const Header& header, const std::string& path) {
  const std::optional<uint64_t> copied =
      image.copyToFile(header.position, header.memberLength, path);
  return copied && *copied == header.memberLength;
}

// Copies `from` to `to` and removes `from`: the way to move a file where a rename cannot (to
// another file system).
bool moveByCopy(const std::string& from, const std::string& to) {
  std::optional<platform::File> source = platform::File::open(from, platform::OpenMode::Read);
  if (!source) return false;
  std::optional<platform::File> target = platform::File::open(to, platform::OpenMode::Create);
  if (!target) return false;
  std::vector<uint8_t> piece(COPY_PIECE);
  for (;;) {
    size_t n = source->read(piece.data(), piece.size());
    if (n == 0) break;
    if (target->write(piece.data(), n) != n) return false;
  }
  if (source->failed() || !target->close()) return false;
  platform::removeFile(from);
  return true;
}

std::string shortNameOf(int optionKind) {
  return std::string(image::optionRow(optionKind).shortName);
}

void printExtracted(image::RunContext& ctx, const SlotKind* slotKind, int slotIndex,
                    const std::string& answer) {
  if (slotKind != nullptr) {
    ctx.console.printf("[%s-%c] ROM is extracted to %s\n", slotKind->label,
                       slotLetter(*slotKind, slotIndex), answer.c_str());
  } else {
    std::string shortName = shortNameOf(ctx.run.optionKind);
    ctx.console.printf("[%s] ROM is extracted to %s", shortName.c_str(), answer.c_str());
  }
}

void extractComponent(image::RunContext& ctx, const Header& header, const SlotKind* slotKind,
                      int slotIndex) {
  std::string defaultName = plainFileName(defaultNameText(ctx.image, header));
  ctx.console.printf("Enter an extract file Name :(%s) ", defaultName.c_str());
  std::string answer = readAnswerLine(ctx.input);
  if (answer.empty()) answer = defaultName;

  std::string refusal = refusalOfAnswer(ctx, answer);
  if (!refusal.empty()) {
    ctx.console.printf("Can't extract to %s: %s; nothing was extracted\n", answer.c_str(),
                       refusal.c_str());
    return;
  }
  if (std::optional<std::string> clash = workFileClash(ctx)) {
    ctx.console.printf("Can't extract: the work file %s is a file named on the command line\n",
                       clash->c_str());
    return;
  }
  if (uint64_t{header.position} + header.memberLength > ctx.image.imageSize) {
    ctx.console.printf("Can't extract: the component at %X runs past the end of the image\n",
                       header.position);
    return;
  }

  platform::TempFileGuard memberFile(MEMBER_FILE);
  if (!writeMemberFile(ctx.image, header, MEMBER_FILE)) {
    ctx.console.printf("Can't write %s; nothing was extracted\n", MEMBER_FILE);
    return;
  }
  platform::TempFileGuard decodedFile(DECODED_FILE);
  ctx.run.memberArchivePath = MEMBER_FILE;
  image::extractFirstMember(ctx.codec, ctx.console, ctx.run.memberArchivePath);
  memberFile.remove();

  // The answer may reach original.tmp by a link that did not exist when it was checked.
  if (platform::sameFile(answer, DECODED_FILE)) {
    ctx.console.printf("Can't extract to %s: the tool uses that name for its work files\n",
                       answer.c_str());
    return;
  }
  if (!platform::renameFile(DECODED_FILE, answer) && !moveByCopy(DECODED_FILE, answer)) {
    decodedFile.keep();
    ctx.console.printf("Can't write %s; the decoded component stays in %s\n", answer.c_str(),
                       DECODED_FILE);
    return;
  }
  decodedFile.keep();
  printExtracted(ctx, slotKind, slotIndex, answer);
}

void releaseComponent(image::RunContext& ctx, const Header& header, const SlotKind* slotKind,
                      int slotIndex) {
  image::BiosImage& image = ctx.image;
  if (header.position >= image.areaLimit) {
    ctx.console.printf("Can't release: the component at %X lies beyond the component area\n",
                       header.position);
    return;
  }
  // A size that reaches past the area removes the component up to the area's end.
  uint32_t length = static_cast<uint32_t>(
      std::min<uint64_t>(header.memberLength, uint64_t{image.areaLimit} - header.position));
  if (!chain::removeComponent(image, header.position, length, image.areaLimit)) {
    ctx.console.printf("Can't write the BIOS image\n");
    ctx.run.stopRequested = true;
    return;
  }
  if (slotKind != nullptr) {
    ctx.console.printf("[%s-%c] ROM is release\n", slotKind->label,
                       slotLetter(*slotKind, slotIndex));
  } else {
    std::string shortName = shortNameOf(ctx.run.optionKind);
    ctx.console.printf("[%s] ROM is release", shortName.c_str());
  }
}

}  // namespace

std::string plainFileName(std::string_view storedName) {
  size_t separator = storedName.find_last_of("/\\");
  if (separator != std::string_view::npos) storedName.remove_prefix(separator + 1);
  std::string name;
  for (char c : storedName) {
    auto byte = static_cast<unsigned char>(c);
    if (byte >= 0x20 && byte != 0x7F) name.push_back(c);
  }
  if (name.empty() || name == "." || name == "..") return DEFAULT_EXTRACT_NAME;
  return name;
}

void releaseOrExtract(image::RunContext& ctx, bool extract) {
  const SlotKind* slotKind = slotKindOf(ctx.run.optionKind);
  uint16_t searched = ctx.run.typeCode;
  int slotIndex = 0;
  bool missing = false;
  bool searchable = true;

  if (slotKind != nullptr) {
    int listed = 0;
    walkComponents(ctx.image, [&](const Header& header) {
      int index = header.typeCode - slotKind->base;
      if (index >= 0 && index < slotKind->slotCount) {
        ctx.console.printf(slotKind->listingLine, slotLetter(*slotKind, index),
                           storedName(ctx.image, header).c_str());
        ++listed;
        slotIndex = index;
      }
      return false;
    });
    if (listed == 0) missing = true;
    if (listed >= 2) {
      ctx.console.print("Enter a choice:");
      std::optional<int> chosen = slotIndexOfAnswer(*slotKind, ctx.input.readChar());
      if (!chosen) {
        ctx.run.stopRequested = true;
        return;
      }
      slotIndex = *chosen;
      // A slot beyond the kind's own holds none of its components.
      searchable = slotIndex < slotKind->slotCount;
    }
    searched = static_cast<uint16_t>(slotKind->base + slotIndex);
  }

  WalkOutcome outcome = walkComponents(
      ctx.image, [&](const Header& header) { return searchable && header.typeCode == searched; });
  if (outcome.found) {
    if (extract) {
      extractComponent(ctx, *outcome.found, slotKind, slotIndex);
    } else {
      releaseComponent(ctx, *outcome.found, slotKind, slotIndex);
    }
    return;
  }
  if (outcome.endedAtFreeSpace) missing = true;
  if (missing) {
    std::string name = slotKind != nullptr ? slotKind->label : shortNameOf(ctx.run.optionKind);
    ctx.console.printf("Can't found [%s] ROM...\n", name.c_str());
  }
}

}  // namespace torva::release
