// Captures the writer's bytes in memory and shows them as a bit string.
#pragma once

#include <string>
#include <vector>

#include "lzh/bit_writer.h"

namespace torva::lzh::test {

class MemorySink final : public ByteSink {
 public:
  void write(const uint8_t* bytes, size_t count) override {
    data.insert(data.end(), bytes, bytes + count);
  }
  std::vector<uint8_t> data;
};

inline std::string bitString(const std::vector<uint8_t>& bytes) {
  std::string bits;
  for (uint8_t byte : bytes) {
    for (int b = 7; b >= 0; --b) bits.push_back((byte >> b) & 1 ? '1' : '0');
  }
  return bits;
}

// Drops the spaces that group an expected bit string for reading.
inline std::string bits(std::string text) {
  std::erase(text, ' ');
  return text;
}

// An expected bit string completed with zero bits to whole bytes, as the writer pads its output.
inline std::string padded(std::string text) {
  text = bits(std::move(text));
  text.append((8 - text.size() % 8) % 8, '0');
  return text;
}

}  // namespace torva::lzh::test
