#include "lzh/match_search.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <new>
#if TORVA_PARALLEL_SEARCH
#include <functional>
#include <system_error>
#include <thread>
#endif

#include "lzh/codec_fatal.h"

namespace torva::lzh {

// Node numbers: 0 ends a chain and marks a node outside the tree; 1-8191 branch nodes (kept on a
// free list); 8192-8447 roots (depth, child count and position); 8192-16383 leaves (parent and
// chain links: leaf p is the string at window offset p, or after a slide at p - 8192); bucket
// numbers from 16384. Stored positions lie in 8192-16383 (offset OR 8192).

// The parent picks a group of 256 buckets and a byte to mix in: for one parent every byte has its
// own bucket, and the children of a parent with many of them (a root) lie close together.
[[gnu::always_inline]] inline unsigned MatchSearch::bucket(unsigned parent, unsigned byte) {
  const uint32_t h = parent * 0x9E3779B1u;
  const auto group = static_cast<unsigned>((uint64_t{h} * BUCKET_GROUPS) >> 32);
  return (group << 8) | (((h >> 8) ^ byte) & 0xFF);
}

void MatchSearch::initDictionary() {
  for (unsigned i = ROOT_BASE; i < NODE_COUNT; ++i) {
    nodeDepth_[i] = 1;
    links_[i].position = 0;
  }
  for (unsigned i = WINDOW_SIZE; i < LEAF_END; ++i) links_[i].parent = 0;
  for (unsigned i = 1; i < WINDOW_SIZE - 1; ++i) links_[i].next = static_cast<uint16_t>(i + 1);
  links_[WINDOW_SIZE - 1].next = 0;
  std::memset(bucketHead_, 0, sizeof bucketHead_);
}

[[gnu::always_inline]] inline unsigned MatchSearch::findChild(unsigned parent, unsigned byte) {
  links_[0].parent = static_cast<uint16_t>(parent);  // sentinel: the walk stops at the chain's end
  unsigned r = bucketHead_[bucket(parent, byte)];
  while (links_[r].parent != parent) r = links_[r].next;
  return r;
}

[[gnu::always_inline]] inline void MatchSearch::linkChild(unsigned parent, unsigned byte,
                                                          unsigned child) {
  const unsigned head = bucket(parent, byte);
  const unsigned next = bucketHead_[head];
  bucketHead_[head] = static_cast<uint16_t>(child);
  links_[next].previous = static_cast<uint16_t>(child);
  Link& link = links_[child];
  link.next = static_cast<uint16_t>(next);
  link.previous = static_cast<uint16_t>(BUCKET_BASE + head);
  link.parent = static_cast<uint16_t>(parent);
  nodeChildCount_[parent]++;
}

[[gnu::always_inline]] inline void MatchSearch::unlinkFromChain(unsigned entry) {
  const unsigned previous = links_[entry].previous;
  const unsigned next = links_[entry].next;
  nextOf(previous) = static_cast<uint16_t>(next);
  links_[next].previous = static_cast<uint16_t>(previous);
}

[[gnu::always_inline]] inline void MatchSearch::takePlaceInChain(unsigned old,
                                                                 unsigned replacement) {
  const unsigned previous = links_[old].previous;
  const unsigned next = links_[old].next;
  links_[replacement].previous = static_cast<uint16_t>(previous);
  links_[replacement].next = static_cast<uint16_t>(next);
  nextOf(previous) = static_cast<uint16_t>(replacement);
  links_[next].previous = static_cast<uint16_t>(replacement);
}

// The current string leaves the edge to `node` after the match length: a new branch node takes
// the node's place and gets it and the current leaf as children.
[[gnu::always_inline]] inline void MatchSearch::splitEdge(Cursor& cursor, unsigned node) {
  const unsigned branch = cursor.freeNodeHead;
  cursor.freeNodeHead = links_[branch].next;
  nodeChildCount_[branch] = 0;
  takePlaceInChain(node, branch);
  links_[branch].parent = links_[node].parent;
  links_[branch].position = static_cast<uint16_t>(cursor.current);
  nodeDepth_[branch] = static_cast<uint8_t>(cursor.matchLength);
  linkChild(branch, window_[cursor.matchPosition + cursor.matchLength], node);
  linkChild(branch, window_[cursor.current + cursor.matchLength], cursor.current);
}

// Gives the current position to the pending nodes from `node` upwards and marks the next one
// pending.
[[gnu::always_inline]] inline void MatchSearch::updatePendingAbove(unsigned node,
                                                                   unsigned current) {
  while (links_[node].position & PENDING) {
    links_[node].position = static_cast<uint16_t>(current);
    node = links_[node].parent;
  }
  if (node < WINDOW_SIZE) links_[node].position = static_cast<uint16_t>(current | PENDING);
}

// The current string equals the leaf's over all 256 bytes: the new leaf replaces the old one,
// which keeps a forwarding link to it.
[[gnu::always_inline]] inline void MatchSearch::replaceLeaf(Cursor& cursor, unsigned parent,
                                                            unsigned leaf) {
  const unsigned current = cursor.current;
  cursor.matchLength = LONGEST_MATCH;
  takePlaceInChain(leaf, current);
  links_[current].parent = static_cast<uint16_t>(parent);
  links_[leaf].parent = 0;
  links_[leaf].next = static_cast<uint16_t>(current);
}

[[gnu::always_inline]] inline void MatchSearch::insertPosition(Cursor& cursor) {
  const unsigned current = cursor.current;
  unsigned parent;
  unsigned node;
  unsigned length;
  if (cursor.matchLength >= 4) {
    // The string continues the previous match: start from the leaf after the matched string,
    // following forwarding links of replaced leaves, and climb to the edge being matched.
    length = cursor.matchLength - 1;
    node = (cursor.matchPosition + 1) | WINDOW_SIZE;
    while (links_[node].parent == 0) node = links_[node].next;
    parent = links_[node].parent;
    if (length == LONGEST_MATCH - 1 && nodeDepth_[parent] < length) {
      // Inside a run of full-length matches: the leaf's string is known to agree with the
      // current one in all but its last byte, so only that byte decides between replacing the
      // leaf and parting from it.
      updatePendingAbove(parent, current);
      unsigned position = node;
      if (position >= current) position -= WINDOW_SIZE;
      cursor.matchPosition = position;
      if (window_[current + length] != window_[position + length]) {
        cursor.matchLength = length;
        splitEdge(cursor, node);
        return;
      }
      replaceLeaf(cursor, parent, node);
      return;
    }
    while (nodeDepth_[parent] >= length) {
      node = parent;
      parent = links_[parent].parent;
    }
    updatePendingAbove(parent, current);
  } else {
    parent = ROOT_BASE + window_[current];
    const unsigned byte = window_[current + 1];
    node = findChild(parent, byte);
    if (node == 0) {
      linkChild(parent, byte, current);
      cursor.matchLength = 1;
      return;
    }
    length = 2;
  }

  const uint8_t* const here = window_ + current;
  for (;;) {
    unsigned limit;
    unsigned position;
    if (node >= WINDOW_SIZE) {
      limit = LONGEST_MATCH;
      position = node;
    } else {
      limit = nodeDepth_[node];
      position = links_[node].position & ~PENDING;
    }
    if (position >= current) position -= WINDOW_SIZE;
    cursor.matchPosition = position;
    const uint8_t* const there = window_ + position;
    // Eight bytes at a time; a difference past the limit does not count.
    while (length < limit) {
      uint64_t a;
      uint64_t b;
      std::memcpy(&a, here + length, 8);
      std::memcpy(&b, there + length, 8);
      const uint64_t difference = a ^ b;
      if (difference != 0) {
        unsigned same;
        if constexpr (std::endian::native == std::endian::little) {
          same = static_cast<unsigned>(std::countr_zero(difference)) / 8;
        } else {
          same = static_cast<unsigned>(std::countl_zero(difference)) / 8;
        }
        if (length + same < limit) {
          cursor.matchLength = length + same;
          splitEdge(cursor, node);
          return;
        }
      }
      length += 8;
    }
    length = limit;
    if (length >= LONGEST_MATCH) break;
    links_[node].position = static_cast<uint16_t>(current);
    parent = node;
    const unsigned byte = here[length];
    node = findChild(parent, byte);
    if (node == 0) {
      cursor.matchLength = length;
      linkChild(parent, byte, current);
      return;
    }
    ++length;
  }

  replaceLeaf(cursor, parent, node);
}

// Removes the leaf numbered the current position, whose string is 8192 bytes back; a branch node
// left with one child is removed too, its position passed up to the nodes above.
[[gnu::always_inline]] inline void MatchSearch::removeOldestString(Cursor& cursor) {
  const unsigned leaf = cursor.current;
  const unsigned branch = links_[leaf].parent;
  if (branch == 0) return;
  unlinkFromChain(leaf);
  links_[leaf].parent = 0;
  if (branch >= ROOT_BASE) return;
  if (--nodeChildCount_[branch] > 1) return;

  const unsigned position = windowOffset(cursor, links_[branch].position & ~PENDING);
  unsigned newest = position;
  unsigned q = links_[branch].parent;
  while (links_[q].position & PENDING) {
    const unsigned u = windowOffset(cursor, links_[q].position & ~PENDING);
    if (u > newest) newest = u;
    links_[q].position = static_cast<uint16_t>(newest | WINDOW_SIZE);
    q = links_[q].parent;
  }
  if (q < ROOT_BASE) {
    const unsigned u = windowOffset(cursor, links_[q].position);
    if (u > newest) newest = u;
    links_[q].position = static_cast<uint16_t>(newest | WINDOW_SIZE | PENDING);
  }

  const unsigned child = findChild(branch, window_[position + nodeDepth_[branch]]);
  unlinkFromChain(child);
  takePlaceInChain(branch, child);
  links_[child].parent = links_[branch].parent;
  links_[branch].parent = 0;
  links_[branch].next = static_cast<uint16_t>(cursor.freeNodeHead);
  cursor.freeNodeHead = branch;
}

[[gnu::always_inline]] inline void MatchSearch::advancePosition(Cursor& cursor, bool progress) {
  --cursor.bytesRemaining;
  if (++cursor.current == 2 * WINDOW_SIZE) {
    // Slide: history and lookahead move down, the next 8192 bytes come in behind them. Leaf
    // numbers and stored positions stay valid.
    std::memmove(window_, window_ + WINDOW_SIZE, WINDOW_SIZE + LONGEST_MATCH);
    cursor.bytesRemaining +=
        static_cast<long>(source_->read(window_ + WINDOW_SIZE + LONGEST_MATCH, WINDOW_SIZE));
    cursor.current = WINDOW_SIZE;
    if (progress) console_->printError(".");
  }
  removeOldestString(cursor);
  insertPosition(cursor);
}

// Inside a run of one byte value each position's string equals the previous one's over all
// 256 bytes, so each new leaf replaces the one just inserted. While that holds (and the leaves
// that fall out of the window are already gone) this does the steps of advancePosition in one
// pass: the forwarding links of the replaced leaves, the pending positions above them, and the
// last leaf put in the first one's chain place once at the end. Called after a full-length match
// at distance 1; returns the number of positions done (0 when the next one is no plain step of
// the run) and never crosses a window slide.
unsigned MatchSearch::replaceAlongRun(Cursor& cursor, unsigned maxSteps) {
  const unsigned first = cursor.current;
  const unsigned parent = links_[first].parent;
  if (nodeDepth_[parent] >= LONGEST_MATCH - 1) return 0;
  maxSteps = std::min(maxSteps, static_cast<unsigned>(2 * WINDOW_SIZE - 1 - first));
  const unsigned chainPrevious = links_[first].previous;
  const unsigned chainNext = links_[first].next;
  unsigned leaf = first;
  unsigned steps = 0;
  while (steps < maxSteps) {
    const unsigned next = leaf + 1;
    if (links_[next].parent != 0) break;  // an old string to remove first: the general step
    if (window_[next + LONGEST_MATCH - 1] != window_[leaf + LONGEST_MATCH - 1]) break;
    updatePendingAbove(parent, next);
    links_[leaf].parent = 0;
    links_[leaf].next = static_cast<uint16_t>(next);
    leaf = next;
    ++steps;
  }
  if (steps == 0) return 0;
  links_[leaf].previous = static_cast<uint16_t>(chainPrevious);
  links_[leaf].next = static_cast<uint16_t>(chainNext);
  links_[leaf].parent = static_cast<uint16_t>(parent);
  nextOf(chainPrevious) = static_cast<uint16_t>(leaf);
  links_[chainNext].previous = static_cast<uint16_t>(leaf);
  cursor.current = leaf;
  cursor.matchPosition = leaf - 1;
  cursor.bytesRemaining -= static_cast<long>(steps);
  return steps;
}

namespace {

// The block output as the parse's symbol consumer.
struct BlockSymbols {
  BlockWriter& blocks;
  void queueSymbol(unsigned symbol, unsigned distance) { blocks.queueSymbol(symbol, distance); }
  bool stopped() { return blocks.bits().incompressible(); }
};

// Input held in memory, handed out in the sizes the search asks for; every byte handed out is
// added to `handed` when it is set.
class HeldSource final : public ByteSource {
 public:
  void reset(const uint8_t* data, size_t size, size_t offset, uint32_t* handed) {
    data_ = data;
    size_ = size;
    offset_ = offset;
    handed_ = handed;
  }
  size_t read(uint8_t* buffer, size_t n) override {
    const size_t count = std::min(n, size_ - offset_);
    if (count != 0) std::memcpy(buffer, data_ + offset_, count);
    offset_ += count;
    if (handed_ != nullptr) *handed_ += static_cast<uint32_t>(count);
    return count;
  }
  size_t offset() const { return offset_; }
  void countInto(uint32_t* handed) { handed_ = handed; }

 private:
  const uint8_t* data_ = nullptr;
  size_t size_ = 0;
  size_t offset_ = 0;
  uint32_t* handed_ = nullptr;
};

// The bytes taken ahead, then the rest of the source; every byte handed out counts in `handed`.
class PrefixedSource final : public ByteSource {
 public:
  PrefixedSource(const uint8_t* data, size_t size, ByteSource& rest, uint32_t& handed)
      : data_(data), size_(size), rest_(rest), handed_(handed) {}
  size_t read(uint8_t* buffer, size_t n) override {
    size_t count = std::min(n, size_ - offset_);
    if (count != 0) {
      std::memcpy(buffer, data_ + offset_, count);
      offset_ += count;
    }
    while (count < n) {
      const size_t more = rest_.read(buffer + count, n - count);
      if (more == 0) break;
      count += more;
    }
    handed_ += static_cast<uint32_t>(count);
    return count;
  }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t offset_ = 0;
  ByteSource& rest_;
  uint32_t& handed_;
};

#if TORVA_PARALLEL_SEARCH
// A piece of work run on a thread of its own beside the caller's, or by finish() on the caller's
// thread when no thread is to be had; always done once finish() (or the destructor) returns.
class Beside {
 public:
  Beside() = default;
  Beside(const Beside&) = delete;
  Beside& operator=(const Beside&) = delete;
  ~Beside() { finish(); }
  template <class Work>
  void start(Work work) {
    work_ = work;
    try {
      thread_ = std::thread(work_);
    } catch (const std::system_error&) {
      // Run by finish().
    }
  }
  void finish() {
    if (thread_.joinable()) {
      thread_.join();
    } else if (work_) {
      work_();
    }
    work_ = nullptr;
  }

 private:
  std::function<void()> work_;
  std::thread thread_;
};
#endif

constexpr unsigned FIRST_READ = WINDOW_SIZE + LONGEST_MATCH;
// How often a worker looks whether the parallel parse was given up.
constexpr size_t STOP_CHECK_INTERVAL = 4096;
// The input is taken in steps of at least this many bytes.
constexpr size_t READ_STEP = 65536;
// Positions that a worker parses before its chunk, so that its dictionary has settled by then:
// four window turns, starting on a turn so that its window reads as the serial one does. Text
// takes eight: its rarer strings keep the flags of their nodes for longer.
constexpr size_t WARM_UP = 4 * WINDOW_SIZE;
constexpr size_t TEXT_WARM_UP = 8 * WINDOW_SIZE;
// A chunk that does not join at its start is parsed again in steps of this many positions,
// while its worker's parse is repeated beside it from the worker's dictionary at the chunk's
// start; once the two dictionaries agree, the worker's results stand from there on.
constexpr size_t CATCH_UP_STEP = 8192;
// The fewest workers that text is spread over.
constexpr unsigned MIN_TEXT_WORKERS = 4;
// The least of the input taken to judge whether it is worth spreading.
constexpr size_t JUDGED_INPUT = 65536;
// The last positions are always parsed serially: there the match lengths are cut to the end of
// the input, which makes the dictionary depend on the parse.
[[maybe_unused]] constexpr size_t SERIAL_TAIL = 1024;

[[maybe_unused]] uint32_t resultLength(uint32_t result) { return result >> 16; }
[[maybe_unused]] uint32_t resultDistance(uint32_t result) { return result & 0xFFFF; }

}  // namespace

void MatchSearch::begin(Cursor& cursor, ByteSource& source) {
  source_ = &source;
  initDictionary();
  // A cleared window makes the output depend on the input alone: comparisons near the end of the
  // data read bytes past it.
  std::memset(window_, 0, sizeof window_);
  cursor = Cursor{};
  cursor.bytesRemaining = static_cast<long>(source.read(window_ + WINDOW_SIZE, FIRST_READ));
  cursor.current = WINDOW_SIZE;
  cursor.freeNodeHead = 1;
  insertPosition(cursor);
  cutMatchLength(cursor);
}

[[gnu::always_inline]] inline void MatchSearch::skipPositions(Cursor& cursor, unsigned skip,
                                                              bool progress) {
  for (unsigned k = skip; k > 0;) {
    if (cursor.matchLength == LONGEST_MATCH && cursor.matchPosition + 1 == cursor.current) {
      const unsigned done = replaceAlongRun(cursor, k);
      k -= done;
      if (done != 0) continue;
    }
    advancePosition(cursor, progress);
    --k;
  }
}

template <class Symbols>
void MatchSearch::continueParse(Cursor& state, Symbols& symbols, bool progress, unsigned skip) {
  // A local copy whose address never escapes stays in registers; through the reference every
  // byte stored into the window would make the compiler load the cursor again.
  Cursor cursor = state;
  // One place for the skip, so that the search's steps are inlined twice, not three times.
  for (;;) {
    if (skip != 0) {
      skipPositions(cursor, skip, progress);
      cutMatchLength(cursor);
      skip = 0;
    }
    if (cursor.bytesRemaining <= 0 || symbols.stopped()) break;
    const unsigned previousLength = cursor.matchLength;
    const unsigned previousPosition = cursor.matchPosition;
    advancePosition(cursor, progress);
    cutMatchLength(cursor);
    if (cursor.matchLength > previousLength || previousLength < SHORTEST_MATCH) {
      symbols.queueSymbol(window_[cursor.current - 1], 0);
    } else {
      symbols.queueSymbol(previousLength + LENGTH_SYMBOL_OFFSET,
                          (cursor.current - previousPosition - 2) & DISTANCE_MASK);
      skip = previousLength - 1;
    }
  }
  state = cursor;
}

template <class Symbols>
void MatchSearch::parse(ByteSource& source, Symbols& symbols, bool progress) {
  Cursor cursor;
  begin(cursor, source);
  continueParse(cursor, symbols, progress, 0);
}

void MatchSearch::tallySource(ByteSource& source, SymbolTally& tally) {
  parse(source, tally, false);
}

void MatchSearch::setParallelism(unsigned workers, size_t minimumInput, size_t minimumChunk,
                                 bool probe, unsigned fewApart) {
  parallelWorkers_ = workers;
  parallelProbe_ = probe;
  parallelFewApart_ = fewApart;
  parallelMinimumInput_ = minimumInput;
  parallelMinimumChunk_ = std::max<size_t>(minimumChunk, WARM_UP);
}

namespace {

// Whether the input is of a kind that workers parse faster than the serial search: not nearly
// random bytes, where the serial output gives up after its first block, and not nearly one byte
// value, which the serial search passes through in long strides. Text is told apart: its chunks
// join less often at their start (flags of nodes of rarer strings stay from before a warm-up),
// so it is given longer warm-ups and no probe. Judged by the bytes' entropy and the share of
// printable characters; this only chooses the way, never the output.
enum class InputFit { Unfit, Binary, Text };

[[maybe_unused]] InputFit judgeInput(const uint8_t* bytes, size_t size) {
  // Every eighth byte is sample enough.
  constexpr size_t STRIDE = 8;
  uint32_t counts[256] = {};
  size_t samples = 0;
  for (size_t i = 0; i < size; i += STRIDE, ++samples) ++counts[bytes[i]];
  double bits = 0;
  size_t printable = counts[0x09] + counts[0x0A] + counts[0x0D];  // tab, line feed, return
  for (unsigned c = 0; c < 256; ++c) {
    if (counts[c] != 0) {
      const double p = static_cast<double>(counts[c]) / static_cast<double>(samples);
      bits -= p * std::log2(p);
    }
    if (c >= 0x20 && c < 0x7F) printable += counts[c];
  }
  if (bits <= 1.0 || bits >= 7.5) return InputFit::Unfit;
  return printable < samples / 10 * 9 ? InputFit::Binary : InputFit::Text;
}

}  // namespace

unsigned MatchSearch::processors() const {
#if TORVA_PARALLEL_SEARCH
  return processors_ != 0 ? processors_ : std::thread::hardware_concurrency();
#else
  return 1;
#endif
}

unsigned MatchSearch::mostWorkers() const {
#if TORVA_PARALLEL_SEARCH
  if (parallelWorkers_ != 0) return parallelWorkers_;
  const unsigned cores = processors();
  return cores > 2 ? std::min(cores, MAX_WORKERS) : 1;
#else
  return 1;
#endif
}

unsigned MatchSearch::workersFor(size_t inputSize, unsigned most) const {
  if (inputSize < parallelMinimumInput_ || inputSize <= SERIAL_TAIL) return 1;
  const size_t chunks = (inputSize - SERIAL_TAIL) / parallelMinimumChunk_;
  return static_cast<unsigned>(std::min<size_t>(most, chunks));
}

size_t MatchSearch::takeInput(ByteSource& source, size_t size, size_t wanted, bool& ended) {
  if (source.readsInPlace()) {
    if (size == 0) heldData_ = nullptr;
    while (size < wanted) {
      size_t count = 0;
      const uint8_t* bytes = source.readInPlace(wanted - size, count);
      if (count == 0) {
        ended = true;
        break;
      }
      if (size == 0) heldData_ = bytes;
      size += count;
    }
    return size;
  }
  try {
    for (;;) {
      if (size >= wanted) break;
      if (input_.size() - size < READ_STEP) input_.resize(size + std::max(size, READ_STEP));
      const size_t count = source.read(input_.data() + size, input_.size() - size);
      if (count == 0) {
        ended = true;
        break;
      }
      size += count;
    }
  } catch (const std::bad_alloc&) {
    codecFatal("Out of memory.");
  }
  heldData_ = input_.data();
  return size;
}

void MatchSearch::encodeSource(ByteSource& source, BlockWriter& blocks, CodecSink& console,
                               bool progress) {
  console_ = &console;
  report_ = {};
  BlockSymbols symbols{blocks};
  const unsigned most = mostWorkers();
  if (most <= 1) {
    parse(source, symbols, progress);
    blocks.finish();
    return;
  }
  // Workers need the input ahead of the parse: a first part is taken to judge it, and the rest
  // when it is worth spreading. The output limit must still count only the bytes that the
  // serial parse has taken at each point, so the bit writer is pointed at the caller's count
  // less the bytes taken ahead, for the time of the parse.
  bool ended = false;
  size_t size = takeInput(source, 0, std::max(parallelMinimumInput_, JUDGED_INPUT), ended);
  BitWriter& bits = blocks.bits();
  const uint32_t& callerLimit = bits.limit();
  unsigned workers = 1;
  const InputFit fit = judgeInput(heldData_, size);
  if (!ended && (parallelWorkers_ != 0 || fit != InputFit::Unfit)) {
    size = takeInput(source, size, SIZE_MAX, ended);
    workers = workersFor(size, most);
    // Text needs a processor beside each worker for settling its chunk (see encodeInParallel),
    // and chunks short enough that one that never settles costs little: below four workers it
    // stays serial.
    if (fit == InputFit::Text && parallelWorkers_ == 0) {
      workers = std::min(workers, (processors() + 1) / 2);
      if (workers < MIN_TEXT_WORKERS) workers = 1;
    }
  }
  uint32_t handed = callerLimit - static_cast<uint32_t>(size);
  bits.limitTo(handed);
  held_ = size;
  if (workers > 1 && !prepareWorkers(workers, size)) workers = 1;
  if (workers > 1) {
    encodeInParallel(blocks, handed, progress, workers, fit == InputFit::Text);
  } else {
    encodeHeld(source, blocks, handed, progress);
  }
  blocks.finish();
  bits.limitTo(callerLimit);
  // Nothing is kept that points into the caller's bytes.
  heldData_ = nullptr;
  held_ = 0;
}

bool MatchSearch::prepareWorkers(unsigned workers, size_t size) {
  // Everything the workers use is obtained here, before any thread starts; without the memory
  // the parse stays serial.
  try {
    // Left uncleared here: each thread first touches the memory it uses, so that the page
    // faults of several megabytes are taken in parallel rather than before any thread starts.
    // Every result that the replay reads is written by a worker first.
    if (resultsCapacity_ < size) {
      results_.reset();
      results_.reset(new uint32_t[size]);
      resultsCapacity_ = size;
    }
    while (workers_.size() < workers) workers_.emplace_back(new MatchSearch);
    while (starts_.size() < workers) starts_.emplace_back(new MatchSearch);
    if (!probe_) probe_.reset(new MatchSearch);
    scratch_.resize(2 * NODE_COUNT * (workers + 1));
  } catch (const std::bad_alloc&) {
    return false;
  }
  return true;
}

void MatchSearch::encodeHeld(ByteSource& rest, BlockWriter& blocks, uint32_t& handed,
                             bool progress) {
  PrefixedSource input(heldData_, held_, rest, handed);
  BlockSymbols symbols{blocks};
  parse(input, symbols, progress);
}

bool MatchSearch::runChunk(size_t from, size_t last, size_t recordFrom, uint32_t* results,
                           const std::atomic<bool>* stop) {
  Cursor cursor = cursor_;
  size_t nextCheck = from + STOP_CHECK_INTERVAL;
  auto record = [&](size_t p) {
    if (p >= recordFrom) {
      results[p] = (cursor.matchLength << 16) |
                   ((cursor.current - cursor.matchPosition - 1) & DISTANCE_MASK);
    }
  };
  size_t p = from;
  record(p);
  while (p < last) {
    if (stop != nullptr && p >= nextCheck) {
      if (stop->load(std::memory_order_relaxed)) return false;
      nextCheck = p + STOP_CHECK_INTERVAL;
    }
    if (cursor.matchLength == LONGEST_MATCH && cursor.matchPosition + 1 == cursor.current) {
      const unsigned done =
          replaceAlongRun(cursor, static_cast<unsigned>(std::min<size_t>(last - p, WINDOW_SIZE)));
      if (done != 0) {
        // Each of those positions found the one before it again over all 256 bytes.
        const long remaining = cursor.bytesRemaining;
        const unsigned current = cursor.current;
        for (unsigned i = 1; i <= done; ++i) {
          const long left = remaining + static_cast<long>(done - i);
          cursor.matchLength = static_cast<unsigned>(std::min<long>(LONGEST_MATCH, left));
          cursor.current = current - (done - i);
          cursor.matchPosition = cursor.current - 1;
          record(p + i);
        }
        cursor.current = current;
        cursor.matchLength = LONGEST_MATCH;
        cutMatchLength(cursor);
        p += done;
        continue;
      }
    }
    advancePosition(cursor, false);
    cutMatchLength(cursor);
    ++p;
    record(p);
  }
  cursor_ = cursor;
  return true;
}

namespace {

// Whether two stored positions of branch nodes of one depth lead to the same output from here
// on. A node's position becomes a match's position when a match ends on its edge or just below
// it, so it counts for depth 3 and more, where that match is sent; below depth 3 it never does.
// A node's pending flag decides only whether its position is passed on to its parent; a node of
// depth 3 or less has a root or a node of depth 2 above it, and can never get another, so its
// flag does not count either.
bool samePosition(unsigned depth, uint16_t a, uint16_t b) {
  constexpr unsigned PENDING_FLAG = 0x8000;
  if (depth < SHORTEST_MATCH) return true;
  if (depth == SHORTEST_MATCH) return (a & ~PENDING_FLAG) == (b & ~PENDING_FLAG);
  return a == b;
}

}  // namespace

bool MatchSearch::sameStateAs(const MatchSearch& other, uint16_t* map, uint16_t* back) const {
  return differences(other, map, back, 1) == 0;
}

unsigned MatchSearch::differences(const MatchSearch& other, uint16_t* map, uint16_t* back,
                                  unsigned most) const {
  const Cursor& a = cursor_;
  const Cursor& b = other.cursor_;
  // The position of a match shorter than 3 is neither sent nor followed.
  if (a.current != b.current || a.matchLength != b.matchLength ||
      (a.matchLength >= SHORTEST_MATCH && a.matchPosition != b.matchPosition) ||
      a.bytesRemaining != b.bytesRemaining) {
    return most;
  }
  if (std::memcmp(window_, other.window_, sizeof window_) != 0) return most;
  std::fill_n(map, NODE_COUNT, 0);
  std::fill_n(back, NODE_COUNT, 0);
  unsigned count = 0;
  for (unsigned leaf = WINDOW_SIZE; leaf < LEAF_END; ++leaf) {
    unsigned x = links_[leaf].parent;
    unsigned y = other.links_[leaf].parent;
    if ((x == 0) != (y == 0)) return most;
    if (x == 0) {
      // A replaced leaf: its forwarding link is followed from the string before it.
      if (links_[leaf].next != other.links_[leaf].next) return most;
      continue;
    }
    // Up both paths in step; branch nodes may bear other numbers, but must pair one to one and
    // agree in depth and child count; those whose stored positions (with the pending flag)
    // disagree are counted.
    while (x < ROOT_BASE && y < ROOT_BASE) {
      if (map[x] != 0) {
        if (map[x] != y) return most;
        break;
      }
      if (back[y] != 0) return most;
      map[x] = static_cast<uint16_t>(y);
      back[y] = static_cast<uint16_t>(x);
      if (nodeDepth_[x] != other.nodeDepth_[y] || nodeChildCount_[x] != other.nodeChildCount_[y]) {
        return most;
      }
      if (!samePosition(nodeDepth_[x], links_[x].position, other.links_[y].position) &&
          ++count >= most) {
        return most;
      }
      x = links_[x].parent;
      y = other.links_[y].parent;
    }
    if ((x < ROOT_BASE) != (y < ROOT_BASE)) return most;
    if (x >= ROOT_BASE && x != y) return most;
  }
  return count;
}

void MatchSearch::clearOnce() {
  if (cleared_) return;
  std::memset(window_, 0, sizeof window_);
  std::memset(nodeDepth_, 0, sizeof nodeDepth_);
  std::memset(nodeChildCount_, 0, sizeof nodeChildCount_);
  std::memset(links_, 0, sizeof links_);
  std::memset(bucketHead_, 0, sizeof bucketHead_);
  cleared_ = true;
}

void MatchSearch::copyStateFrom(const MatchSearch& other) {
  cursor_ = other.cursor_;
  std::memcpy(window_, other.window_, sizeof window_);
  std::memcpy(nodeDepth_, other.nodeDepth_, sizeof nodeDepth_);
  std::memcpy(nodeChildCount_, other.nodeChildCount_, sizeof nodeChildCount_);
  std::memcpy(links_, other.links_, sizeof links_);
  std::memcpy(bucketHead_, other.bucketHead_, sizeof bucketHead_);
}

void MatchSearch::encodeInParallel(BlockWriter& blocks, uint32_t& handed, bool progress,
                                   unsigned workers, bool text) {
#if TORVA_PARALLEL_SEARCH
  report_.text = text;
  const size_t warmUp = text ? TEXT_WARM_UP : WARM_UP;
  const size_t size = held_;
  const uint8_t* input = heldData_;
  const size_t end = size - SERIAL_TAIL;  // the workers' results cover positions below it
  std::vector<size_t> bounds(workers + 1);
  for (unsigned i = 0; i <= workers; ++i) bounds[i] = end * i / workers;
  std::vector<HeldSource> sources(workers);
  // The source that a worker's search reads.
  auto heldSourceOf = [&](const MatchSearch& search) -> HeldSource& {
    unsigned i = 0;
    while (i + 1 < workers && &sources[i] != search.source_) ++i;
    return sources[i];
  };
  uint32_t* results = results_.get();

  // For binary input a probe parses up to the second chunk's start from twice as far back as its
  // worker. When the two disagree there, the dictionary still depends on what came before the
  // warm-up, the joins would fail, and the workers stop early so that the serial parse has the
  // machine to itself.
  std::atomic<bool> abandon{false};
  std::atomic<unsigned> arrivals{0};
  const size_t secondWarmFrom = (bounds[1] - WARM_UP) / WINDOW_SIZE * WINDOW_SIZE;
  const bool probing = !text && parallelProbe_ && bounds[1] >= WARM_UP && secondWarmFrom >= WARM_UP;
  HeldSource probeSource;
  // Node pairings for sameStateAs: one for each chunk's settling and one for the probe.
  auto scratchOf = [&](unsigned slot) { return scratch_.data() + 2 * NODE_COUNT * slot; };
  auto arrive = [&] {
    if (arrivals.fetch_add(1, std::memory_order_acq_rel) == 1) {
      uint16_t* scratch = scratchOf(workers);
      if (!probe_->sameStateAs(*starts_[1], scratch, scratch + NODE_COUNT)) abandon = true;
    }
  };
  auto probe = [&] {
    const size_t from = secondWarmFrom - WARM_UP;
    probeSource.reset(input, size, from, nullptr);
    probe_->clearOnce();
    probe_->begin(probe_->cursor_, probeSource);
    if (probe_->runChunk(from, bounds[1] - 1, end, results, &abandon)) arrive();
  };

  // How a chunk's results were made final. Against `before`, the search as the serial parse has
  // it at the chunk's start: the worker's results stand when its dictionary there is the same
  // (Joined); else the chunk is parsed again by `before` in steps, with the worker's parse
  // repeated beside it from its dictionary there into no results, and once the two agree the
  // worker's results stand from that point on (Resumed), or at the chunk's end they never did
  // (Redone). `before` ends on the chunk's last position in the last two cases. Text whose
  // dictionaries are far apart at the chunk's start seldom comes to agree: it is not parsed
  // again (Hopeless). Pending: not settled yet, or given up on `stop`.
  enum class Settled : uint8_t { Pending, Joined, Resumed, Redone, Hopeless };
  // Chunks of text that came to agree were seen with up to 3 such nodes at their start; those
  // that never did, with 4 to 22.
  const unsigned fewApart = text ? std::min(parallelFewApart_, NODE_COUNT) : NODE_COUNT;
  std::vector<char> complete(workers, 0);
  std::vector<char> replicaUsed(workers, 0);  // a chunk's start dictionary was parsed on
  std::vector<HeldSource> replicaSources(workers);
  auto settle = [&](unsigned i, MatchSearch& before, const std::atomic<bool>* stop) {
    uint16_t* const map = scratchOf(i);
    const bool comparable = complete[i] && !replicaUsed[i];
    MatchSearch& replica = *starts_[i];
    if (comparable) {
      const unsigned apart = replica.differences(before, map, map + NODE_COUNT, fewApart + 1);
      if (apart == 0) return Settled::Joined;
      if (apart > fewApart) return Settled::Hopeless;
      replicaUsed[i] = 1;
      replicaSources[i].reset(input, size, heldSourceOf(before).offset(), nullptr);
      replica.source_ = &replicaSources[i];
    }
    const size_t last = bounds[i + 1] - 1;
    for (size_t at = bounds[i] - 1; at < last;) {
      const size_t next = comparable ? std::min(last, at + CATCH_UP_STEP) : last;
      bool replicaRan = true;
      Beside beside;
      if (next < last) {
        beside.start([&replica, &replicaRan, at, next, stop] {
          replicaRan = replica.runChunk(at, next, SIZE_MAX, nullptr, stop);
        });
      }
      const bool ran = before.runChunk(at, next, bounds[i], results, stop);
      beside.finish();
      // Given up: either search may have stopped part way, and neither is used again.
      if (!ran || !replicaRan) return Settled::Pending;
      at = next;
      if (next < last && replica.sameStateAs(before, map, map + NODE_COUNT)) {
        return Settled::Resumed;
      }
    }
    return Settled::Redone;
  };
  // Where no probe may give the workers up, each worker settles its chunk as soon as the one
  // before has ended, taking that one's end as the serial parse's state: this holds whenever
  // the chunk before was Joined or Resumed, and the replay below checks that it was. Only with
  // a processor for every worker and for every repeated parse beside it: on fewer, the settling
  // ahead would slow the one that the replay waits for.
  const bool settleAhead = !probing && 2 * workers - 1 <= processors();
  std::vector<Settled> settledAhead(workers, Settled::Pending);
  // When a worker's dictionary at its chunk's start is kept (started, warmedUp unless it was
  // stopped first) and when its parse has ended; firstChecked stands for the first chunk's end
  // once the second chunk's start was compared with it.
  std::vector<std::atomic<bool>> started(workers);
  std::vector<char> warmedUp(workers, 0);
  std::vector<std::atomic<bool>> finished(workers);
  std::atomic<bool> firstChecked{false};
  auto signal = [](std::atomic<bool>& flag) {
    flag.store(true, std::memory_order_release);
    flag.notify_all();
  };
  auto work = [&](unsigned i) {
    MatchSearch& search = *workers_[i];
    const size_t first = bounds[i];
    const size_t warmFrom = first < warmUp ? 0 : (first - warmUp) / WINDOW_SIZE * WINDOW_SIZE;
    sources[i].reset(input, size, warmFrom, nullptr);
    search.clearOnce();
    search.begin(search.cursor_, sources[i]);
    const std::atomic<bool>* stop = i == 0 ? nullptr : &abandon;
    const bool warmed = i == 0 || search.runChunk(warmFrom, first - 1, end, results, stop);
    if (warmed && i != 0) {
      starts_[i]->copyStateFrom(search);
      warmedUp[i] = 1;
      if (i == 1 && probing) arrive();
    }
    signal(started[i]);
    if (warmed) {
      complete[i] =
          search.runChunk(i == 0 ? 0 : first - 1, bounds[i + 1] - 1, first, results, stop);
    }
    signal(finished[i]);
    if (!settleAhead || i == 0 || !complete[i]) return;
    (i == 1 ? firstChecked : finished[i - 1]).wait(false, std::memory_order_acquire);
    if (!abandon && complete[i - 1]) settledAhead[i] = settle(i, *workers_[i - 1], stop);
  };
  // The probe's thread apart, then one slot per worker (none for worker 0, which runs here).
  std::thread probeThread;
  std::vector<std::thread> threads(workers);
  std::vector<unsigned> inline_;
  // Room for all of them first: a failure once threads run would leave them unjoined.
  inline_.reserve(workers);
  bool probeInline = false;
  if (probing) {
    try {
      probeThread = std::thread(probe);
    } catch (const std::system_error&) {
      probeInline = true;
    }
  }
  for (unsigned i = 1; i < workers; ++i) {
    try {
      threads[i] = std::thread(work, i);
    } catch (const std::system_error&) {
      inline_.push_back(i);  // no thread to be had: this one runs here
    }
  }
  // Should the replay below throw, the workers are stopped and joined before the unwinding
  // goes on.
  struct JoinOnExit {
    std::thread& probe;
    std::vector<std::thread>& threads;
    std::atomic<bool>& abandon;
    std::vector<std::atomic<bool>>& finished;
    std::atomic<bool>& firstChecked;
    ~JoinOnExit() {
      abandon = true;
      for (std::atomic<bool>& flag : finished) {
        flag = true;
        flag.notify_all();
      }
      firstChecked = true;
      firstChecked.notify_all();
      if (probe.joinable()) probe.join();
      for (std::thread& thread : threads) {
        if (thread.joinable()) thread.join();
      }
    }
  } joinOnExit{probeThread, threads, abandon, finished, firstChecked};
  work(0);
  // Text whose second chunk starts far from the first one's end gives the workers up at once,
  // before any of them settles its chunk.
  if (settleAhead && threads[1].joinable()) {
    started[1].wait(false, std::memory_order_acquire);
    uint16_t* const map = scratchOf(0);
    if (warmedUp[1] &&
        starts_[1]->differences(*workers_[0], map, map + NODE_COUNT, fewApart + 1) > fewApart) {
      abandon = true;
    }
  }
  signal(firstChecked);
  if (probeInline) probe();
  for (unsigned i : inline_) work(i);

  // The decisions of the parse, from the results, with the bytes taken and the progress dots as
  // the serial parse has them at each point. Each chunk is replayed as soon as its results are
  // final, while later workers still run.
  BitWriter& bits = blocks.bits();
  const uint32_t base = handed;
  size_t done = 0;  // the last position passed
  auto passTo = [&](size_t p) {
    if (progress) {
      for (size_t turn = done / WINDOW_SIZE + 1; turn <= p / WINDOW_SIZE; ++turn) {
        console_->printError(".");
      }
    }
    handed = base + static_cast<uint32_t>(
                        std::min<size_t>(size, FIRST_READ + p / WINDOW_SIZE * WINDOW_SIZE));
    done = p;
  };
  handed = base + static_cast<uint32_t>(std::min<size_t>(size, FIRST_READ));
  size_t skip = 0;
  bool gaveUp = false;  // the output gave up as incompressible
  // Replays the positions below `limit`. A match that runs past it waits for the next call,
  // unless `final`: then the serial parse passes the rest of it (`skip`).
  auto replay = [&](size_t limit, bool final) {
    for (;;) {
      if (bits.incompressible()) {
        gaveUp = true;
        return;
      }
      const size_t q = done + 1;
      if (q >= limit) return;
      const uint32_t previous = results[q - 1];
      if (resultLength(results[q]) > resultLength(previous) ||
          resultLength(previous) < SHORTEST_MATCH) {
        passTo(q);
        blocks.queueSymbol(input[q - 1], 0);
        continue;
      }
      const size_t last = q + resultLength(previous) - 1;
      if (last >= limit && !final) return;
      passTo(q);
      blocks.queueSymbol(resultLength(previous) + LENGTH_SYMBOL_OFFSET, resultDistance(previous));
      if (last >= limit) {
        passTo(limit - 1);
        skip = last - (limit - 1);
        return;
      }
      passTo(last);
    }
  };
  // The first chunk's worker is never stopped and its results stand in every case.
  replay(bounds[1], false);
  // Only the probe and the second worker decide whether the workers are given up.
  if (probeThread.joinable()) probeThread.join();
  if (workers > 1 && threads[1].joinable()) threads[1].join();
  if (abandon) {
    for (std::thread& thread : threads) {
      if (thread.joinable()) thread.join();
    }
  }

  report_.abandoned = abandon;
  // Each chunk is settled in turn and replayed. Once the workers were given up, or a chunk had to
  // be parsed again to its end (its dictionary would not settle, and so most likely neither
  // would the next ones'), the serial parse goes on from there alone.
  MatchSearch* live = workers_[0].get();
  size_t replayEnd = abandon ? bounds[1] : end;
  for (unsigned i = 1; i < workers && !abandon; ++i) {
    if (threads[i].joinable()) threads[i].join();
    ++report_.joins;
    Settled settled = settledAhead[i];
    if (settled == Settled::Pending || live != workers_[i - 1].get()) {
      settled = settle(i, *live, nullptr);
    }
    // The workers are given up, and the serial parse goes on from `from`.
    auto giveUpFrom = [&](size_t from) {
      abandon = true;
      for (std::thread& thread : threads) {
        if (thread.joinable()) thread.join();
      }
      replayEnd = from;
    };
    if (settled == Settled::Hopeless) {
      report_.abandoned = true;
      giveUpFrom(bounds[i]);
      break;
    }
    if (settled == Settled::Redone) {
      ++report_.redone;
      if (i + 1 < workers) {
        giveUpFrom(bounds[i + 1]);
        break;
      }
    } else {
      if (settled == Settled::Resumed) ++report_.resumed;
      live = workers_[i].get();
    }
    if (!gaveUp && i + 1 < workers) replay(bounds[i + 1], false);
  }
  if (!gaveUp) replay(replayEnd, true);
  if (gaveUp) return;

  // The rest: the live search goes on serially from the last position replayed, taking its
  // bytes as the serial parse does.
  HeldSource& liveSource = heldSourceOf(*live);
  handed = base + static_cast<uint32_t>(liveSource.offset());
  liveSource.countInto(&handed);
  live->console_ = console_;
  BlockSymbols symbols{blocks};
  Cursor cursor = live->cursor_;
  live->continueParse(cursor, symbols, progress, static_cast<unsigned>(skip));
#else
  (void)blocks;
  (void)handed;
  (void)progress;
  (void)workers;
  (void)text;
#endif
}

}  // namespace torva::lzh
