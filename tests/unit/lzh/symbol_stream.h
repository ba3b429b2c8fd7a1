// Reads a "-lh5-" bit stream back into its symbols, block by block, so that tests can check the
// encoder's choices (literals, lengths, distance values) rather than only the decoded bytes.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace torva::lzh::test {

// The distance stays 0 for a literal, so the default comparison works for literals and matches
// alike.
struct Symbol {
  unsigned symbol;    // 0-255 literal, 256-509 match of length symbol - 253
  unsigned distance;  // distance value of a match
  bool operator==(const Symbol&) const = default;
};

// Lets GoogleTest print readable pairs when a comparison of symbols fails.
inline std::ostream& operator<<(std::ostream& out, const Symbol& s) {
  return out << "(" << s.symbol << "," << s.distance << ")";
}

class SymbolStream {
 public:
  // Only a reference is kept, so the bytes must outlive this object.
  explicit SymbolStream(const std::vector<uint8_t>& bytes) : bytes_(bytes) {}

  // The symbols of all blocks, and the size field of each block.
  std::vector<Symbol> symbols;
  std::vector<unsigned> blockSizes;

  // Each block is a 16-bit symbol count, the code for the code lengths, the literal and length
  // code, the distance code, then the symbols. Fewer than 21 bits left can't start a block and are
  // taken as padding. It returns void because ASSERT_EQ needs that to leave early.
  void parse() {
    while (bitsLeft() >= 16 + 5) {
      const unsigned size = get(16);
      blockSizes.push_back(size);
      Code literal;
      const unsigned lengthCount = get(5);
      if (lengthCount == 0) {
        // A count of 0 means a code with one symbol, named outright. The literal code then has to
        // be of that kind too: a zero count followed by its symbol.
        Code lengthCode = single(get(5));
        (void)lengthCode;
        ASSERT_EQ(get(9), 0u);
        literal = single(get(9));
      } else {
        Code lengthCode = smallCode(lengthCount, 3);
        literal = symbolCode(lengthCode);
      }
      const unsigned distanceCount = get(4);
      Code distance = distanceCount == 0 ? single(get(4)) : smallCode(distanceCount, -1);
      for (unsigned i = 0; i < size; ++i) {
        const unsigned s = literal.read(*this);
        unsigned value = 0;
        if (s >= 256) {
          const unsigned c = distance.read(*this);
          // The code c is the bit length of the distance value, whose top bit is implied. For c =
          // 5, four more bits follow and the value is 16 to 31.
          value = c <= 1 ? c : (1u << (c - 1)) | get(c - 1);
        }
        symbols.push_back({s, value});
      }
    }
  }

 private:
  struct Code {
    std::vector<uint8_t> lengths;
    unsigned only = 0;
    bool isSingle = false;
    unsigned read(SymbolStream& in) const {
      // A code with a single symbol takes no bits from the stream.
      if (isSingle) return only;
      // Canonical codes: walk the lengths, codes of one length rising with the symbol.
      unsigned code = 0;
      // The first code of the current length. With lengths {1, 2, 2} symbol 0 has code 0, so first
      // becomes (0 + 1) << 1 = 2 and symbols 1 and 2 have codes 10 and 11.
      unsigned first = 0;
      for (unsigned length = 1; length <= 16; ++length) {
        code = (code << 1) | in.get(1);
        unsigned next = first;
        for (size_t s = 0; s < lengths.size(); ++s) {
          if (lengths[s] != length) continue;
          if (code == next) return static_cast<unsigned>(s);
          ++next;
        }
        first = next << 1;
      }
      ADD_FAILURE() << "no code matches";
      return 0;
    }
  };

  static Code single(unsigned symbol) {
    Code code;
    code.isSingle = true;
    code.only = symbol;
    return code;
  }

  // Lengths 0 to 6 take three bits. From 7 on, each further 1 bit adds one and a 0 bit ends the
  // number, so 111 110 is 9. After specialIndex lengths, two bits say how many of the next symbols
  // have length 0; -1 turns this off.
  Code smallCode(unsigned n, int specialIndex) {
    Code code;
    code.lengths.assign(n, 0);
    for (unsigned i = 0; i < n;) {
      unsigned length = get(3);
      if (length == 7) {
        while (get(1) == 1) ++length;
      }
      code.lengths[i++] = static_cast<uint8_t>(length);
      if (static_cast<int>(i) == specialIndex) i += get(2);
    }
    return code;
  }

  // Runs of unused symbols are shortened: 0 skips one, 1 skips 3 to 18 and 2 skips 20 or more.
  // Other values are a length plus 2, so 3 means length 1.
  Code symbolCode(const Code& lengthCode) {
    Code code;
    const unsigned n = get(9);
    code.lengths.assign(n, 0);
    for (unsigned i = 0; i < n;) {
      const unsigned s = lengthCode.read(*this);
      if (s == 0) {
        i += 1;
      } else if (s == 1) {
        i += get(4) + 3;
      } else if (s == 2) {
        i += get(9) + 20;
      } else {
        code.lengths[i++] = static_cast<uint8_t>(s - 2);
      }
    }
    return code;
  }

  size_t bitsLeft() const { return bytes_.size() * 8 - position_; }
  // Takes bits from the highest of each byte downwards; past the last byte they read as 0.
  unsigned get(unsigned n) {
    unsigned value = 0;
    for (unsigned i = 0; i < n; ++i, ++position_) {
      const unsigned bit =
          position_ / 8 < bytes_.size() ? (bytes_[position_ / 8] >> (7 - position_ % 8)) & 1 : 0;
      value = (value << 1) | bit;
    }
    return value;
  }

  const std::vector<uint8_t>& bytes_;
  size_t position_ = 0;
};

}  // namespace torva::lzh::test
