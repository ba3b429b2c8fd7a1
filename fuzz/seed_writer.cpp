// Writes the seed corpora of the fuzz targets, made by the synthetic image builder:
//   fuzz_seed_writer <directory>
// gives <directory>/member, <directory>/image (listing and editing), <directory>/conversions and
// <directory>/encoder and <directory>/scripting.
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "support/image_builder.h"

namespace {

namespace fs = std::filesystem;
using torva::testing::ImageBuilder;
using torva::testing::Method;
using Bytes = std::vector<uint8_t>;

void write(const fs::path& path, const Bytes& bytes) {
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  file.write(reinterpret_cast<const char*>(bytes.data()),
             static_cast<std::streamsize>(bytes.size()));
  if (!file) throw std::runtime_error("can't write " + path.string());
}

void put16(Bytes& bytes, size_t at, uint16_t value) {
  bytes[at] = static_cast<uint8_t>(value);
  bytes[at + 1] = static_cast<uint8_t>(value >> 8);
}

void put32(Bytes& bytes, size_t at, uint32_t value) {
  put16(bytes, at, static_cast<uint16_t>(value));
  put16(bytes, at + 2, static_cast<uint16_t>(value >> 16));
}

// An uncompressed 4-bit bitmap with a 16-entry palette and a simple pattern.
Bytes bitmap(uint16_t width, uint16_t height) {
  const size_t rowLength = ((width + 7u) & ~7u) / 2;
  Bytes bytes(118 + rowLength * height, 0);
  bytes[0] = 'B';
  bytes[1] = 'M';
  put32(bytes, 2, static_cast<uint32_t>(bytes.size()));
  put32(bytes, 10, 118);
  put32(bytes, 14, 40);
  put32(bytes, 18, width);
  put32(bytes, 22, height);
  put16(bytes, 26, 1);
  put16(bytes, 28, 4);
  for (int entry = 0; entry < 16; ++entry) {
    bytes[54 + 4 * entry] = static_cast<uint8_t>(entry * 16);       // blue
    bytes[54 + 4 * entry + 1] = static_cast<uint8_t>(255 - entry);  // green
    bytes[54 + 4 * entry + 2] = static_cast<uint8_t>(entry * 7);    // red
  }
  for (size_t row = 0; row < height; ++row) {
    for (size_t i = 0; i < rowLength; ++i) {
      bytes[118 + row * rowLength + i] = static_cast<uint8_t>((row * 3 + i) * 0x11);
    }
  }
  return bytes;
}

Bytes text(const std::string& s) { return Bytes(s.begin(), s.end()); }

void writeMembers(const fs::path& dir) {
  using namespace torva::testing;
  write(dir / "stored", storedMember(0x4000, "logo.bmp", sampleData(300)));
  write(dir / "stored-empty", storedMember(0x4012, "oem0.bin", {}));
  write(dir / "lh5-rom", compressedMember(0x4080, "vga.rom", optionRom(8)));
  write(dir / "lh5-text", compressedMember(0x4003, "ACPITBL.BIN", sampleData(20000, 7)));
  Bytes noisy(3000);
  uint32_t state = 12345;
  for (auto& byte : noisy) {
    state = state * 1103515245u + 12345u;
    byte = static_cast<uint8_t>(state >> 24);
  }
  write(dir / "lh5-noise", compressedMember(0x4001, "CPUCODE.BIN", noisy));
}

// Images of 128 KB, the smallest the tool takes, so that the fuzzer's inputs stay small: the
// system BIOS in the first 64 KB, the chain up to the area limit 0x1C000, the record at 0x1F000
// naming the checksum page 0x1C000.
ImageBuilder smallImage() {
  ImageBuilder b(0x20000);
  b.systemBios(0x9000).bootRecord(2, 0xF000, 0xC000, 0xC000);
  return b;
}

void writeImages(const fs::path& dir) {
  using namespace torva::testing;
  {
    // Every kind of slot filled, microcode in the chain and in the boot block's area, a
    // boot-block VGA ROM.
    ImageBuilder b = smallImage();
    b.component(0x4000, "logo.bmp", bitmap(16, 8))
        .component(0x4080, "vga1.rom", optionRom(4, 0x10DE, 0x0110), Method::Compressed)
        .component(0x4082, "vga3.rom", optionRom(2, 0x1002, 0x4750), Method::Compressed)
        .component(0x4087, "lan.rom", optionRom(2, 0x8086, 0x1229), Method::Compressed)
        .component(0x40A1, "isa.rom", optionRom(1))
        .component(0x4001, "CPUCODE.BIN", microcodeRecord({}), Method::Compressed)
        .microcodeArea(0x1E200, {microcodeRecord({.signature = 0x06B1})})
        .bootBlockVga(0x1D000, optionRom(4));
    write(dir / "full", b.build());
  }
  {
    ImageBuilder b = smallImage();
    b.component(0x4080, "vga.rom", optionRom(4, 0x10DE, 0x0110), Method::Compressed)
        .component(0x4012, "oem0.bin", sampleData(2000), Method::Compressed);
    write(dir / "same-vga", b.build());
  }
  {
    ImageBuilder b(0x20000);
    b.noSystemBios().component(0x4000, "logo.bmp", bitmap(40, 3), Method::Compressed);
    write(dir / "no-system-bios", b.build());
  }
  {
    ImageBuilder b = smallImage();
    b.noBootRecord().component(0x4000, "logo.bmp", sampleData(500));
    write(dir / "no-boot-record", b.build());
  }
}

void writeConversions(const fs::path& dir) {
  write(dir / "bitmap-16x8", bitmap(16, 8));
  write(dir / "bitmap-33x5", bitmap(33, 5));
  write(dir / "text", text("BIOS setup notes\r\nline two\n\n\tindented\n"));
  write(dir / "text-long-line", text(std::string(200, 'x') + "\n" + std::string(79, 'y')));
  write(dir / "text-end-mark", text("before\n\xFF"
                                    "after"));
}

// Scripting command lines (one argument per line), a NUL byte, then an image of the image corpus.
void writeScriptingInputs(const fs::path& dir, const fs::path& images) {
  const std::pair<const char*, const char*> lines[] = {
      {"list-json", "--list\n--json"},
      {"verify", "--verify"},
      {"edit", "--extract\nvga=v.rom\n--release\npci:B\n--extract-all\nparts"},
      {"dry-run", "--dry-run\n--json\n--release\nlogo\n--extract\n#1=x"},
      {"output", "--release\nvga\n--output\nout.bin"},
  };
  for (const auto& image : fs::directory_iterator(images)) {
    std::ifstream file(image.path(), std::ios::binary);
    const Bytes bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    for (const auto& [name, line] : lines) {
      Bytes input(line, line + std::char_traits<char>::length(line));
      input.push_back(0);
      input.insert(input.end(), bytes.begin(), bytes.end());
      write(dir / (std::string(name) + "-" + image.path().filename().string()), input);
    }
  }
}

// Encoder inputs: a shape byte (below 0x80: the data as it is; from 0x80: laid out again and
// again) and the data.
void writeEncoderInputs(const fs::path& dir) {
  const auto shaped = [](uint8_t shape, const Bytes& data) {
    Bytes bytes{shape};
    bytes.insert(bytes.end(), data.begin(), data.end());
    return bytes;
  };
  write(dir / "text", shaped(0x00, torva::testing::sampleData(6000, 3)));
  write(dir / "rom", shaped(0x00, torva::testing::optionRom(4)));
  write(dir / "tiled-text", shaped(0x84, torva::testing::sampleData(900, 5)));
  write(dir / "tiled-rom-changed", shaped(0x96, torva::testing::optionRom(2)));
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: fuzz_seed_writer <directory>\n");
    return 2;
  }
  try {
    const fs::path root = argv[1];
    for (const char* name : {"member", "image", "conversions", "encoder", "scripting"}) {
      fs::remove_all(root / name);  // seeds of an earlier build must not linger
      fs::create_directories(root / name);
    }
    writeMembers(root / "member");
    writeImages(root / "image");
    writeConversions(root / "conversions");
    writeEncoderInputs(root / "encoder");
    writeScriptingInputs(root / "scripting", root / "image");
  } catch (const std::exception& error) {
    std::fprintf(stderr, "fuzz_seed_writer: %s\n", error.what());
    return 1;
  }
  return 0;
}
