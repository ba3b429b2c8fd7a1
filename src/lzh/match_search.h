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
#include "lzh/codec_sink.h"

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
  void encodeSource(ByteSource& source, BlockWriter& blocks, CodecSink& console,
                    bool progress);

 private:
  static constexpr unsigned ROOT_BASE = WINDOW_SIZE;         // roots 8192 + first byte
  static constexpr unsigned NODE_COUNT = WINDOW_SIZE + 256;  // branch nodes and roots
  static constexpr unsigned LEAF_END = 2 * WINDOW_SIZE;      // leaves 8192 to 16383
  static constexpr unsigned BUCKET_BASE = 2 * WINDOW_SIZE;   // bucket numbers from 16384
  // As many buckets as the 16-bit backward links can name: 192 groups of 256.
  static constexpr unsigned BUCKET_GROUPS = 192;
  static constexpr unsigned BUCKET_COUNT = BUCKET_GROUPS * 256;
  static constexpr uint16_t PENDING = 0x8000;
  // Bytes past the lookahead that an eight-byte comparison at the end of a match may read.
  static constexpr unsigned COMPARE_SLACK = 8;

  // What a node or leaf number keeps, together so that one chain step touches one cache line:
  // its parent (0 when outside the tree), its bucket-chain links (the backward link of a chain's
  // first entry is the bucket number; the forward link doubles as the free list of branch nodes
  // and as the forwarding link of a replaced leaf) and, for branch nodes and roots, the stored
  // position with its pending flag. Roots and leaves share numbers 8192-8447, a root using only
  // the position and a leaf only the others.
  struct Link {
    uint16_t parent;
    uint16_t next;
    uint16_t previous;
    uint16_t position;
  };

  // Bucket of the child of `parent` whose edge starts with `byte` (0 to BUCKET_COUNT - 1). For
  // one parent every byte has its own bucket, so a chain walk that matches the parent finds the
  // right child.
  static unsigned bucket(unsigned parent, unsigned byte);
  // The forward link held by a chain entry or a bucket number.
  uint16_t& nextOf(unsigned entry) {
    return entry >= BUCKET_BASE ? bucketHead_[entry - BUCKET_BASE] : links_[entry].next;
  }
  // The scan's changing state, kept in a local object during encodeSource so that it stays in
  // registers: the position being inserted, the length and position of the match found there,
  // the input bytes left from that position, and the first free branch node.
  struct Cursor {
    unsigned current;
    unsigned matchLength;
    unsigned matchPosition;
    long bytesRemaining;
    unsigned freeNodeHead;
  };
  // Window offset of a stored position.
  static unsigned windowOffset(const Cursor& cursor, unsigned stored) {
    return stored >= cursor.current ? stored - WINDOW_SIZE : stored;
  }
  static void cutMatchLength(Cursor& cursor) {
    if (static_cast<long>(cursor.matchLength) > cursor.bytesRemaining) {
      cursor.matchLength = static_cast<unsigned>(cursor.bytesRemaining);
    }
  }

  void initDictionary();
  unsigned findChild(unsigned parent, unsigned byte);
  void linkChild(unsigned parent, unsigned byte, unsigned child);
  void unlinkFromChain(unsigned entry);
  // `replacement` takes the chain place of `old`, which leaves the chain.
  void takePlaceInChain(unsigned old, unsigned replacement);
  void splitEdge(Cursor& cursor, unsigned node);
  void updatePendingAbove(unsigned node, unsigned current);
  void replaceLeaf(Cursor& cursor, unsigned parent, unsigned leaf);
  void insertPosition(Cursor& cursor);
  void removeOldestString(Cursor& cursor);
  void advancePosition(Cursor& cursor, bool progress);
  unsigned replaceAlongRun(Cursor& cursor, unsigned maxSteps);

  ByteSource* source_ = nullptr;
  CodecSink* console_ = nullptr;

  uint8_t window_[WINDOW_BUFFER_SIZE + COMPARE_SLACK];
  uint8_t nodeDepth_[NODE_COUNT];
  uint8_t nodeChildCount_[NODE_COUNT];
  Link links_[LEAF_END];
  uint16_t bucketHead_[BUCKET_COUNT];
};

}  // namespace torva::lzh
