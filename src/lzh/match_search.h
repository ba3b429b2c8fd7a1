// String matching of the "-lh5-" encoder.
//
// The source is read through a window of 8192 bytes of history plus the positions being encoded
// and 256 bytes of lookahead. Every string of the window (up to 256 bytes from each position) sits
// in a path-compressed digital search tree: 256 roots, branch nodes where strings part, one leaf
// per position. Children are found through bucket chains keyed by (parent, first byte of the
// edge). Branch nodes remember a recent position below them, passed towards the root lazily under
// a pending flag. Each position's longest match is sent one position late (a one-step lazy match).
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "lzh/block_writer.h"
#include "lzh/codec_sink.h"
#include "lzh/decoder.h"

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
  // Whether readInPlace is offered: the bytes lie in memory of the source's own, one after the
  // other, for as long as the source lives.
  virtual bool readsInPlace() const { return false; }
  // Takes up to n bytes as read does, without copying them: returns where they lie and sets
  // `count` (0 at the end). Only where readsInPlace says so.
  virtual const uint8_t* readInPlace(size_t n, size_t& count) {
    (void)n;
    count = 0;
    return nullptr;
  }
};

// What a parse sent, counted instead of written: lets the search be measured and checked
// without the block output.
struct SymbolTally {
  uint64_t literals = 0;
  uint64_t matches = 0;
  uint64_t matchedBytes = 0;
  uint64_t distanceSum = 0;
  void queueSymbol(unsigned symbol, unsigned distance) {
    if (symbol < FIRST_MATCH_SYMBOL) {
      ++literals;
    } else {
      ++matches;
      matchedBytes += symbol - FIRST_MATCH_SYMBOL + SHORTEST_MATCH;
      distanceSum += distance;
    }
  }
  bool stopped() const { return false; }
};

class MatchSearch {
 public:
  // Encodes the whole source into `blocks`, stopping early once the output gives up as
  // incompressible. With `progress`, one '.' goes to standard error per 8192 positions.
  void encodeSource(ByteSource& source, BlockWriter& blocks, CodecSink& console, bool progress);

  // The same parse of the whole source, with the symbols counted in `tally` instead of written.
  void tallySource(ByteSource& source, SymbolTally& tally);

  // How encodeSource may spread the search over several cores. The input is cut into chunks
  // that workers parse at once, each from an empty dictionary some way before its chunk; a
  // chunk's results count only from a point where the worker's dictionary equals, node for
  // node, the one that the serial parse has there: the chunk's start, when the chunk before
  // ends with that dictionary, or else a later point up to which the chunk is parsed again
  // serially, with the worker's parse repeated beside it to compare (text needs this: a few
  // flags may stay apart for a while). So the output is the serial one to the bit.
  // `workers` 0 chooses by what the workers gain on the processors usable (gainfulWorkers), up
  // to MAX_WORKERS, where the input is neither nearly random nor nearly one byte value; text
  // needs four processors; 1 keeps the search serial;
  // inputs below `minimumInput` bytes and chunks below `minimumChunk` positions stay serial.
  // Without `probe` the workers go on even where an early probe shows that the chunks of binary
  // input will not join. A text chunk whose start dictionary has more than `fewApart` branch
  // nodes with other stored positions than the serial parse's is not parsed again to compare:
  // the workers are given up.
  static constexpr unsigned MAX_WORKERS = 8;
  static constexpr unsigned FEW_APART = 3;
  void setParallelism(unsigned workers, size_t minimumInput, size_t minimumChunk, bool probe = true,
                      unsigned fewApart = FEW_APART);
  // How far after an entry point the paths entering there must meet a worker's path for its
  // results to be taken there (PathRecord); less than LONGEST_MATCH never lets them, for tests.
  static constexpr size_t MEET_WITHIN = 4096;
  void setMeetingDistance(size_t positions) { meetWithin_ = positions; }

  // The processors that the automatic choice of workers counts on; 0 (the default) takes the
  // machine's count, which may be more than the process is allowed to use.
  void useProcessors(unsigned processors) { processors_ = processors; }

  // What the last encodeSource did: the number of chunks whose start was checked against the
  // chunk before (0 when the parse was serial), and how many of them were parsed again.
  struct ParallelReport {
    unsigned joins = 0;
    unsigned redone = 0;     // parsed again to their end
    unsigned resumed = 0;    // parsed again in part, the worker's results taken after that
    bool abandoned = false;  // a probe showed early that the joins would fail
    bool text = false;       // the input was judged text: longer warm-ups, no probe
  };
  ParallelReport lastParallelReport() const { return report_; }

 private:
  // Runs the search over the source and hands each symbol to `symbols` (queueSymbol, stopped).
  template <class Symbols>
  void parse(ByteSource& source, Symbols& symbols, bool progress);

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
  // The parse's first read: the first window of positions and the lookahead behind it.
  static constexpr unsigned FIRST_READ = WINDOW_SIZE + LONGEST_MATCH;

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

  // What a branch node or root keeps besides its links, together so that the removal of a node
  // touches one cache line: the XOR of its children's numbers (which names the one child left
  // without a chain walk), the number of its children and its depth.
  struct Node {
    uint16_t childXor;
    uint8_t childCount;
    uint8_t depth;
  };

  // Bucket of the child of `parent` whose edge starts with `byte` (0 to BUCKET_COUNT - 1). For
  // one parent every byte has its own bucket, so a chain walk that matches the parent finds the
  // right child.
  static unsigned bucket(unsigned parent, unsigned byte);
  // The forward link held by a chain entry or a bucket number. Which of the two it is follows
  // the data and is mispredicted often, so the address is chosen without a branch.
  uint16_t& nextOf(unsigned entry) {
    const uintptr_t inLink = reinterpret_cast<uintptr_t>(&links_[0].next) + sizeof(Link) * entry;
    const uintptr_t inBucket =
        reinterpret_cast<uintptr_t>(bucketHead_) + sizeof(uint16_t) * (entry - BUCKET_BASE);
    const uintptr_t bucketMask = uintptr_t{0} - uintptr_t{entry >= BUCKET_BASE};
    return *reinterpret_cast<uint16_t*>((inBucket & bucketMask) | (inLink & ~bucketMask));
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

  // Checks of the search's invariants, built for the tests only: a failed one ends the process.
  [[noreturn]] static void searchCheckFailed(const char* what);
  // Whether the string at `stored` (a stored position) lies under `node` in the tree, the leaf
  // `removed` being out of it.
  bool storedUnder(unsigned stored, unsigned node, unsigned removed) const;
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

  // The parse's start at the first position of `source`, as encodeSource makes it.
  void begin(Cursor& cursor, ByteSource& source);
  // The `skip` further positions that a match covers.
  void skipPositions(Cursor& cursor, unsigned skip, bool progress);
  // The parse's loop from the cursor on, after `skip` positions still to pass.
  template <class Symbols>
  void continueParse(Cursor& cursor, Symbols& symbols, bool progress, unsigned skip);

  // The serial parse of `source` into `blocks`, and its loop from the cursor on after `skip`
  // positions still to pass (the parse's steps instantiated once for the block output).
  void encodeSerially(ByteSource& source, BlockWriter& blocks, bool progress);
  void continueEncoding(Cursor& cursor, BlockWriter& blocks, bool progress, unsigned skip);

  // A position's result as a worker sees it: the match length (up to 256) above the 13 bits of
  // the distance value.
  static uint32_t packResult(unsigned length, unsigned distance) {
    return (uint32_t{length} << 13) | distance;
  }
  static unsigned resultLength(uint32_t result) { return result >> 13; }
  static unsigned resultDistance(uint32_t result) { return result & DISTANCE_MASK; }

  // What a worker keeps of the positions it parses, in place of every position's result: the
  // decisions of its own parse path, one byte for a literal, two for a run of 2 to 255 literals
  // (RUN, then the count), three for a match (length - 2, then the distance), and every position's
  // result from the position before each entry point (the first position recorded, then every
  // `step` positions) until the paths of the parse that may enter there, at any of the
  // LONGEST_MATCH positions from it, have all met its path. A parse that enters there follows those
  // results to the meeting point and the decisions from there: the same symbols as the serial parse
  // at a fraction of the memory. A path that does not meet within `meetWithin` positions leaves its
  // entry point unusable. With a known entry only that path is kept, from the entry on.
  class PathRecord {
   public:
    static constexpr uint8_t RUN = 255;
    static constexpr size_t NOT_MET = 0;
    static constexpr size_t NEVER = SIZE_MAX;
    // Makes room for the positions `from` to `last` and starts recording at `from`; false without
    // the memory. `entry` 0: entry points from `from` + 1 every `step` positions.
    bool start(size_t from, size_t last, size_t step, size_t meetWithin, size_t entry);

    // What record() changes at every position, held in the recording search's locals for the
    // time of a runChunk: through the record, each byte written would have the compiler read
    // every field again.
    struct Pen {
      size_t nextEvent;     // the next position that record() does more than pass
      size_t expected;      // the position after the last one it did more than pass
      size_t nextDecision;  // of the recorded path
      size_t nextZoneAt;
      size_t used;  // bytes of decisions written
      uint8_t* decisions;
      uint32_t previous;  // the last position's result
      bool zoneOpen;
      // Where the last decision is a literal or a run of them that the next literal may join
      // (SIZE_MAX: none): never once the decision may be read, nor at a meeting point.
      size_t single;
      size_t run;
      void endRun() { single = run = SIZE_MAX; }
    };
    Pen pen() const { return pen_; }
    void putPen(const Pen& pen) { pen_ = pen; }
    void record(Pen& pen, size_t p, unsigned length, unsigned distance);

    // Where the parse entering at entry point `zone` meets the recorded path: NOT_MET while
    // unknown, NEVER when it did not within `meetWithin`. Read once the recording is published
    // past it.
    size_t meeting(unsigned zone) const { return meet_[zone].load(std::memory_order_relaxed); }
    size_t meetingIndex(unsigned zone) const { return meetIndex_[zone]; }
    size_t zoneFrom(unsigned zone) const { return from_ + zone * step_; }
    uint32_t zoneResult(unsigned zone, size_t p) const {
      const uint8_t* at = zones_.get() + 3 * (zoneOffset_[zone] + (p - zoneFrom(zone)));
      return uint32_t{at[0]} | (uint32_t{at[1]} << 8) | (uint32_t{at[2]} << 16);
    }
    // Positions from the zone's first whose results are kept.
    size_t zoneLength(unsigned zone) const { return zoneCount_[zone]; }
    const uint8_t* decisions() const { return decisions_.get(); }
    unsigned zoneOf(size_t entryPoint) const {
      return static_cast<unsigned>((entryPoint - from_ - 1) / step_);
    }

   private:
    // Opens the zone that starts at p; returns where the next one starts.
    size_t openZone(size_t p);
    // Keeps p's result in the open zone and follows the paths entering it one decision point
    // on (to `target` when p is one of theirs); false once the zone is closed.
    bool zoneStep(size_t p, uint32_t result, size_t target, size_t used);
    void closeZone(size_t meet, size_t used);

    static constexpr size_t REACH = 512;  // more than the farthest step of a path
    size_t from_ = 0;
    size_t last_ = 0;
    size_t step_ = SIZE_MAX;
    size_t meetWithin_ = 0;
    Pen pen_{};
    std::unique_ptr<uint8_t[]> decisions_;
    size_t decisionCapacity_ = 0;
    // The entry points' results, one zone after the other.
    std::unique_ptr<uint8_t[]> zones_;
    size_t zoneCapacity_ = 0;
    size_t zonesUsed_ = 0;
    std::unique_ptr<size_t[]> zoneOffset_;
    std::unique_ptr<size_t[]> zoneCount_;
    std::unique_ptr<std::atomic<size_t>[]> meet_;  // read by the replay while recorded
    std::unique_ptr<size_t[]> meetIndex_;
    size_t zoneSlots_ = 0;
    // The zone being followed: its number, the decision points that the paths entering it have
    // reached beyond the last position recorded (a ring), how many, and the farthest.
    unsigned zone_ = 0;
    unsigned heads_ = 0;
    size_t farthest_ = 0;
    uint8_t reach_[REACH] = {};
  };

  // A worker: advances cursor_ from input position `from` (done) through `last`, recording each
  // position's result in `record` when given. Gives up, returning false, once `stop` is set.
  // With `recorded`, stores there now and then (release) the position below which every result
  // is recorded, and last + 1 once the search's state is kept at the end.
  bool runChunk(size_t from, size_t last, PathRecord* record,
                const std::atomic<bool>* stop = nullptr, std::atomic<size_t>* recorded = nullptr);

  // The parallel parse (parallel_parse.cpp). encodeSource's way when workers may be used: takes
  // the input ahead, judges it, and encodes it serially or in parallel; finishes the output
  // while the limit still counts the bytes taken ahead.
  void encodeTakingAhead(ByteSource& source, BlockWriter& blocks, bool progress, unsigned most);
  // Serial encoding of the bytes held (at held_) and then the rest of the source, with the output
  // limited by `handed`.
  void encodeHeld(ByteSource& rest, BlockWriter& blocks, uint32_t& handed, bool progress);
  // One parallel parse of the held input, with its workers' threads.
  struct ParallelRun;
  void encodeInParallel(BlockWriter& blocks, uint32_t& handed, bool progress, unsigned workers,
                        bool text);
  // Whether this dictionary and cursor go on exactly as `other`'s, both stopped after the same
  // position. `map` and `back` are scratch of NODE_COUNT entries.
  bool sameStateAs(const MatchSearch& other, uint16_t* map, uint16_t* back) const;
  // How many branch nodes keep another stored position than their partners in `other`, counted
  // up to `most`; `most` too when anything else differs.
  unsigned differences(const MatchSearch& other, uint16_t* map, uint16_t* back,
                       unsigned most) const;
  // Copies everything but the bucket heads, which a copy that is only compared does not need;
  // restoreBuckets makes them again from the chains before it parses on.
  void copyStateFrom(const MatchSearch& other);
  void restoreBuckets();
  // Zeroes the dictionary's arrays the first time, as a value-initialized search has them: a
  // worker's search is allocated uncleared and cleared by the thread that uses it.
  void clearOnce();
  bool prepareWorkers(unsigned workers, size_t size, bool text);
  unsigned processors() const;
  unsigned mostWorkers() const;
  unsigned workersFor(size_t inputSize, unsigned most) const;
  // The automatic choice: on the processors usable, each further worker while it saves at
  // least the processor time it costs, all of them within a quarter of the serial parse's.
  unsigned gainfulWorkers(size_t inputSize, bool text) const;
  // Takes bytes of `source` after the first `size` held until `wanted` or the end (then
  // `ended` is set); returns the new size.
  size_t takeInput(ByteSource& source, size_t size, size_t wanted, bool& ended);

  ByteSource* source_ = nullptr;
  CodecSink* console_ = nullptr;

  // A worker's cursor between its calls.
  Cursor cursor_{};
  unsigned parallelWorkers_ = 0;
  unsigned processors_ = 0;
  size_t parallelMinimumInput_ = 256 * 1024;
  size_t parallelMinimumChunk_ = 64 * 1024;
  bool parallelProbe_ = true;
  unsigned parallelFewApart_ = FEW_APART;
  size_t meetWithin_ = MEET_WITHIN;
  ParallelReport report_;
  // The whole input and the workers' searches, kept from member to member.
  // The bytes taken ahead: in the source's own memory where it reads in place, else copied into
  // input_.
  std::vector<uint8_t> input_;
  const uint8_t* heldData_ = nullptr;
  size_t held_ = 0;  // bytes taken ahead from the source
  // Per chunk: its worker's record and that of a parse again of it (kept from member to member).
  std::vector<PathRecord> records_;
  std::vector<PathRecord> redoRecords_;
  bool cleared_ = false;
  std::vector<std::unique_ptr<MatchSearch>> workers_;  // from the second chunk's on
  std::vector<std::unique_ptr<MatchSearch>> starts_;
  std::unique_ptr<MatchSearch> probe_;
  std::vector<uint16_t> scratch_;  // node pairing of sameStateAs

  uint8_t window_[WINDOW_BUFFER_SIZE + COMPARE_SLACK];
  Node nodes_[NODE_COUNT];
  Link links_[LEAF_END];
  uint16_t bucketHead_[BUCKET_COUNT];
};

}  // namespace torva::lzh
