// Inputs that drive the match search into its rare paths: runs of one value, long and far
// matches, runs over old data still in the dictionary, skewed byte values, short periods.
#pragma once

#include <algorithm>
#include <cstdint>
#include <vector>

#include "unit/lzh/writer_corpus.h"

namespace torva::lzh::corpus {

inline Bytes repeated(const Bytes& unit, size_t size) {
  Bytes out;
  while (out.size() < size) out.insert(out.end(), unit.begin(), unit.end());
  out.resize(size);
  return out;
}

// Long runs of one value broken by short runs of others, so matches of every length meet the
// replacement of identical 256-byte strings and the forwarding links it leaves.
inline Bytes runs(size_t size, uint32_t seed) {
  corpus::Random random(seed);
  Bytes out;
  while (out.size() < size) {
    const uint8_t value = static_cast<uint8_t>(random.below(4) * 0x55);
    const size_t length = random.below(4) == 0 ? 1 + random.below(12) : 200 + random.below(900);
    out.insert(out.end(), length, value);
  }
  out.resize(size);
  return out;
}

// Copies of earlier stretches, up to 600 bytes long and up to the window's reach back, between
// fresh random bytes: long matches, 256-byte repeats and the farthest distances.
inline Bytes longMatches(size_t size, uint32_t seed) {
  corpus::Random random(seed);
  Bytes out = corpus::randomBytes(300, seed);
  while (out.size() < size) {
    if (random.below(3) == 0) {
      const Bytes fresh = corpus::randomBytes(1 + random.below(40), random.next());
      out.insert(out.end(), fresh.begin(), fresh.end());
    } else {
      const size_t length = 3 + random.below(random.below(2) == 0 ? 20 : 600);
      const size_t back =
          1 + random.below(static_cast<uint32_t>(std::min<size_t>(out.size(), 8191)));
      const size_t from = out.size() - back;
      for (size_t i = 0; i < length; ++i) out.push_back(out[from + i]);
    }
  }
  out.resize(size);
  return out;
}

// Runs of one value whose positions 8192 back hold other data, still in the dictionary, and
// earlier runs, already replaced: the run's leaves meet both kinds of old leaf.
inline Bytes runsOverOldData() {
  Bytes out = corpus::text(6000, 13);
  out.insert(out.end(), 20000, 0x00);
  const Bytes more = corpus::optionRom(5000, 14);
  out.insert(out.end(), more.begin(), more.end());
  out.insert(out.end(), 9000, 0xFF);
  out.insert(out.end(), 3000, 0x00);
  out.insert(out.end(), more.begin(), more.begin() + 700);
  out.insert(out.end(), 12000, 0x00);
  return out;
}

// Byte values with halving probabilities: deep Huffman trees that need the 16-bit length limit.
inline Bytes skewed(size_t size, uint32_t seed) {
  corpus::Random random(seed);
  Bytes out(size);
  for (uint8_t& byte : out) {
    uint8_t value = 0;
    while (value < 40 && (random.next() & 1) != 0) ++value;
    byte = value;
  }
  return out;
}

}  // namespace torva::lzh::corpus
