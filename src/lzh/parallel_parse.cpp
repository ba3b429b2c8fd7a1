// The parallel parse: the input taken ahead and cut into chunks that workers parse at once, each
// chunk's results taken only from where the worker's dictionary is the serial parse's, and the
// results replayed into the block output as the serial parse would have sent them.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <new>
#include <vector>
#if TORVA_PARALLEL_SEARCH
#include <atomic>
#include <functional>
#include <system_error>
#include <thread>
#endif

#include "lzh/codec_fatal.h"
#include "lzh/match_search.h"

namespace torva::lzh {
namespace {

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
// What a worker beyond the first costs in processor time, counted in positions of the serial
// parse: its warm-up, the copy and comparison of its start dictionary, its thread, the first
// touch of its memory and the caches it shares; for text also the longer warm-up and the
// catch-up parse beside it. Measured on the bench corpora in process (1 MiB on 8 processors:
// 3 and 4 workers cost 1.1 to 1.2 times the serial parse's time on code and the BIOS mix).
constexpr size_t WORKER_COST = 64 * 1024;
constexpr size_t TEXT_WORKER_COST = 96 * 1024;
// The processor time that the workers together may cost beyond the serial parse's: a quarter.
constexpr size_t COST_SHARE = 4;
// The replay's share of the serial parse's time (sending the symbols and writing the blocks).
constexpr size_t REPLAY_SHARE = 8;
// Text settles its chunks with a repeated parse beside the one the replay waits for: it takes a
// processor more than its workers, and is spread only where there are four.
constexpr unsigned MIN_TEXT_PROCESSORS = 4;
// The least of the input taken to judge whether it is worth spreading.
constexpr size_t JUDGED_INPUT = 65536;
// The last positions are always parsed serially: there the match lengths are cut to the end of
// the input, which makes the dictionary depend on the parse.
[[maybe_unused]] constexpr size_t SERIAL_TAIL = 1024;

// The chunks' bounds: the first chunk, which needs no warm-up, is the shortest, and each one after
// is longer by the share that the replay takes of a worker's time, so that each worker ends about
// when the replay, having passed the chunks before, comes to follow it (one worker's time per
// position being a search step, the replay's about an eighth of that).
constexpr double CHUNK_GROWTH = 1.15;

std::vector<size_t> chunkBounds(size_t end, unsigned workers, size_t warmUp) {
  std::vector<size_t> bounds(workers + 1);
  double growth = 1;
  double sum = 0;
  for (unsigned i = 1; i < workers; ++i) sum += growth *= CHUNK_GROWTH;
  // first + (first - warmUp) * sum = end
  const double first = (static_cast<double>(end) + static_cast<double>(warmUp) * sum) / (1 + sum);
  if (first < static_cast<double>(warmUp + WINDOW_SIZE)) {
    for (unsigned i = 0; i <= workers; ++i) bounds[i] = end * i / workers;
    return bounds;
  }
  double at = first;
  double chunk = first - static_cast<double>(warmUp);
  for (unsigned i = 1; i < workers; ++i) {
    bounds[i] = static_cast<size_t>(at);
    chunk *= CHUNK_GROWTH;
    at += chunk;
  }
  bounds[workers] = end;
  return bounds;
}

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

void MatchSearch::setParallelism(unsigned workers, size_t minimumInput, size_t minimumChunk,
                                 bool probe, unsigned fewApart) {
  parallelWorkers_ = workers;
  parallelProbe_ = probe;
  parallelFewApart_ = fewApart;
  parallelMinimumInput_ = minimumInput;
  parallelMinimumChunk_ = std::max<size_t>(minimumChunk, WARM_UP);
}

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
  return std::min(processors(), MAX_WORKERS);
#else
  return 1;
#endif
}

unsigned MatchSearch::gainfulWorkers(size_t inputSize, bool text) const {
  // A worker gains only on a processor of its own; the replay takes one more where there are
  // four or more (on fewer it mostly waits while the workers parse). Another worker is taken
  // while it saves at least as much time as it costs in processor time, by the time the chunks
  // take (the last worker's warm-up and chunk, chunkBounds), and while all of them together
  // cost no more than a quarter of the serial parse.
  const unsigned usable = processors();
  unsigned most = usable >= 4 ? usable - 1 : usable;
  if (text && usable < MIN_TEXT_PROCESSORS) most = 1;
  most = std::min(most, MAX_WORKERS);
  if (inputSize <= SERIAL_TAIL) return 1;
  const size_t cost = text ? TEXT_WORKER_COST : WORKER_COST;
  const size_t warmUp = text ? TEXT_WARM_UP : WARM_UP;
  const size_t end = inputSize - SERIAL_TAIL;
  size_t taken = inputSize + inputSize / REPLAY_SHARE;  // the serial parse
  unsigned workers = 1;
  while (workers < most && size_t{workers} * cost <= inputSize / COST_SHARE) {
    const std::vector<size_t> bounds = chunkBounds(end, workers + 1, warmUp);
    const size_t time = warmUp + bounds[workers + 1] - bounds[workers];
    if (time + cost > taken) break;
    taken = time;
    ++workers;
  }
  return workers;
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
void MatchSearch::encodeTakingAhead(ByteSource& source, BlockWriter& blocks, bool progress,
                                    unsigned most) {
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
    if (parallelWorkers_ == 0) {
      workers = std::min(workers, gainfulWorkers(size, fit == InputFit::Text));
    }
  }
  uint32_t handed = callerLimit - static_cast<uint32_t>(size);
  bits.limitTo(handed);
  held_ = size;
  if (workers > 1 && !prepareWorkers(workers, size, fit == InputFit::Text)) workers = 1;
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

bool MatchSearch::PathRecord::start(size_t from, size_t last, size_t step, size_t meetWithin,
                                    size_t entry) {
  const size_t positions = last - from + 1;
  from_ = from;
  last_ = last;
  step_ = entry != 0 ? SIZE_MAX : step;
  meetWithin_ = std::min(meetWithin, step_ - 1);
  const size_t slots = entry != 0 ? 1 : (positions - 1) / step_ + 1;
  // A zone keeps the results from its first position until its paths meet or one past
  // `meetWithin`; the zones do not overlap.
  const size_t zonePositions = entry != 0 ? 0 : std::min(positions, slots * (meetWithin_ + 2));
  // The decisions take at most one byte a position, a literal's or a match's of three or more;
  // the last match may reach past the end. Left uncleared: only what is written is touched.
  try {
    if (decisionCapacity_ < positions + LONGEST_MATCH) {
      decisions_.reset();
      decisions_.reset(new uint8_t[positions + LONGEST_MATCH]);
      decisionCapacity_ = positions + LONGEST_MATCH;
    }
    if (zoneCapacity_ < zonePositions) {
      zones_.reset();
      zones_.reset(new uint8_t[3 * zonePositions]);
      zoneCapacity_ = zonePositions;
    }
    if (zoneSlots_ < slots) {
      zoneOffset_.reset(new size_t[slots]);
      zoneCount_.reset(new size_t[slots]);
      meet_.reset(new std::atomic<size_t>[slots]);
      meetIndex_.reset(new size_t[slots]);
      zoneSlots_ = slots;
    }
  } catch (const std::bad_alloc&) {
    return false;
  }
  for (size_t m = 0; m < slots; ++m) {
    zoneOffset_[m] = 0;
    zoneCount_[m] = 0;
    meet_[m].store(NOT_MET, std::memory_order_relaxed);
    meetIndex_[m] = 0;
  }
  zonesUsed_ = 0;
  heads_ = 0;
  pen_ = Pen{from, from, from + 1, from, 0, decisions_.get(), 0, false, SIZE_MAX, SIZE_MAX};
  if (entry != 0) {
    pen_.nextDecision = entry;
    pen_.nextZoneAt = SIZE_MAX;
    pen_.nextEvent = entry - 1;
    meet_[0].store(entry, std::memory_order_relaxed);
  }
  return true;
}

size_t MatchSearch::PathRecord::openZone(size_t p) {
  zone_ = static_cast<unsigned>((p - from_) / step_);
  zoneOffset_[zone_] = zonesUsed_;
  // Every position of the next LONGEST_MATCH may be where a parse enters.
  std::fill_n(reach_, REACH, 0);
  for (size_t e = p + 1; e <= p + LONGEST_MATCH; ++e) reach_[e % REACH] = 1;
  heads_ = LONGEST_MATCH;
  farthest_ = p + LONGEST_MATCH;
  return last_ - p >= step_ ? p + step_ : SIZE_MAX;
}

bool MatchSearch::PathRecord::zoneStep(size_t p, uint32_t result, size_t target, size_t used) {
  uint8_t* const at = zones_.get() + 3 * zonesUsed_++;
  at[0] = static_cast<uint8_t>(result);
  at[1] = static_cast<uint8_t>(result >> 8);
  at[2] = static_cast<uint8_t>(result >> 16);
  ++zoneCount_[zone_];
  const size_t zoneStart = zoneFrom(zone_);
  if (p == zoneStart) return true;
  uint8_t& here = reach_[p % REACH];
  if (here != 0) {
    here = 0;
    --heads_;
    uint8_t& there = reach_[target % REACH];
    if (there == 0) {
      there = 1;
      ++heads_;
      farthest_ = std::max(farthest_, target);
    }
  }
  if (p >= zoneStart + LONGEST_MATCH && heads_ == 1) {
    closeZone(farthest_, used);
    return false;
  }
  if (p - zoneStart >= meetWithin_) {
    closeZone(NEVER, used);
    return false;
  }
  return true;
}

void MatchSearch::PathRecord::closeZone(size_t meet, size_t used) {
  // The one path left is the recorded one: its next decision is the next written.
  meetIndex_[zone_] = used;
  meet_[zone_].store(meet, std::memory_order_relaxed);
}

bool MatchSearch::prepareWorkers(unsigned workers, size_t size, bool text) {
  // Everything the workers use is obtained here, before any thread starts; without the memory
  // the parse stays serial. The records are left uncleared: each thread first touches the memory
  // it uses, so that the page faults are taken in parallel and only for what is written.
  const std::vector<size_t> bounds =
      chunkBounds(size - SERIAL_TAIL, workers, text ? TEXT_WARM_UP : WARM_UP);
  try {
    if (records_.size() < workers) records_.resize(workers);
    if (redoRecords_.size() < workers) redoRecords_.resize(workers);
    for (unsigned i = 0; i < workers; ++i) {
      const size_t from = i == 0 ? 0 : bounds[i] - 1;
      const size_t last = bounds[i + 1] - 1;
      if (!records_[i].start(from, last, CATCH_UP_STEP, meetWithin_, i == 0 ? 1 : 0) ||
          !redoRecords_[i].start(from, last, SIZE_MAX, last - from + 1, 0)) {
        return false;
      }
    }
    // The first chunk's worker is this search itself, idle while the workers run.
    if (workers_.empty()) workers_.emplace_back();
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
  encodeSerially(input, blocks, progress);
}

namespace {

// Whether two stored positions of branch nodes of one depth lead to the same output from here
// on. A node's position becomes a match's position when a match ends on its edge or just below
// it, so it counts for depth 3 and more, where that match is sent; below depth 3 it never does.
// Below depth 3 it is read in one place only: when the node is removed, to choose the child that
// takes its place; every stored position lies under that child then (see removeOldestString),
// so either position chooses the same one. Nor is it passed on: the parent of a depth-2 node is
// a root, which keeps none. A node's pending flag decides only whether its position is passed
// on to its parent; a node of depth 3 or less has a root or a node of depth 2 above it, and can
// never get another, so its flag does not count either.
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
      if (nodes_[x].depth != other.nodes_[y].depth ||
          nodes_[x].childCount != other.nodes_[y].childCount) {
        return most;
      }
      if (!samePosition(nodes_[x].depth, links_[x].position, other.links_[y].position) &&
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
  std::memset(nodes_, 0, sizeof nodes_);
  std::memset(links_, 0, sizeof links_);
  std::memset(bucketHead_, 0, sizeof bucketHead_);
  cleared_ = true;
}

void MatchSearch::copyStateFrom(const MatchSearch& other) {
  cursor_ = other.cursor_;
  std::memcpy(window_, other.window_, sizeof window_);
  std::memcpy(nodes_, other.nodes_, sizeof nodes_);
  std::memcpy(links_, other.links_, sizeof links_);
#if TORVA_SEARCH_CHECKS
  restoreBuckets();
  if (std::memcmp(bucketHead_, other.bucketHead_, sizeof bucketHead_) != 0) {
    searchCheckFailed("the bucket heads made again from the chains differ");
  }
#endif
}

void MatchSearch::restoreBuckets() {
  // Every chain's first entry links back to its bucket; the entries are the leaves in the tree
  // and the branch nodes above them (a free node may keep old links).
  std::memset(bucketHead_, 0, sizeof bucketHead_);
  uint8_t inTree[WINDOW_SIZE] = {};
  for (unsigned leaf = WINDOW_SIZE; leaf < LEAF_END; ++leaf) {
    if (links_[leaf].parent == 0) continue;
    if (links_[leaf].previous >= BUCKET_BASE) {
      bucketHead_[links_[leaf].previous - BUCKET_BASE] = static_cast<uint16_t>(leaf);
    }
    for (unsigned x = links_[leaf].parent; x < ROOT_BASE && inTree[x] == 0; x = links_[x].parent) {
      inTree[x] = 1;
      if (links_[x].previous >= BUCKET_BASE) {
        bucketHead_[links_[x].previous - BUCKET_BASE] = static_cast<uint16_t>(x);
      }
    }
  }
}

#if TORVA_PARALLEL_SEARCH
namespace {

void setAndWake(std::atomic<bool>& flag) {
  flag.store(true, std::memory_order_release);
  flag.notify_all();
}

}  // namespace

// One parallel parse of the held input. The input is cut into one chunk per worker; worker i
// parses its chunk from a dictionary warmed up before it and keeps its path (PathRecord). Each
// chunk is then settled against the serial parse's state at its start (the end of the chunk
// before, as the replay has it) and replayed into the block output, while its worker still
// parses where it joined at once; once the workers are given up, the serial parse goes on
// alone. Worker 0 is this search on a thread of its own; the caller's thread replays.
struct MatchSearch::ParallelRun {
  // How a chunk's results were made final. Against `before`, the search as the serial parse has
  // it at the chunk's start: the worker's results stand when its dictionary there is the same
  // (Joined); else the chunk is parsed again by `before` in steps, with the worker's parse
  // repeated beside it from its dictionary there into no results, and once the two agree the
  // worker's results stand from that point on (Resumed), or at the chunk's end they never did
  // (Redone). `before` ends on the chunk's last position in the last two cases. Text whose
  // dictionaries are far apart at the chunk's start seldom comes to agree: it is not parsed
  // again (Hopeless). Pending: not settled yet, or given up on `stop`.
  enum class Settled : uint8_t { Pending, Joined, Resumed, Redone, Hopeless };

  ParallelRun(MatchSearch& owner, BlockWriter& blocks, uint32_t& handed, bool progress,
              unsigned workers, bool text);
  // Should the replay throw, the workers are stopped and joined before the unwinding goes on.
  ~ParallelRun();
  ParallelRun(const ParallelRun&) = delete;
  ParallelRun& operator=(const ParallelRun&) = delete;

  void run();

 private:
  // Worker i's search: this search itself for the first chunk.
  MatchSearch& worker(unsigned i) { return i == 0 ? owner_ : *owner_.workers_[i]; }
  // The source that a worker's search reads.
  HeldSource& heldSourceOf(const MatchSearch& search);
  // Node pairings for sameStateAs, one slot for each thread that may pair at once: the replay's
  // thread slot 0 (a settling there has no `stop`), a worker settling chunk i ahead slot i, and
  // the probe's arrival slot `workers_`.
  uint16_t* scratchOf(unsigned slot) { return owner_.scratch_.data() + 2 * NODE_COUNT * slot; }

  void probe();
  void arrive();
  void work(unsigned i);
  // `entry`: where the replay enters the chunk, 0 when not known yet.
  Settled settle(unsigned i, MatchSearch& before, const std::atomic<bool>* stop, size_t entry);
  void startThreads();
  // Replays the positions below `limit` as worker i records them; false when the replay's path
  // did not meet the worker's (the replay stands where it lost it).
  bool follow(unsigned i, size_t limit);
  void checkSecondStart();
  void joinAll();
  // Settles chunk i against the live search and replays it; false once the workers are given up
  // (the serial parse goes on from replayEnd_).
  bool takeChunk(unsigned i);
  void passTo(size_t p);
  // The replay's record from here on: `record`, entered at one of its entry points.
  void enter(const PathRecord& record, unsigned zone);
  // Where the replay enters what comes next: the first decision point not sent.
  size_t nextEntry() const { return done_ + 1 + (pending_ ? pendingLength_ : 0); }
  // The decision at q from the record: a literal (length 0) or a match. Wait: not recorded yet;
  // Lost: the record's path did not meet the replay's.
  enum class Fetch : uint8_t { Got, Wait, Lost };
  Fetch fetch(size_t q, unsigned& length, unsigned& distance);
  // Replays the positions below `limit`. A match that runs past it waits for the next call,
  // unless `final`: then the serial parse passes the rest of it (skip_).
  void replay(size_t limit, bool final);
  // The rest: the live search goes on serially from the last position replayed, taking its
  // bytes as the serial parse does.
  void finishSerially();

  MatchSearch& owner_;
  BlockWriter& blocks_;
  uint32_t& handed_;
  const bool progress_;
  const unsigned workers_;
  const bool text_;
  const size_t warmUp_;
  const size_t size_;
  const uint8_t* const input_;
  const size_t end_;  // the workers' results cover positions below it
  std::vector<size_t> bounds_;
  std::vector<HeldSource> sources_;

  // For binary input a probe parses up to the second chunk's start from twice as far back as its
  // worker. When the two disagree there, the dictionary still depends on what came before the
  // warm-up, the joins would fail, and the workers stop early so that the serial parse has the
  // machine to itself.
  std::atomic<bool> abandon_{false};
  std::atomic<unsigned> arrivals_{0};
  const size_t secondWarmFrom_;
  const bool probing_;
  HeldSource probeSource_;

  // Chunks of text that came to agree were seen with up to 3 such nodes at their start; those
  // that never did, with 4 to 22.
  const unsigned fewApart_;
  std::vector<char> complete_;
  std::vector<char> replicaUsed_;  // a chunk's start dictionary was parsed on
  std::vector<HeldSource> replicaSources_;
  // Where no probe may give the workers up, each worker settles its chunk as soon as the one
  // before has ended, taking that one's end as the serial parse's state: this holds whenever
  // the chunk before was Joined or Resumed, and the replay checks that it was. Only with a
  // processor for every worker and for every repeated parse beside it: on fewer, the settling
  // ahead would slow the one that the replay waits for.
  const bool settleAhead_;
  std::vector<Settled> settledAhead_;
  // When a worker's dictionary at its chunk's start is kept (started, warmedUp unless it was
  // stopped first) and when its parse has ended; firstChecked stands for the first chunk's end
  // once the second chunk's start was compared with it.
  std::vector<std::atomic<bool>> started_;
  std::vector<char> warmedUp_;
  std::vector<std::atomic<bool>> finished_;
  std::atomic<bool> firstChecked_{false};
  // How far each worker has recorded its chunk's results (runChunk).
  std::vector<std::atomic<size_t>> recorded_;

  // The probe's thread apart, then one slot per worker, and the workers that got no thread and
  // run here, on the replay's thread, before the replay.
  std::thread probeThread_;
  std::vector<std::thread> threads_;
  std::vector<unsigned> inline_;
  bool probeInline_ = false;

  // The replay: the decisions of the parse, from the results, with the bytes taken and the
  // progress dots as the serial parse has them at each point.
  MatchSearch* live_ = nullptr;  // the search whose state the serial parse has at the replay
  size_t replayEnd_ = 0;
  uint32_t base_ = 0;
  size_t done_ = 0;  // the last position passed
  size_t skip_ = 0;
  // The record read, at which entry point, whether still in its results before the meeting
  // point or at which byte of its decisions, and below which position it is recorded.
  const PathRecord* record_ = nullptr;
  unsigned zone_ = 0;
  bool inZone_ = true;
  size_t index_ = 0;
  unsigned literalRun_ = 0;  // literals of a run still to send
  size_t available_ = SIZE_MAX;
  Fetch stall_ = Fetch::Got;
  // A match that runs past the limit of the last replay, not sent yet.
  bool pending_ = false;
  unsigned pendingLength_ = 0;
  unsigned pendingDistance_ = 0;
  std::vector<size_t> resumeAt_;
  bool gaveUp_ = false;  // the output gave up as incompressible
};

MatchSearch::ParallelRun::ParallelRun(MatchSearch& owner, BlockWriter& blocks, uint32_t& handed,
                                      bool progress, unsigned workers, bool text)
    : owner_(owner),
      blocks_(blocks),
      handed_(handed),
      progress_(progress),
      workers_(workers),
      text_(text),
      warmUp_(text ? TEXT_WARM_UP : WARM_UP),
      size_(owner.held_),
      input_(owner.heldData_),
      end_(size_ - SERIAL_TAIL),
      bounds_(chunkBounds(end_, workers, warmUp_)),
      sources_(workers),
      secondWarmFrom_(bounds_[1] >= WARM_UP ? (bounds_[1] - WARM_UP) / WINDOW_SIZE * WINDOW_SIZE
                                            : 0),
      probing_(!text && owner.parallelProbe_ && secondWarmFrom_ >= WARM_UP),
      fewApart_(text ? std::min(owner.parallelFewApart_, NODE_COUNT) : NODE_COUNT),
      complete_(workers, 0),
      replicaUsed_(workers, 0),
      replicaSources_(workers),
      settleAhead_(!probing_ && 2 * workers - 1 <= owner.processors()),
      settledAhead_(workers, Settled::Pending),
      started_(workers),
      warmedUp_(workers, 0),
      finished_(workers),
      recorded_(workers),
      threads_(workers),
      resumeAt_(workers, 0) {
  // Room for all of them first: a failure once threads run would leave them unjoined.
  inline_.reserve(workers);
}

MatchSearch::ParallelRun::~ParallelRun() {
  abandon_ = true;
  for (std::atomic<bool>& flag : finished_) setAndWake(flag);
  setAndWake(firstChecked_);
  if (probeThread_.joinable()) probeThread_.join();
  for (std::thread& thread : threads_) {
    if (thread.joinable()) thread.join();
  }
}

HeldSource& MatchSearch::ParallelRun::heldSourceOf(const MatchSearch& search) {
  unsigned i = 0;
  while (i + 1 < workers_ && &sources_[i] != search.source_) ++i;
  return sources_[i];
}

void MatchSearch::ParallelRun::arrive() {
  if (arrivals_.fetch_add(1, std::memory_order_acq_rel) == 1) {
    uint16_t* scratch = scratchOf(workers_);
    if (!owner_.probe_->sameStateAs(*owner_.starts_[1], scratch, scratch + NODE_COUNT)) {
      abandon_ = true;
    }
  }
}

void MatchSearch::ParallelRun::probe() {
  const size_t from = secondWarmFrom_ - WARM_UP;
  MatchSearch& search = *owner_.probe_;
  probeSource_.reset(input_, size_, from, nullptr);
  search.clearOnce();
  search.begin(search.cursor_, probeSource_);
  if (search.runChunk(from, bounds_[1] - 1, nullptr, &abandon_)) arrive();
}

void MatchSearch::ParallelRun::work(unsigned i) {
  MatchSearch& search = worker(i);
  const size_t first = bounds_[i];
  const size_t warmFrom = first < warmUp_ ? 0 : (first - warmUp_) / WINDOW_SIZE * WINDOW_SIZE;
  sources_[i].reset(input_, size_, warmFrom, nullptr);
  search.clearOnce();
  search.begin(search.cursor_, sources_[i]);
  const std::atomic<bool>* stop = i == 0 ? nullptr : &abandon_;
  const bool warmed = i == 0 || search.runChunk(warmFrom, first - 1, nullptr, stop);
  if (warmed && i != 0) {
    owner_.starts_[i]->copyStateFrom(search);
    warmedUp_[i] = 1;
    if (i == 1 && probing_) arrive();
  }
  setAndWake(started_[i]);
  if (warmed) {
    complete_[i] = search.runChunk(i == 0 ? 0 : first - 1, bounds_[i + 1] - 1, &owner_.records_[i],
                                   stop, &recorded_[i]);
  }
  setAndWake(finished_[i]);
  if (!settleAhead_ || i == 0 || !complete_[i]) return;
  (i == 1 ? firstChecked_ : finished_[i - 1]).wait(false, std::memory_order_acquire);
  if (!abandon_ && complete_[i - 1]) settledAhead_[i] = settle(i, worker(i - 1), stop, 0);
}

MatchSearch::ParallelRun::Settled MatchSearch::ParallelRun::settle(unsigned i, MatchSearch& before,
                                                                   const std::atomic<bool>* stop,
                                                                   size_t entry) {
  uint16_t* const map = scratchOf(stop == nullptr ? 0 : i);
  const bool comparable = complete_[i] && !replicaUsed_[i];
  MatchSearch& replica = *owner_.starts_[i];
  const PathRecord& record = owner_.records_[i];
  if (comparable) {
    const unsigned apart = replica.differences(before, map, map + NODE_COUNT, fewApart_ + 1);
    // The same dictionary, but the paths did not meet: the replica goes on as `before` does and
    // the chunk is taken from a later entry point.
    if (apart == 0 && record.meeting(0) != PathRecord::NEVER) return Settled::Joined;
    if (apart > fewApart_) return Settled::Hopeless;
    replicaUsed_[i] = 1;
    replica.restoreBuckets();
    replicaSources_[i].reset(input_, size_, heldSourceOf(before).offset(), nullptr);
    replica.source_ = &replicaSources_[i];
  }
  const size_t last = bounds_[i + 1] - 1;
  PathRecord& redo = owner_.redoRecords_[i];
  // Its room was made with the workers' (prepareWorkers).
  if (!redo.start(bounds_[i] - 1, last, SIZE_MAX, last - bounds_[i] + 2, entry)) {
    codecFatal("Out of memory.");
  }
  for (size_t at = bounds_[i] - 1; at < last;) {
    const size_t next = comparable ? std::min(last, at + CATCH_UP_STEP) : last;
    bool replicaRan = true;
    Beside beside;
    if (next < last) {
      beside.start([&replica, &replicaRan, at, next, stop] {
        replicaRan = replica.runChunk(at, next, nullptr, stop);
      });
    }
    const bool ran = before.runChunk(at, next, &redo, stop);
    beside.finish();
    // Given up: either search may have stopped part way, and neither is used again.
    if (!ran || !replicaRan) return Settled::Pending;
    at = next;
    if (next < last && record.meeting(record.zoneOf(next + 1)) != PathRecord::NEVER &&
        replica.sameStateAs(before, map, map + NODE_COUNT)) {
      resumeAt_[i] = next;
      return Settled::Resumed;
    }
  }
  return Settled::Redone;
}

void MatchSearch::ParallelRun::startThreads() {
  if (probing_) {
    try {
      probeThread_ = std::thread([this] { probe(); });
    } catch (const std::system_error&) {
      probeInline_ = true;
    }
  }
  for (unsigned i = 0; i < workers_; ++i) {
    try {
      threads_[i] = std::thread([this, i] { work(i); });
    } catch (const std::system_error&) {
      inline_.push_back(i);  // no thread to be had: this one runs here
    }
  }
}

// Text whose second chunk starts far from the first one's end gives the workers up at once,
// before any of them settles its chunk.
void MatchSearch::ParallelRun::checkSecondStart() {
  if (!settleAhead_ || !threads_[1].joinable()) return;
  started_[1].wait(false, std::memory_order_acquire);
  uint16_t* const map = scratchOf(0);
  if (warmedUp_[1] &&
      owner_.starts_[1]->differences(worker(0), map, map + NODE_COUNT, fewApart_ + 1) > fewApart_) {
    abandon_ = true;
  }
}

void MatchSearch::ParallelRun::joinAll() {
  for (std::thread& thread : threads_) {
    if (thread.joinable()) thread.join();
  }
}

inline void MatchSearch::ParallelRun::passTo(size_t p) {
  // The bytes taken and the dots change only where the serial parse slides its window.
  if (p / WINDOW_SIZE != done_ / WINDOW_SIZE) {
    if (progress_) {
      for (size_t turn = done_ / WINDOW_SIZE + 1; turn <= p / WINDOW_SIZE; ++turn) {
        owner_.console_->printError(".");
      }
    }
    handed_ = base_ + static_cast<uint32_t>(
                          std::min<size_t>(size_, FIRST_READ + p / WINDOW_SIZE * WINDOW_SIZE));
  }
  done_ = p;
}

void MatchSearch::ParallelRun::enter(const PathRecord& record, unsigned zone) {
  record_ = &record;
  zone_ = zone;
  inZone_ = true;
  literalRun_ = 0;
}

inline MatchSearch::ParallelRun::Fetch MatchSearch::ParallelRun::fetch(size_t q, unsigned& length,
                                                                       unsigned& distance) {
  if (q >= available_) return Fetch::Wait;
  if (inZone_) [[unlikely]] {
    const size_t meet = record_->meeting(zone_);
    if (meet == q) {
      inZone_ = false;
      index_ = record_->meetingIndex(zone_);
    } else {
      // Before the meeting point, or with it not known yet: every position's result is kept.
      const size_t from = record_->zoneFrom(zone_);
#if TORVA_SEARCH_CHECKS
      if (q <= from || (meet != PathRecord::NOT_MET && meet != PathRecord::NEVER && q > meet)) {
        searchCheckFailed("the replay's path passed the meeting point of the worker's");
      }
#endif
      if (meet == PathRecord::NEVER && q - from >= record_->zoneLength(zone_)) return Fetch::Lost;
      const uint32_t previous = record_->zoneResult(zone_, q - 1);
      const unsigned before = resultLength(previous);
      if (resultLength(record_->zoneResult(zone_, q)) > before || before < SHORTEST_MATCH) {
        length = 0;
      } else {
        length = before;
        distance = resultDistance(previous);
      }
      return Fetch::Got;
    }
  }
  if (literalRun_ != 0) {
    --literalRun_;
    length = 0;
    return Fetch::Got;
  }
  const uint8_t* const at = record_->decisions() + index_;
  if (at[0] == 0) {
    length = 0;
    ++index_;
  } else if (at[0] == PathRecord::RUN) {
    literalRun_ = at[1] - 1u;
    length = 0;
    index_ += 2;
  } else {
    length = at[0] + 2u;
    distance = at[1] | (unsigned{at[2]} << 8);
    index_ += 3;
  }
  return Fetch::Got;
}

void MatchSearch::ParallelRun::replay(size_t limit, bool final) {
  stall_ = Fetch::Got;
  for (;;) {
    if (blocks_.bits().incompressible()) {
      gaveUp_ = true;
      return;
    }
    const size_t q = done_ + 1;
    if (q >= limit) return;
    unsigned length = pendingLength_;
    unsigned distance = pendingDistance_;
    if (!pending_) {
      stall_ = fetch(q, length, distance);
      if (stall_ != Fetch::Got) return;
    }
    if (length == 0) {
      passTo(q);
      blocks_.queueSymbol(input_[q - 1], 0);
      continue;
    }
    const size_t last = q + length - 1;
    if (last >= limit && !final) {
      pending_ = true;
      pendingLength_ = length;
      pendingDistance_ = distance;
      return;
    }
    pending_ = false;
    passTo(q);
    blocks_.queueSymbol(length + LENGTH_SYMBOL_OFFSET, distance);
    if (last >= limit) {
      passTo(limit - 1);
      skip_ = last - (limit - 1);
      return;
    }
    passTo(last);
  }
}

bool MatchSearch::ParallelRun::follow(unsigned i, size_t limit) {
  for (;;) {
    const size_t recorded = recorded_[i].load(std::memory_order_acquire);
    available_ = recorded;
    replay(limit, false);
    available_ = SIZE_MAX;
    if (stall_ == Fetch::Lost) return false;
    if (gaveUp_ || stall_ != Fetch::Wait) return true;
    recorded_[i].wait(recorded, std::memory_order_acquire);
  }
}

bool MatchSearch::ParallelRun::takeChunk(unsigned i) {
  ++owner_.report_.joins;
  PathRecord& record = owner_.records_[i];
  // Where the chunk before was taken and no worker settles chunks ahead, a chunk whose start
  // dictionary is the one the chunk before ended with is replayed while its worker still parses
  // it. Its worker is not stopped: only the probe does that, and it has been heard.
  if (!settleAhead_ && live_ == &worker(i - 1)) {
    started_[i].wait(false, std::memory_order_acquire);
    finished_[i - 1].wait(false, std::memory_order_acquire);
    uint16_t* const map = scratchOf(0);
    if (warmedUp_[i] && owner_.starts_[i]->sameStateAs(*live_, map, map + NODE_COUNT)) {
      enter(record, 0);
      const bool met = follow(i, i + 1 < workers_ ? bounds_[i + 1] : end_);
      if (gaveUp_) return false;
      if (threads_[i].joinable()) threads_[i].join();
      if (met) {
        live_ = &worker(i);
        return true;
      }
      // The paths did not meet: settled below from where the replay stands.
    }
  }
  if (threads_[i].joinable()) threads_[i].join();
  Settled settled = settledAhead_[i];
  if (settled == Settled::Pending || live_ != &worker(i - 1)) {
    settled = settle(i, *live_, nullptr, nextEntry());
  }
  // The workers are given up, and the serial parse goes on from `from`.
  auto giveUpFrom = [&](size_t from) {
    abandon_ = true;
    joinAll();
    replayEnd_ = from;
    return false;
  };
  if (settled == Settled::Hopeless) {
    owner_.report_.abandoned = true;
    return giveUpFrom(bounds_[i]);
  }
  if (settled == Settled::Redone) {
    ++owner_.report_.redone;
    enter(owner_.redoRecords_[i], 0);
    // Its dictionary would not settle, and so most likely neither would the next ones'.
    if (i + 1 < workers_) return giveUpFrom(bounds_[i + 1]);
  } else {
    if (settled == Settled::Resumed) {
      ++owner_.report_.resumed;
      // The parse again up to the point where the dictionaries agree, then the worker's record.
      enter(owner_.redoRecords_[i], 0);
      replay(resumeAt_[i] + 1, false);
      enter(record, record.zoneOf(resumeAt_[i] + 1));
    } else {
      enter(record, 0);
    }
    live_ = &worker(i);
  }
  if (!gaveUp_ && i + 1 < workers_) replay(bounds_[i + 1], false);
  return true;
}

void MatchSearch::ParallelRun::finishSerially() {
  HeldSource& liveSource = heldSourceOf(*live_);
  handed_ = base_ + static_cast<uint32_t>(liveSource.offset());
  liveSource.countInto(&handed_);
  live_->console_ = owner_.console_;
  Cursor cursor = live_->cursor_;
  live_->continueEncoding(cursor, blocks_, progress_, static_cast<unsigned>(skip_));
}

void MatchSearch::ParallelRun::run() {
  owner_.report_.text = text_;
  startThreads();
  if (!inline_.empty() && inline_.front() == 0) work(0);

  // Each chunk is replayed as soon as its results are final, while later workers still run. The
  // first chunk's worker is never stopped and its results stand in every case: they are replayed
  // as it records them.
  base_ = handed_;
  handed_ = base_ + static_cast<uint32_t>(std::min<size_t>(size_, FIRST_READ));
  enter(owner_.records_[0], 0);
  follow(0, bounds_[1]);
  finished_[0].wait(false, std::memory_order_acquire);
  checkSecondStart();
  setAndWake(firstChecked_);
  if (probeInline_) probe();
  for (unsigned i : inline_) {
    if (i != 0) work(i);
  }
  // Only the probe and the second worker decide whether the workers are given up.
  if (probeThread_.joinable()) probeThread_.join();
  started_[1].wait(false, std::memory_order_acquire);
  if (abandon_) joinAll();
  owner_.report_.abandoned = abandon_;

  // Each chunk is settled in turn and replayed. Once the workers were given up, or a chunk had to
  // be parsed again to its end, the serial parse goes on from there alone.
  live_ = &worker(0);
  replayEnd_ = abandon_ ? bounds_[1] : end_;
  for (unsigned i = 1; i < workers_ && !abandon_; ++i) {
    if (!takeChunk(i)) break;
  }
  if (!gaveUp_) replay(replayEnd_, true);
  if (!gaveUp_) finishSerially();
}
#endif

void MatchSearch::encodeInParallel(BlockWriter& blocks, uint32_t& handed, bool progress,
                                   unsigned workers, bool text) {
#if TORVA_PARALLEL_SEARCH
  ParallelRun run(*this, blocks, handed, progress, workers, text);
  run.run();
#else
  (void)blocks;
  (void)handed;
  (void)progress;
  (void)workers;
  (void)text;
#endif
}

}  // namespace torva::lzh
