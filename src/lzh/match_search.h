// String matching of the "-lh5-" encoder.
//
// The source is read through a window of 8192 bytes of history plus the positions being encoded
// and 256 bytes of lookahead. Every string of the window (up to 256 bytes from each position) sits
// in a path-compressed digital search tree: 256 roots, branch nodes where strings part, one leaf
// per position. Children are found through bucket chains keyed by (parent, first byte of the
// edge). Branch nodes remember a recent position below them, passed towards the root lazily under
// a pending flag. Each position's longest match is sent one position late (a one-step lazy match).
#pragma once

#include <cstddef>
#include <cstdint>

#include "lzh/block_writer.h"
#include "lzh/decoder.h"
#include "platform/console.h"

namespace torva::lzh {

// WINDOW_SIZE (8192), SHORTEST_MATCH (3) and LONGEST_MATCH (256) are shared with the decoder.
inline constexpr unsigned WINDOW_BUFFER_SIZE = 2 * WINDOW_SIZE + LONGEST_MATCH;
inline constexpr unsigned LENGTH_SYMBOL_OFFSET = 253;
inline constexpr unsigned DISTANCE_MASK = WINDOW_SIZE - 1;

// The bytes to compress; every read also feeds the member's CRC and size count.
class ByteSource {
 public:
  virtual ~ByteSource() = default;
  // Reads up to n bytes; returns the count read (0 at the end).
  virtual size_t read(uint8_t* buffer, size_t n) = 0;
};

class MatchSearch {
 public:
  // Encodes the whole source into `blocks`, stopping early once the output gives up as
  // incompressible. With `progress`, one '.' goes to standard error per 8192 positions.
  void encodeSource(ByteSource& source, BlockWriter& blocks, platform::Console& console,
                    bool progress);

 private:
  static constexpr unsigned ROOT_BASE = WINDOW_SIZE;         // roots 8192 + first byte
  static constexpr unsigned NODE_COUNT = WINDOW_SIZE + 256;  // branch nodes and roots
  static constexpr unsigned LEAF_END = 2 * WINDOW_SIZE;      // leaves 8192 to 16383
  static constexpr unsigned BUCKET_BASE = 2 * WINDOW_SIZE;   // bucket heads from 16384
  static constexpr unsigned BUCKET_BITS = 15;
  static constexpr unsigned CHAIN_SIZE = BUCKET_BASE + (1u << BUCKET_BITS);
  static constexpr uint16_t PENDING = 0x8000;

  // Bucket of the child of `parent` whose edge starts with `byte`. For one parent every byte
  // has its own bucket, so a chain walk that matches the parent finds the right child; the
  // parents are spread over the buckets so that chains stay short.
  static unsigned bucket(unsigned parent, unsigned byte) {
    return BUCKET_BASE + (((parent * 0x9E3779B1u) >> (32 - BUCKET_BITS)) ^ byte);
  }
  // Window offset of a stored position.
  unsigned windowOffset(unsigned stored) const {
    return stored >= currentPosition_ ? stored - WINDOW_SIZE : stored;
  }

  void initDictionary();
  unsigned findChild(unsigned parent, unsigned byte);
  void linkChild(unsigned parent, unsigned byte, unsigned child);
  void unlinkFromChain(unsigned entry);
  // `replacement` takes the chain place of `old`, which leaves the chain.
  void takePlaceInChain(unsigned old, unsigned replacement);
  void splitEdge(unsigned node);
  void insertPosition();
  void removeOldestString();
  void advancePosition(bool progress);
  void cutMatchLength() {
    if (static_cast<long>(matchLength_) > bytesRemaining_) {
      matchLength_ = static_cast<unsigned>(bytesRemaining_);
    }
  }

  ByteSource* source_ = nullptr;
  platform::Console* console_ = nullptr;
  unsigned currentPosition_ = 0;
  unsigned matchLength_ = 0;
  unsigned matchPosition_ = 0;
  long bytesRemaining_ = 0;
  unsigned freeNodeHead_ = 0;

  uint8_t window_[WINDOW_BUFFER_SIZE];
  uint8_t nodeDepth_[NODE_COUNT];
  uint8_t nodeChildCount_[NODE_COUNT];
  uint16_t nodePosition_[NODE_COUNT];
  uint16_t nodeParent_[LEAF_END];
  uint16_t chainPrevious_[LEAF_END];
  uint16_t chainNext_[CHAIN_SIZE];
};

}  // namespace torva::lzh
