#include "support/demo_image.h"

#include <cstring>
#include <string>

#include "support/image_builder.h"

namespace torva::testing {

namespace {

// A logo bitmap ("TVBM", width, height, four bit planes per row, "RGB " and 16 colours) showing
// a frame and diagonal stripes.
std::vector<uint8_t> logoBitmap() {
  const uint16_t width = 136;
  const uint16_t height = 40;
  const size_t rowLength = ((width + 7) & ~7) / 2;
  std::vector<uint8_t> logo = {'T',
                               'V',
                               'B',
                               'M',
                               static_cast<uint8_t>(width),
                               width >> 8,
                               static_cast<uint8_t>(height),
                               height >> 8};
  for (size_t y = 0; y < height; ++y) {
    std::vector<uint8_t> row(rowLength, 0);
    for (size_t x = 0; x < width; ++x) {
      const bool frame = x < 2 || y < 2 || x >= width - 2U || y >= height - 2U;
      const unsigned colour = frame ? 15 : ((x + y) / 8) % 4 == 0 ? 9 : 0;
      for (unsigned plane = 0; plane < 4; ++plane) {
        if (colour >> plane & 1) row[plane * rowLength / 4 + x / 8] |= 0x80 >> (x % 8);
      }
    }
    logo.insert(logo.end(), row.begin(), row.end());
  }
  const uint8_t palette[16][3] = {
      {0, 0, 0},          {0, 0, 0x80},    {0, 0x80, 0},    {0, 0x80, 0x80},
      {0x80, 0, 0},       {0x80, 0, 0x80}, {0x80, 0x80, 0}, {0x80, 0x80, 0x80},
      {0xC0, 0xC0, 0xC0}, {0, 0, 0xFF},    {0, 0xFF, 0},    {0, 0xFF, 0xFF},
      {0xFF, 0, 0},       {0xFF, 0, 0xFF}, {0xFF, 0xFF, 0}, {0xFF, 0xFF, 0xFF}};
  for (char c : std::string("RGB ")) logo.push_back(static_cast<uint8_t>(c));
  for (const auto& entry : palette) logo.insert(logo.end(), entry, entry + 3);
  return logo;
}

// An ACPI table: the "DSDT" header with its length and a byte sum of 0, then AML-like bytes.
std::vector<uint8_t> acpiTable() {
  std::vector<uint8_t> table = sampleData(6000, 7);
  std::memcpy(table.data(), "DSDT", 4);
  const auto length = static_cast<uint32_t>(table.size());
  for (int i = 0; i < 4; ++i) table[4 + i] = static_cast<uint8_t>(length >> (8 * i));
  table[8] = 1;  // revision
  std::memcpy(&table[10], "TORVA DEMOBRD   ", 16);
  table[9] = 0;
  uint8_t sum = 0;
  for (uint8_t b : table) sum = static_cast<uint8_t>(sum + b);
  table[9] = static_cast<uint8_t>(0x100 - sum);
  return table;
}

// Option ROM code: the ROM header and data structure, then code-like bytes instead of filler.
std::vector<uint8_t> romWithCode(uint8_t blocks, uint16_t vendor, uint16_t device, uint32_t seed) {
  std::vector<uint8_t> rom = optionRom(blocks, vendor, device);
  const std::vector<uint8_t> code = sampleData(rom.size() - 0x61, seed);
  std::memcpy(&rom[0x60], code.data(), code.size());
  rom.back() = 0;
  uint8_t sum = 0;
  for (uint8_t b : rom) sum = static_cast<uint8_t>(sum + b);
  rom.back() = static_cast<uint8_t>(0x100 - sum);
  return rom;
}

// A 16-colour Windows bitmap (40-byte information header, the 16 standard colours, 4-bit rows
// stored bottom row first): a white frame around coloured bands and a checkered block.
std::vector<uint8_t> sixteenColourBitmap() {
  const uint32_t width = 160;
  const uint32_t height = 48;
  const uint32_t rowLength = ((width + 7) & ~7u) / 2;
  const uint32_t pixelOffset = 14 + 40 + 16 * 4;
  std::vector<uint8_t> bmp(pixelOffset + rowLength * height, 0);
  auto put32 = [&bmp](size_t at, uint32_t value) {
    for (int i = 0; i < 4; ++i) bmp[at + i] = static_cast<uint8_t>(value >> (8 * i));
  };
  bmp[0] = 'B';
  bmp[1] = 'M';
  put32(2, static_cast<uint32_t>(bmp.size()));
  put32(10, pixelOffset);
  put32(14, 40);  // information header size
  put32(18, width);
  put32(22, height);
  bmp[26] = 1;  // planes
  bmp[28] = 4;  // bits per pixel
  put32(34, rowLength * height);
  put32(46, 16);  // colours used
  // Blue, green, red, reserved: the 16 colours of a VGA text screen.
  const uint8_t palette[16][3] = {
      {0, 0, 0},          {0x80, 0, 0},    {0, 0x80, 0},    {0x80, 0x80, 0},
      {0, 0, 0x80},       {0x80, 0, 0x80}, {0, 0x80, 0x80}, {0xC0, 0xC0, 0xC0},
      {0x80, 0x80, 0x80}, {0xFF, 0, 0},    {0, 0xFF, 0},    {0xFF, 0xFF, 0},
      {0, 0, 0xFF},       {0xFF, 0, 0xFF}, {0, 0xFF, 0xFF}, {0xFF, 0xFF, 0xFF}};
  for (size_t i = 0; i < 16; ++i) {
    for (size_t c = 0; c < 3; ++c) bmp[54 + 4 * i + c] = palette[i][c];
  }
  for (uint32_t y = 0; y < height; ++y) {  // y = 0 is the top row
    for (uint32_t x = 0; x < width; ++x) {
      unsigned colour = 0;
      if (x < 3 || y < 3 || x >= width - 3 || y >= height - 3) {
        colour = 15;
      } else if (x >= 112 && x < 148 && y >= 8 && y < 40) {
        colour = ((x / 4) + (y / 4)) % 2 == 0 ? 14 : 1;
      } else {
        colour = 1 + (x / 8) % 14;
      }
      uint8_t& byte = bmp[pixelOffset + (height - 1 - y) * rowLength + x / 2];
      byte |= static_cast<uint8_t>(x % 2 == 0 ? colour << 4 : colour);
    }
  }
  return bmp;
}

std::vector<uint8_t> joined(const std::vector<std::vector<uint8_t>>& parts) {
  std::vector<uint8_t> all;
  for (const auto& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

}  // namespace

std::vector<uint8_t> demoImage() {
  ImageBuilder b(0x40000);
  b.systemBiosMember(compressedMember(0x5000, "original.bin", sampleData(0x20000, 11)));
  b.component(0x4000, "logo.bmp", logoBitmap(), Method::Compressed)
      .component(0x4080, "vga.rom", romWithCode(64, 0x1234, 0x1111, 3), Method::Compressed)
      .component(0x4086, "lan.rom", romWithCode(48, 0x1AB0, 0x8169, 4), Method::Compressed)
      .component(0x4001, "cpucode.bin",
                 joined({microcodeRecord({.revision = 0x2C, .signature = 0x0686, .flags = 0x01}),
                         microcodeRecord({.revision = 0x0A, .signature = 0x0665, .flags = 0x08}),
                         microcodeRecord({.revision = 0x10, .signature = 0x0673, .flags = 0x04}),
                         microcodeRecord({.revision = 0x03, .signature = 0x0652, .flags = 0x10}),
                         microcodeRecord({.revision = 0x08, .signature = 0x068A, .flags = 0x01})}),
                 Method::Compressed)
      .component(0x4003, "acpitbl.bin", acpiTable(), Method::Compressed);
  // Window 2 of the top 128 KB: the checksum page and the end of the component area at 0x30000,
  // the microcode area at 0x31000, the boot-block VGA room from 0x34010, the boot block at 0x3E000.
  b.bootRecord(2, 0xE100, 0x0000, 0x0000)
      .microcodeArea(0x31000,
                     {microcodeRecord({.revision = 0x33, .signature = 0x06B1, .flags = 0x10}),
                      microcodeRecord({.revision = 0x1C, .signature = 0x068E, .flags = 0x02})})
      .bootBlockVga(0x14000, romWithCode(64, 0x1234, 0x1111, 5))
      // The reset vector and the BIOS date at the top of the image.
      .patch(0x3FFF0, {0xEA, 0x5B, 0xE0, 0x00, 0xF0, '1', '2', '/', '2', '0', '/', '2', '4', 0x00,
                       0xFC, 0x00});
  return b.build();
}

std::vector<std::pair<std::string, std::vector<uint8_t>>> demoInputs() {
  return {{"vga.rom", romWithCode(48, 0x1234, 0x2222, 21)},
          {"lan.rom", romWithCode(32, 0x8086, 0x100E, 22)},
          {"pic.bmp", sixteenColourBitmap()}};
}

}  // namespace torva::testing
