// Synthetic inputs that look like the components the tool compresses: option-ROM code with
// strings and padding, text, logo pictures with pixel runs, tables of records, and a mixture of
// them longer than several window turns. Deterministic, so failures repeat.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace torva::lzh::corpus {

using Bytes = std::vector<uint8_t>;

// A small xorshift generator, used so that the inputs do not depend on a library's random numbers.
class Random {
 public:
  // The added constant keeps seed 0 from giving state 0, from which the shifts and XORs would
  // yield nothing but zeros.
  explicit Random(uint32_t seed) : state_(seed * 2654435761u + 0x9E3779B9u) {}
  uint32_t next() {
    state_ ^= state_ << 13;
    state_ ^= state_ >> 17;
    state_ ^= state_ << 5;
    return state_;
  }
  // Gives 0 to n - 1; n must not be 0.
  uint32_t below(uint32_t n) { return next() % n; }

 private:
  uint32_t state_;
};

// Data with next to no repetition, which a compressor can hardly shrink.
inline Bytes randomBytes(size_t size, uint32_t seed) {
  Random random(seed);
  Bytes out(size);
  for (uint8_t& byte : out) byte = static_cast<uint8_t>(random.next() >> 24);
  return out;
}

// Begins with the 55 AA signature and the size in units of 512 bytes, 64 for 32768. The size byte
// holds at most 255 units.
inline Bytes optionRom(size_t size, uint32_t seed) {
  Random random(seed);
  Bytes out = {0x55, 0xAA, static_cast<uint8_t>(size / 512), 0xE9, 0x20, 0x01};
  static const uint8_t OPCODES[][3] = {{0x8B, 0x46, 0x04}, {0x89, 0x5E, 0xFC}, {0xE8, 0x12, 0x34},
                                       {0xB8, 0x00, 0x4F}, {0xCD, 0x10, 0x90}, {0x50, 0x53, 0x51},
                                       {0x59, 0x5B, 0x58}, {0xC3, 0x90, 0x90}, {0x74, 0x08, 0xEB}};
  static const char* const STRINGS[] = {"VGA BIOS Version 2.01", "Copyright (C) ",
                                        "PCI Display Adapter", "Video memory test failed\r\n"};
  // Code and strings fill about three quarters. The last entry may run a little past that mark,
  // and the final resize pads the rest with 0xFF, a long run of one byte.
  while (out.size() < size * 3 / 4) {
    if (random.below(16) == 0) {
      const std::string text = STRINGS[random.below(4)];
      out.insert(out.end(), text.begin(), text.end());
      out.push_back(0);
    } else {
      const uint8_t* op = OPCODES[random.below(9)];
      // Takes the first one to three bytes of an entry, so that repeats have varying lengths; the
      // occasional random byte after it breaks them up further.
      out.insert(out.end(), op, op + 1 + random.below(3));
      if (random.below(4) == 0) out.push_back(static_cast<uint8_t>(random.next()));
    }
  }
  out.resize(size, 0xFF);
  return out;
}

inline Bytes text(size_t size, uint32_t seed) {
  Random random(seed);
  static const char* const WORDS[] = {"setup",   "the",    "memory", "device", "boot", "enable",
                                      "disable", "option", "of",     "CPU",    "PCI",  "slot",
                                      "video",   "shadow", "cache",  "timing"};
  Bytes out;
  while (out.size() < size) {
    const std::string word = WORDS[random.below(16)];
    out.insert(out.end(), word.begin(), word.end());
    out.push_back(random.below(10) == 0 ? '\n' : ' ');
  }
  // The loop stops after a whole word, so the last one may be cut here to get the exact size.
  out.resize(size);
  return out;
}

// Rows take width / 2 bytes at two pixels a byte. Unlike the other generators this one is given no
// byte size: 640 by 120 yields 4 + 320 * 120 = 38404 bytes.
inline Bytes logo(size_t width, size_t height, uint32_t seed) {
  Random random(seed);
  Bytes out = {'T', 'V', 'B', 'M'};
  for (size_t y = 0; y < height; ++y) {
    size_t x = 0;
    while (x < width / 2) {
      // Three times in four both pixels are alike, 0x00, 0x11 or 0x22; otherwise the byte is
      // random.
      const uint8_t pixels =
          static_cast<uint8_t>(random.below(4) == 0 ? random.next() : 0x11 * random.below(3));
      // A run is 1 to 40 bytes long but stops at the end of its row.
      for (size_t run = 1 + random.below(40); run > 0 && x < width / 2; --run, ++x)
        out.push_back(pixels);
    }
  }
  return out;
}

// Records of 16 bytes that differ only in their number, low byte first, and in two random fields.
// Matches at distance 16 are therefore common but short.
inline Bytes tables(size_t size, uint32_t seed) {
  Random random(seed);
  Bytes out;
  for (uint32_t record = 0; out.size() < size; ++record) {
    const uint8_t fields[16] = {'D',
                                'S',
                                'D',
                                'T',
                                static_cast<uint8_t>(record),
                                static_cast<uint8_t>(record >> 8),
                                0,
                                0,
                                static_cast<uint8_t>(random.below(4)),
                                0x10,
                                0x20,
                                0,
                                static_cast<uint8_t>(random.next()),
                                0,
                                0,
                                0x80};
    out.insert(out.end(), fields, fields + 16);
  }
  // Cuts the last record when the size is no multiple of 16: 7000 bytes take 438 records, the last
  // one halved.
  out.resize(size);
  return out;
}

struct Sample {
  const char* name;
  Bytes bytes;
};

inline std::vector<Sample> samples() {
  std::vector<Sample> list = {{"OptionRom", optionRom(32768, 1)},
                              {"Text", text(20000, 2)},
                              {"Logo", logo(640, 120, 3)},
                              {"Tables", tables(24000, 4)}};
  Bytes mixed;
  // One round adds 16384 + 9000 + 4804 + 7000 + 1500 = 38688 bytes, so six rounds, seeds 10 to 15,
  // give 232128. A new seed each round keeps the rounds from being plain copies of each other.
  for (uint32_t seed = 10; mixed.size() < 200000; ++seed) {
    for (const Bytes& part : {optionRom(16384, seed), text(9000, seed), logo(320, 30, seed),
                              tables(7000, seed), randomBytes(1500, seed)}) {
      mixed.insert(mixed.end(), part.begin(), part.end());
    }
  }
  list.push_back({"Mixed", mixed});
  return list;
}

}  // namespace torva::lzh::corpus
