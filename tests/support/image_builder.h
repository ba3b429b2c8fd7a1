// Synthetic BIOS images for tests and the demo.
//
// An image is described fluently and made by build():
//
//   ImageBuilder b(0x40000);
//   b.systemBios(0x9000)
//       .component(0x4000, "logo.bmp", logoBytes)
//       .component(0x4080, "vga.rom", vgaRom, Method::Compressed)
//       .microcodeArea(0x31000, {microcodeRecord({...})});
//   std::vector<uint8_t> image = b.build();
//   uint32_t logoAt = b.placed(0).offset;
//
// Layout of the default 256 KB image: system BIOS at 0, the chain from 0x10000 (or right after a
// larger system BIOS), 0xFF free space up to areaLimit 0x30000, the "*BBSS*" record in window 2
// (0x30000 + 0xE100) whose words put the checksum page at 0x30000 and the area limit at 0x30000.
// The two checksum bytes are correct for what was built.
//
// Misuse (a component that does not fit in the file) and a failing member writer throw
// std::logic_error: the builder is for tests and the demo program only.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace torva::testing {

enum class Method { Stored, Compressed };  // "-lh0-" or "-lh5-"

// The CRC-16 of member data (polynomial 0xA001 reflected, initial 0).
uint16_t crc16(const std::vector<uint8_t>& data);

// One member (level-1 header, data) followed by the end byte 0x00: what a component occupies in
// the chain, and a one-member archive file as the tool writes it. `method` is the method text;
// for "-lh0-" `packed` is the data itself. originalSize defaults to packed.size().
std::vector<uint8_t> memberBytes(const std::string& method, uint16_t typeCode, uint16_t loadOffset,
                                 const std::string& storedName, const std::vector<uint8_t>& packed,
                                 std::optional<uint32_t> originalSize = std::nullopt,
                                 std::optional<uint16_t> dataCrc = std::nullopt);

// A stored ("-lh0-") one-member archive of `data`.
std::vector<uint8_t> storedMember(uint16_t typeCode, const std::string& storedName,
                                  const std::vector<uint8_t>& data, uint16_t loadOffset = 0);

// A one-member archive of `data` made by the project's own member writer: "-lh5-", or "-lh0-"
// when the data does not shrink.
std::vector<uint8_t> compressedMember(uint16_t typeCode, const std::string& storedName,
                                      const std::vector<uint8_t>& data, uint16_t loadOffset = 0);

// One processor microcode update record: 2048 bytes, or `totalSize` when `dataSize` is set.
struct MicrocodeFields {
  uint32_t headerVersion = 1;
  uint32_t revision = 0x11;
  uint32_t date = 0x06142001;
  uint32_t signature = 0x0686;
  uint32_t loaderRevision = 1;
  uint32_t flags = 0x01;
  bool validChecksum = true;  // false: the record's words do not sum to 0
  uint32_t dataSize = 2000;   // 0: the classic record, whose total-size field is not read
  uint32_t totalSize = 2048;
};
std::vector<uint8_t> microcodeRecord(const MicrocodeFields& fields);

// An option ROM of `blocks` 512-byte blocks: 0x55 0xAA, the size byte, a "PCIR" data structure
// (pointer at 0x18) with the vendor and device, and a byte sum of 0.
std::vector<uint8_t> optionRom(uint8_t blocks, uint16_t vendor = 0x8086, uint16_t device = 0x1234);

// A DOS executable: an "MZ" header of `paragraphs` 16-byte paragraphs (the rest of it `fill`)
// followed by its load module `module`.
std::vector<uint8_t> executable(const std::vector<uint8_t>& module, uint16_t paragraphs = 2,
                                uint8_t fill = 0);

// Bytes that compress well but are not all alike (text-like), for realistic components.
std::vector<uint8_t> sampleData(size_t size, uint32_t seed = 1);

// Where a built component landed.
struct Placed {
  uint32_t offset = 0;
  uint32_t length = 0;  // member length: header, data and end byte
  uint16_t typeCode = 0;
};

class ImageBuilder {
 public:
  explicit ImageBuilder(uint32_t imageSize = 0x40000);

  // The system BIOS member (type code 0x5000, "-lh5-" method text, filler data), at `offset`
  // (0 by default; any other offset in a small image makes an image that does not begin with
  // its system BIOS, whose chain then starts at 0). Stored name length 4 gives H = 0x1D.
  ImageBuilder& systemBios(uint32_t packedSize, uint32_t originalSize = 0x20000,
                           const std::string& storedName = "BIOS", uint32_t offset = 0);
  // Ready-made member bytes (end byte included) as the system BIOS, at offset 0.
  ImageBuilder& systemBiosMember(const std::vector<uint8_t>& member);
  // No system BIOS header at all: the image begins with 0xFF (or with the chain, if any).
  ImageBuilder& noSystemBios();

  // A component appended to the chain.
  ImageBuilder& component(uint16_t typeCode, const std::string& storedName,
                          const std::vector<uint8_t>& data, Method method = Method::Stored,
                          uint16_t loadOffset = 0);
  // Ready-made member bytes appended to the chain as they are (hostile headers, zeros, ...).
  ImageBuilder& rawComponent(const std::vector<uint8_t>& bytes);

  // The boot-block record: window 1 (topBase) or 2 (topBase + 0x10000), the signature's offset
  // in it, and the words at +8 (checksum page), +12 (area limit) and +0x21 (microcode area).
  ImageBuilder& bootRecord(int window, uint32_t offset, uint16_t checksumWord, uint16_t limitWord,
                           std::optional<uint16_t> microcodeWord = std::nullopt);
  ImageBuilder& noBootRecord();

  // 2048-byte records at `position` (followed by 0xFF). Unless bootRecord gave the microcode
  // word, it is set to point here (window-relative, or bank and offset in a large image).
  ImageBuilder& microcodeArea(uint32_t position, const std::vector<std::vector<uint8_t>>& records);

  // The "BtBkVgaRom" marker block at topBase + relativeOffset, with `rom` right after it.
  ImageBuilder& bootBlockVga(uint32_t relativeOffset,
                             const std::vector<uint8_t>& rom = std::vector<uint8_t>());

  // Bytes written last, at an absolute offset (before the checksum bytes are computed).
  ImageBuilder& patch(uint32_t offset, const std::vector<uint8_t>& bytes);
  // Leave the checksum bytes as 0xFF instead of correct.
  ImageBuilder& noChecksum();

  std::vector<uint8_t> build();

  // Layout, valid after build().
  const std::vector<Placed>& placed() const { return placed_; }
  const Placed& placed(size_t index) const { return placed_.at(index); }
  uint32_t imageSize() const { return imageSize_; }
  uint32_t topBase() const { return imageSize_ - 0x20000; }
  uint32_t areaStart() const { return areaStart_; }
  uint32_t chainStart() const { return chainStart_; }
  uint32_t chainEnd() const { return chainEnd_; }  // offset after the last component
  uint32_t areaLimit() const { return areaLimit_; }
  std::optional<uint32_t> checksumPage() const { return checksumPage_; }
  uint32_t systemBiosOffset() const { return sysOffset_; }

 private:
  struct Record {
    int window;
    uint32_t offset;
    uint16_t checksumWord;
    uint16_t limitWord;
    std::optional<uint16_t> microcodeWord;
  };
  uint32_t imageSize_;
  bool hasSystemBios_ = true;
  uint32_t sysPacked_ = 0x9000;
  uint32_t sysOriginal_ = 0x20000;
  std::string sysName_ = "BIOS";
  uint32_t sysOffset_ = 0;
  std::vector<uint8_t> sysMember_;
  std::vector<std::vector<uint8_t>> chain_;
  std::vector<uint16_t> chainTypes_;
  std::optional<Record> record_ = Record{2, 0xE100, 0x0000, 0x0000, std::nullopt};
  std::optional<uint32_t> microcodePosition_;
  std::vector<std::vector<uint8_t>> microcode_;
  std::optional<uint32_t> vgaMarker_;
  std::vector<uint8_t> vgaRom_;
  std::vector<std::pair<uint32_t, std::vector<uint8_t>>> patches_;
  bool checksum_ = true;

  std::vector<Placed> placed_;
  uint32_t areaStart_ = 0;
  uint32_t chainStart_ = 0;
  uint32_t chainEnd_ = 0;
  uint32_t areaLimit_ = 0;
  std::optional<uint32_t> checksumPage_;
};

// A 16-colour bitmap of four rows whose palette holds fifteen grey levels besides black, of which
// a few find no colour of a logo's: its conversion changes pixels' colours.
std::vector<uint8_t> lossyLogoBitmap();

// The usual 256 KB image of the end-to-end tests: a system BIOS, a logo to release and a VGA ROM,
// with room to spare; as a builder, for tests that look at where it placed them.
ImageBuilder usualImageBuilder();
std::vector<uint8_t> usualImage();

}  // namespace torva::testing
