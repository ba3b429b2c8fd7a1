/*
 * Builds synthetic BIOS images and the pieces they hold: archive members, microcode records,
 * option ROMs, executables and text-like filler. The ImageBuilder setters only record a
 * description, and build() lays it out over 0xFF bytes in a fixed order: system BIOS, component
 * chain, boot-block record, microcode, VGA block, patches, then the checksum pair. Later steps
 * overwrite earlier ones without complaint, and the only bound checked is the end of the image.
 * build() also fills in the layout that the accessors report, and it consumes none of the
 * description, so it can be called again.
 */
#include "support/image_builder.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include "image/member_files.h"
#include "lzh/codec_context.h"
#include "lzh/codec_fatal.h"
#include "platform/console.h"
#include "support/tool_runner.h"

namespace torva::testing {

namespace {

// Multi-byte values are stored low byte first. The caller makes sure that the bytes exist, since
// nothing is resized here.
void putWord(std::vector<uint8_t>& bytes, size_t at, uint16_t value) {
  bytes[at] = static_cast<uint8_t>(value);
  bytes[at + 1] = static_cast<uint8_t>(value >> 8);
}

void putDword(std::vector<uint8_t>& bytes, size_t at, uint32_t value) {
  for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<uint8_t>(value >> (8 * i));
}

uint32_t getDword(const std::vector<uint8_t>& bytes, size_t at) {
  uint32_t value = 0;
  for (int i = 3; i >= 0; --i) value = value << 8 | bytes[at + i];
  return value;
}

// Copies a block into the image and throws when it would run past the end. What it covers is not
// looked at, so overlapping regions depend on the order of calls.
void place(std::vector<uint8_t>& image, uint64_t at, const std::vector<uint8_t>& bytes,
           const char* what) {
  // Comparing with the room left, after testing the start, avoids an addition that could overflow.
  if (at > image.size() || bytes.size() > image.size() - at) {
    throw std::logic_error(std::string("image builder: ") + what + " does not fit in the image");
  }
  std::copy(bytes.begin(), bytes.end(), image.begin() + static_cast<std::ptrdiff_t>(at));
}

}  // namespace

// Works bit by bit from the low end, without a table. Empty data gives 0, and the single byte 0x01
// gives 0xC0C1.
uint16_t crc16(const std::vector<uint8_t>& data) {
  uint16_t crc = 0;
  for (uint8_t byte : data) {
    crc ^= byte;
    for (int bit = 0; bit < 8; ++bit)
      crc = (crc & 1) ? static_cast<uint16_t>((crc >> 1) ^ 0xA001) : crc >> 1;
  }
  return crc;
}

// Assembles the header in place, with offsets after the name shifted by its length n. The default
// CRC covers the packed bytes, which equals the CRC of the data only for a stored member.
std::vector<uint8_t> memberBytes(const std::string& method, uint16_t typeCode, uint16_t loadOffset,
                                 const std::string& storedName, const std::vector<uint8_t>& packed,
                                 std::optional<uint32_t> originalSize,
                                 std::optional<uint16_t> dataCrc) {
  // 230 is the longest name whose header size, 25 + 230 = 255, still fits in the one-byte size
  // field.
  if (method.size() != 5 || storedName.size() > 230) {
    throw std::logic_error("image builder: bad method text or stored name");
  }
  const size_t n = storedName.size();
  // The header size leaves out its own byte and the sum byte, so the header occupies h + 2 bytes.
  // A four-letter name gives h = 29 and 31 header bytes.
  const size_t h = 25 + n;
  std::vector<uint8_t> member(h + 2, 0);
  member[0] = static_cast<uint8_t>(h);
  std::memcpy(&member[2], method.data(), 5);
  putDword(member, 7, static_cast<uint32_t>(packed.size()));
  putDword(member, 11, originalSize.value_or(static_cast<uint32_t>(packed.size())));
  putWord(member, 15, loadOffset);
  putWord(member, 17, typeCode);
  member[19] = 0x20;
  member[20] = 0x01;
  member[21] = static_cast<uint8_t>(n);
  std::memcpy(&member[22], storedName.data(), n);
  putWord(member, 22 + n, dataCrc.value_or(crc16(packed)));
  member[24 + n] = 0x20;
  // Extension size 0 at 25 + n and 26 + n.
  uint8_t sum = 0;
  // Has to come after the last header field is set, because the sum covers everything from the
  // method text to the extension size.
  for (size_t i = 2; i < h + 2; ++i) sum = static_cast<uint8_t>(sum + member[i]);
  member[1] = sum;
  member.insert(member.end(), packed.begin(), packed.end());
  member.push_back(0x00);  // end byte
  return member;
}

std::vector<uint8_t> storedMember(uint16_t typeCode, const std::string& storedName,
                                  const std::vector<uint8_t>& data, uint16_t loadOffset) {
  return memberBytes("-lh0-", typeCode, loadOffset, storedName, data);
}

// Fills the fields and body first and the checksum last. With dataSize set, totalSize must be a
// multiple of 4, as the sum reads whole dwords.
std::vector<uint8_t> microcodeRecord(const MicrocodeFields& fields) {
  std::vector<uint8_t> record(fields.dataSize == 0 ? 2048 : fields.totalSize, 0);
  if (record.size() < 48) throw std::logic_error("image builder: microcode record too small");
  putDword(record, 0, fields.headerVersion);
  putDword(record, 4, fields.revision);
  putDword(record, 8, fields.date);
  putDword(record, 12, fields.signature);
  putDword(record, 20, fields.loaderRevision);
  putDword(record, 24, fields.flags);
  putDword(record, 28, fields.dataSize);
  putDword(record, 32, fields.dataSize == 0 ? 0 : fields.totalSize);
  // A body that is not all zeros, as a real update's encrypted data is not.
  for (size_t i = 48; i < record.size(); ++i)
    record[i] = static_cast<uint8_t>(i * 37 + fields.revision);
  // The checksum dword at 16 is still 0 here, so it adds nothing to the sum it is about to
  // balance.
  uint32_t sum = 0;
  for (size_t i = 0; i < record.size(); i += 4) sum += getDword(record, i);
  // The checksum word makes the words sum to 0 (or to 1 for a broken record).
  putDword(record, 16, 0u - sum + (fields.validChecksum ? 0u : 1u));
  return record;
}

// Zero blocks give an empty ROM, which the size check rejects before any byte is written.
std::vector<uint8_t> optionRom(uint8_t blocks, uint16_t vendor, uint16_t device) {
  std::vector<uint8_t> rom(size_t{blocks} * 512, 0);
  if (rom.size() < 0x60) throw std::logic_error("image builder: option ROM too small");
  rom[0] = 0x55;
  rom[1] = 0xAA;
  rom[2] = blocks;
  rom[3] = 0xCB;  // entry: retf
  putWord(rom, 0x18, 0x40);
  std::memcpy(&rom[0x40], "PCIR", 4);
  putWord(rom, 0x44, vendor);
  putWord(rom, 0x46, device);
  putWord(rom, 0x4A, 0x18);  // structure length
  rom[0x4D] = 0x03;          // class: display
  putWord(rom, 0x50, blocks);
  rom[0x55] = 0x80;  // last image
  // Stops one byte short, leaving the last byte 0 for the value that brings the byte sum to 0
  // modulo 256.
  for (size_t i = 0x60; i + 1 < rom.size(); ++i) rom[i] = static_cast<uint8_t>((i * 7) ^ (i >> 5));
  uint8_t sum = 0;
  for (uint8_t b : rom) sum = static_cast<uint8_t>(sum + b);
  rom.back() = static_cast<uint8_t>(rom.back() - sum);
  return rom;
}

// At least one paragraph is needed, because the header fields are written without a size check.
// The word at 8 holds the header length in paragraphs, so with the default 2 the module starts at
// byte 32.
std::vector<uint8_t> executable(const std::vector<uint8_t>& module, uint16_t paragraphs,
                                uint8_t fill) {
  std::vector<uint8_t> exe(size_t{paragraphs} * 16, fill);
  exe[0] = 'M';
  exe[1] = 'Z';
  exe[8] = static_cast<uint8_t>(paragraphs);
  exe[9] = static_cast<uint8_t>(paragraphs >> 8);
  exe.insert(exe.end(), module.begin(), module.end());
  return exe;
}

// The same size and seed give the same bytes on every platform, as the generator relies only on
// wrapping 32-bit unsigned arithmetic. Changing the words or constants changes every image built
// from it.
std::vector<uint8_t> sampleData(size_t size, uint32_t seed) {
  static const char* const words[] = {"BIOS ",  "video ",  "mode ", "setup ", "table ",  "INT 10h ",
                                      "cache ", "memory ", "PCI ",  "bus ",   "device ", "\r\n"};
  std::vector<uint8_t> data;
  data.reserve(size);
  uint32_t state = seed * 2654435761u + 1;
  while (data.size() < size) {
    state = state * 1103515245u + 12345u;
    // Taken from the upper half of the state, since the low bits of such a generator repeat after
    // short periods.
    const char* word = words[(state >> 16) % 12];
    // The size test inside the loop cuts the last word short, so the result has exactly the
    // requested length.
    for (const char* p = word; *p && data.size() < size; ++p)
      data.push_back(static_cast<uint8_t>(*p));
    // About one word in seven is followed by an arbitrary byte, which keeps the data from being
    // pure repetition.
    if ((state >> 8) % 7 == 0 && data.size() < size)
      data.push_back(static_cast<uint8_t>(state >> 24));
  }
  return data;
}

ImageBuilder::ImageBuilder(uint32_t imageSize) : imageSize_(imageSize) {
  // topBase() subtracts 0x20000 from the size and would wrap around for a smaller image.
  if (imageSize < 0x20000) throw std::logic_error("image builder: an image holds at least 128 KB");
}

ImageBuilder& ImageBuilder::systemBios(uint32_t packedSize, uint32_t originalSize,
                                       const std::string& storedName, uint32_t offset) {
  hasSystemBios_ = true;
  // An empty member tells build() to make filler from the sizes and name below, so a member given
  // earlier must not survive.
  sysMember_.clear();
  sysPacked_ = packedSize;
  sysOriginal_ = originalSize;
  sysName_ = storedName;
  sysOffset_ = offset;
  return *this;
}

ImageBuilder& ImageBuilder::systemBiosMember(const std::vector<uint8_t>& member) {
  hasSystemBios_ = true;
  sysOffset_ = 0;
  sysMember_ = member;
  return *this;
}

ImageBuilder& ImageBuilder::noSystemBios() {
  hasSystemBios_ = false;
  return *this;
}

// chain_ and chainTypes_ grow together, because build() pairs them by index.
ImageBuilder& ImageBuilder::component(uint16_t typeCode, const std::string& storedName,
                                      const std::vector<uint8_t>& data, Method method,
                                      uint16_t loadOffset) {
  chain_.push_back(method == Method::Stored
                       ? storedMember(typeCode, storedName, data, loadOffset)
                       : compressedMember(typeCode, storedName, data, loadOffset));
  chainTypes_.push_back(typeCode);
  return *this;
}

ImageBuilder& ImageBuilder::rawComponent(const std::vector<uint8_t>& bytes) {
  chain_.push_back(bytes);
  // Reads the type code from its place in a member header, low byte first. Bytes too short to
  // reach it are listed with type 0.
  chainTypes_.push_back(bytes.size() >= 19 ? static_cast<uint16_t>(bytes[17] | bytes[18] << 8) : 0);
  return *this;
}

ImageBuilder& ImageBuilder::bootRecord(int window, uint32_t offset, uint16_t checksumWord,
                                       uint16_t limitWord, std::optional<uint16_t> microcodeWord) {
  if (window != 1 && window != 2) throw std::logic_error("image builder: window is 1 or 2");
  record_ = Record{window, offset, checksumWord, limitWord, microcodeWord};
  return *this;
}

ImageBuilder& ImageBuilder::noBootRecord() {
  record_.reset();
  return *this;
}

ImageBuilder& ImageBuilder::microcodeArea(uint32_t position,
                                          const std::vector<std::vector<uint8_t>>& records) {
  microcodePosition_ = position;
  microcode_ = records;
  return *this;
}

ImageBuilder& ImageBuilder::bootBlockVga(uint32_t relativeOffset, const std::vector<uint8_t>& rom) {
  vgaMarker_ = relativeOffset;
  vgaRom_ = rom;
  return *this;
}

ImageBuilder& ImageBuilder::patch(uint32_t offset, const std::vector<uint8_t>& bytes) {
  // Patches add up and are applied in call order, so the later of two overlapping ones wins.
  patches_.emplace_back(offset, bytes);
  return *this;
}

ImageBuilder& ImageBuilder::noChecksum() {
  checksum_ = false;
  return *this;
}

std::vector<uint8_t> ImageBuilder::build() {
  std::vector<uint8_t> image(imageSize_, 0xFF);
  // Large means five or more 64 KB banks: 0x40000 is still small, 0x50000 is large.
  const bool large = imageSize_ / 0x10000 > 4;

  // System BIOS and where the chain starts, as the tool locates them.
  uint64_t chainStart = 0;
  areaStart_ = 0;
  if (hasSystemBios_) {
    std::vector<uint8_t> member = sysMember_;
    if (member.empty()) {
      std::vector<uint8_t> filler(sysPacked_);
      for (size_t i = 0; i < filler.size(); ++i) {
        filler[i] = static_cast<uint8_t>((i * 13) ^ (i >> 7));
      }
      member = memberBytes("-lh5-", 0x5000, 0, sysName_, filler, sysOriginal_);
    }
    place(image, sysOffset_, member, "the system BIOS");
    // The chain starts 64 KB on, or one byte after the end of a longer member. The default member
    // of 0x9020 bytes puts it at 0x10000, while one of 0x12000 bytes would put it at 0x12001.
    const uint64_t span = std::max<uint64_t>(0x10000, member.size() + 1);
    if (large) {
      areaStart_ = sysOffset_;
      chainStart = sysOffset_ + span;
    } else if (sysOffset_ == 0) {
      chainStart = span;
    }
  }
  chainStart_ = static_cast<uint32_t>(chainStart);
  sysOffset_ = hasSystemBios_ ? sysOffset_ : 0;

  placed_.clear();
  uint64_t at = chainStart;
  for (size_t i = 0; i < chain_.size(); ++i) {
    place(image, at, chain_[i], "a component");
    placed_.push_back(
        {static_cast<uint32_t>(at), static_cast<uint32_t>(chain_[i].size()), chainTypes_[i]});
    at += chain_[i].size();
  }
  chainEnd_ = static_cast<uint32_t>(at);

  // Boot-block record and the regions it names.
  const uint32_t top = topBase();
  checksumPage_.reset();
  // Stays in force when there is no record and a small image begins with its system BIOS.
  areaLimit_ = 0xB000;
  if (record_) {
    const uint32_t window = top + (record_->window == 2 ? 0x10000 : 0);
    const uint32_t sig = window + record_->offset;
    std::vector<uint8_t> record(0x30, 0);
    std::memcpy(record.data(), "*BBSS*", 6);
    putWord(record, 8, record_->checksumWord);
    putWord(record, 12, record_->limitWord);
    uint16_t microcodeWord = record_->microcodeWord.value_or(0);
    // A word given to bootRecord() wins, even one that points elsewhere.
    if (!record_->microcodeWord && microcodePosition_) {
      const uint32_t pos = *microcodePosition_;
      // In a large image the low digit holds the bank, so 0x71000 becomes 0x1007 and the position
      // must be a multiple of 16. In a small one the word is the distance from the window: 0x31000
      // - 0x30000 = 0x1000.
      microcodeWord = large ? static_cast<uint16_t>((pos & 0xFFF0) | ((pos >> 16) & 0xF))
                            : static_cast<uint16_t>(pos - window);
    }
    putWord(record, 0x21, microcodeWord);
    place(image, sig, record, "the boot-block record");
    const uint16_t b = record_->checksumWord & 0xF;
    // The low digit of the word counts banks down from 15 at the top, and the page is the last 4
    // KB of the bank. In a 512 KB image, 15 gives 0x7F000 and 14 gives 0x6F000. A digit below the
    // first bank wraps to a huge offset, which the range check further down turns into an
    // exception.
    if (large && b != 0) {
      checksumPage_ =
          (imageSize_ - 0x10000 - (15u - b) * 0x10000 + (record_->checksumWord & 0xF000)) | 0xF000;
    } else {
      checksumPage_ = window + (record_->checksumWord & 0xF000);
    }
    areaLimit_ = window + (record_->limitWord & 0xF000);
  }
  if (!large && !(hasSystemBios_ && sysOffset_ == 0)) areaLimit_ = top;

  if (microcodePosition_) {
    for (size_t i = 0; i < microcode_.size(); ++i) {
      // Records sit at a fixed stride of 0x800, so the tail of a longer one is overwritten by the
      // next.
      place(image, uint64_t{*microcodePosition_} + i * 0x800, microcode_[i], "the microcode area");
    }
  }
  if (vgaMarker_) {
    // The ROM follows a 16-byte marker paragraph, so a marker at 0x34000 puts the ROM at 0x34010.
    std::vector<uint8_t> block(16 + vgaRom_.size(), 0);
    std::memcpy(block.data(), "BtBkVgaRom", 10);
    std::copy(vgaRom_.begin(), vgaRom_.end(), block.begin() + 16);
    place(image, uint64_t{top} + *vgaMarker_, block, "the boot-block VGA ROM");
  }
  for (const auto& [offset, bytes] : patches_) place(image, offset, bytes, "a patch");

  // Runs last so that the sum sees the patches; a patch on the two checksum bytes themselves is
  // overwritten. Without a record there is no page and nothing is written.
  if (checksum_ && checksumPage_) {
    const uint64_t first = uint64_t{*checksumPage_} + 0xFFE;
    if (first + 1 >= image.size() || first < areaStart_) {
      throw std::logic_error("image builder: checksum page outside the image");
    }
    uint8_t sum = 0;
    for (uint64_t i = areaStart_; i < first; ++i) sum = static_cast<uint8_t>(sum + image[i]);
    // The two bytes cancel out: a sum of 0x3A is stored as 0x3A and 0xC6, which add up to 0 modulo
    // 256.
    image[first] = sum;
    image[first + 1] = static_cast<uint8_t>(0x100 - sum);
  }
  return image;
}

}  // namespace torva::testing

namespace torva::testing {

std::vector<uint8_t> compressedMember(uint16_t typeCode, const std::string& storedName,
                                      const std::vector<uint8_t>& data, uint16_t loadOffset) {
  // The writer works on files: the data and the archive live in a private temporary directory.
  const std::string dir = makeTemporaryDirectory("torva-member-");
  const std::string source = dir + "/data";
  const std::string archive = dir + "/member";
  std::vector<uint8_t> member;
  {
    // The enclosing block closes the stream, so the data is flushed to disk before the writer
    // opens the file.
    std::ofstream out(source, std::ios::binary);
    out.write(reinterpret_cast<const char*>(data.data()),
              static_cast<std::streamsize>(data.size()));
  }
  lzh::CodecContext codec;
  platform::StringStream out;
  platform::StringStream err;
  platform::Console console(out, err, false);
  std::string fileName = source;
  // The type code travels as the first half of the load address: 0x4000 with offset 0 is passed as
  // 4000:0.
  const std::string loadAddress = platform::formatText("%X:%X", typeCode, loadOffset);
  bool written = false;
  // A fatal codec error becomes a plain failure here, so the temporary directory is removed before
  // the exception below is thrown.
  try {
    written = image::writeMemberArchive(codec, console, fileName, false, &storedName, loadAddress,
                                        archive);
  } catch (const lzh::CodecFatal&) {
    written = false;
  }
  if (written) {
    std::ifstream in(archive, std::ios::binary);
    member.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  std::filesystem::remove_all(dir);
  if (!written || member.empty()) throw std::logic_error("image builder: the member writer failed");
  return member;
}

std::vector<uint8_t> lossyLogoBitmap() {
  // 118 is the 14-byte file header, the 40-byte information header and 16 palette entries of 4
  // bytes. Four rows of eight 4-bit pixels follow, at 4 bytes a row.
  std::vector<uint8_t> b(118 + 4 * 4, 0);
  b[0] = 'B';
  b[1] = 'M';
  b[10] = 118;
  b[18] = 8;
  b[22] = 4;
  b[28] = 4;
  // Sets just the first byte of each palette entry, blue in a bitmap, in steps of 0x10 from 0 to
  // 0xF0.
  for (int i = 0; i < 16; ++i) b[54 + 4 * i] = static_cast<uint8_t>(0x10 * i);
  for (size_t i = 118; i < b.size(); ++i) b[i] = static_cast<uint8_t>(i * 37);
  return b;
}

ImageBuilder usualImageBuilder() {
  ImageBuilder b(0x40000);
  b.systemBios(0x9000)
      .component(0x4000, "logo.bmp", sampleData(3000), Method::Compressed)
      .component(0x4080, "vga.rom", optionRom(4), Method::Compressed);
  return b;
}

std::vector<uint8_t> usualImage() { return usualImageBuilder().build(); }

}  // namespace torva::testing
