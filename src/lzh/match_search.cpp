#include "lzh/match_search.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#if TORVA_SEARCH_CHECKS
#include <cstdio>
#include <cstdlib>
#endif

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

#if TORVA_SEARCH_CHECKS
[[noreturn]] void MatchSearch::searchCheckFailed(const char* what) {
  std::fprintf(stderr, "match search: %s\n", what);
  std::abort();
}

bool MatchSearch::storedUnder(unsigned stored, unsigned node, unsigned removed) const {
  unsigned x = stored & ~PENDING;
  // A replaced leaf forwards to the one that took its place; a chain of them never passes the
  // removed leaf, which is older than every string in the tree.
  for (unsigned steps = 0; links_[x].parent == 0; ++steps) {
    if (x == removed || steps == WINDOW_SIZE) return false;
    x = links_[x].next;
  }
  if (x == node) return true;
  for (x = links_[x].parent; x != 0 && x < ROOT_BASE; x = links_[x].parent) {
    if (x == node) return true;
  }
  return false;
}
#endif

void MatchSearch::initDictionary() {
  for (unsigned i = ROOT_BASE; i < NODE_COUNT; ++i) {
    nodes_[i].depth = 1;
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
  nodes_[parent].childCount++;
  nodes_[parent].childXor ^= static_cast<uint16_t>(child);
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
  nodes_[branch].childCount = 0;
  nodes_[branch].childXor = 0;
  takePlaceInChain(node, branch);
  links_[branch].parent = links_[node].parent;
  nodes_[links_[node].parent].childXor ^= static_cast<uint16_t>(node ^ branch);
  links_[branch].position = static_cast<uint16_t>(cursor.current);
  nodes_[branch].depth = static_cast<uint8_t>(cursor.matchLength);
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
  // A root keeps its position of 0; a select instead of a branch that the data decides.
  const uint16_t kept = links_[node].position;
  links_[node].position = node < WINDOW_SIZE ? static_cast<uint16_t>(current | PENDING) : kept;
}

// The current string equals the leaf's over all 256 bytes: the new leaf replaces the old one,
// which keeps a forwarding link to it.
[[gnu::always_inline]] inline void MatchSearch::replaceLeaf(Cursor& cursor, unsigned parent,
                                                            unsigned leaf) {
  const unsigned current = cursor.current;
  cursor.matchLength = LONGEST_MATCH;
  takePlaceInChain(leaf, current);
  links_[current].parent = static_cast<uint16_t>(parent);
  nodes_[parent].childXor ^= static_cast<uint16_t>(leaf ^ current);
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
    if (length == LONGEST_MATCH - 1 && nodes_[parent].depth < length) {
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
    while (nodes_[parent].depth >= length) {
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
    // Leaf or branch node, and stored position before or after the current one, follow the
    // data: selects, not branches.
    const bool leaf = node >= WINDOW_SIZE;
    const unsigned depth = nodes_[leaf ? 0 : node].depth;
    const unsigned stored = links_[node].position & ~PENDING;
    const unsigned limit = leaf ? LONGEST_MATCH : depth;
    unsigned position = leaf ? node : stored;
    position -= WINDOW_SIZE & (0u - unsigned{position >= current});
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
//
// The removed node's stored position chooses the child that takes its place, by the byte after
// the node's depth. That relies on a property of the search: when a node is removed, its stored
// position lies under its surviving child. A node's position is only ever the string being
// inserted through it or one passed up from below it, each newer than the oldest string, so it
// is never the leaf just removed, and the byte picks the one child left. The parallel parse's
// join check relies on it too: two dictionaries that differ only in the positions of depth-2
// nodes choose the same child on every removal, so those positions need not be compared.
[[gnu::always_inline]] inline void MatchSearch::removeOldestString(Cursor& cursor) {
  const unsigned leaf = cursor.current;
  const unsigned branch = links_[leaf].parent;
  if (branch == 0) return;
  unlinkFromChain(leaf);
  links_[leaf].parent = 0;
  nodes_[branch].childXor ^= static_cast<uint16_t>(leaf);
  if (branch >= ROOT_BASE) return;
  if (--nodes_[branch].childCount > 1) return;

  const unsigned position = windowOffset(cursor, links_[branch].position & ~PENDING);
  unsigned newest = position;
  unsigned q = links_[branch].parent;
  while (links_[q].position & PENDING) {
    const unsigned u = windowOffset(cursor, links_[q].position & ~PENDING);
    if (u > newest) newest = u;
    links_[q].position = static_cast<uint16_t>(newest | WINDOW_SIZE);
    q = links_[q].parent;
  }
  {
    // As above with selects: a root keeps its position.
    const uint16_t kept = links_[q].position;
    const unsigned u = windowOffset(cursor, kept);
    newest = std::max(newest, u);
    links_[q].position =
        q < ROOT_BASE ? static_cast<uint16_t>(newest | WINDOW_SIZE | PENDING) : kept;
  }

  // The one child left is the XOR of the node's children.
  const unsigned child = nodes_[branch].childXor;
#if TORVA_SEARCH_CHECKS
  if (child != findChild(branch, window_[position + nodes_[branch].depth])) {
    searchCheckFailed("the child left is not the one that the stored position names");
  }
  if (!storedUnder(links_[branch].position, child, leaf)) {
    searchCheckFailed("a removed node's stored position does not lie under its surviving child");
  }
#endif
  unlinkFromChain(child);
  takePlaceInChain(branch, child);
  links_[child].parent = links_[branch].parent;
  nodes_[links_[branch].parent].childXor ^= static_cast<uint16_t>(branch ^ child);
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
  if (nodes_[parent].depth >= LONGEST_MATCH - 1) return 0;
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
  nodes_[parent].childXor ^= static_cast<uint16_t>(first ^ leaf);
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

// How often a worker looks whether the parallel parse was given up.
constexpr size_t STOP_CHECK_INTERVAL = 4096;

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

void MatchSearch::encodeSource(ByteSource& source, BlockWriter& blocks, CodecSink& console,
                               bool progress) {
  console_ = &console;
  report_ = {};
  const unsigned most = mostWorkers();
  if (most > 1) {
    encodeTakingAhead(source, blocks, progress, most);  // finishes the output itself
    return;
  }
  encodeSerially(source, blocks, progress);
  blocks.finish();
}

void MatchSearch::encodeSerially(ByteSource& source, BlockWriter& blocks, bool progress) {
  BlockSymbols symbols{blocks};
  parse(source, symbols, progress);
}

void MatchSearch::continueEncoding(Cursor& cursor, BlockWriter& blocks, bool progress,
                                   unsigned skip) {
  BlockSymbols symbols{blocks};
  continueParse(cursor, symbols, progress, skip);
}

// Only a few positions matter: the decision points of the recorded path and the positions
// before them, and those of an open zone; the others are passed with one comparison.
[[gnu::always_inline]] inline void MatchSearch::PathRecord::record(Pen& pen, size_t p,
                                                                   unsigned length,
                                                                   unsigned distance) {
  if (p < pen.nextEvent) return;
  if (p < pen.expected) return;  // done already (a parse again goes on from its last position)
  pen.expected = p + 1;
  if (p == pen.nextZoneAt) {
    pen.nextZoneAt = openZone(p);
    pen.zoneOpen = true;
  }
  const uint32_t result = packResult(length, distance);
  if (p == pen.nextDecision || pen.zoneOpen) {
    const unsigned before = resultLength(pen.previous);
    // The parse's rule at a decision point p: a literal, unless the match found at p - 1 is at
    // least as long as the one at p and long enough to send.
    const bool literal = length > before || before < SHORTEST_MATCH;
    const size_t target = literal ? p + 1 : p + before;
    if (p == pen.nextDecision) {
      uint8_t* const at = pen.decisions + pen.used;
      if (literal) {
        if (pen.run != SIZE_MAX && pen.decisions[pen.run] < 255) {
          ++pen.decisions[pen.run];
        } else if (pen.single != SIZE_MAX) {
          pen.decisions[pen.single] = RUN;
          at[0] = 2;
          pen.run = pen.used++;
          pen.single = SIZE_MAX;
        } else {
          at[0] = 0;
          pen.single = pen.used++;
          pen.run = SIZE_MAX;
        }
      } else {
        pen.endRun();
        const unsigned d = resultDistance(pen.previous);
        at[0] = static_cast<uint8_t>(before - 2);
        at[1] = static_cast<uint8_t>(d);
        at[2] = static_cast<uint8_t>(d >> 8);
        pen.used += 3;
      }
      pen.nextDecision = target;
    }
    if (pen.zoneOpen) {
      pen.zoneOpen = zoneStep(p, result, target, pen.used);
      if (!pen.zoneOpen) pen.endRun();  // a meeting point starts at the next decision
    }
  }
  pen.previous = result;
  pen.nextEvent = pen.zoneOpen ? p + 1 : std::min(pen.nextDecision - 1, pen.nextZoneAt);
}

bool MatchSearch::runChunk(size_t from, size_t last, PathRecord* paths,
                           const std::atomic<bool>* stop, std::atomic<size_t>* recorded) {
  Cursor cursor = cursor_;
  size_t nextCheck = from + STOP_CHECK_INTERVAL;
  PathRecord::Pen pen = paths != nullptr ? paths->pen() : PathRecord::Pen{};
  auto record = [&](size_t p) {
    if (paths != nullptr) {
      paths->record(pen, p, cursor.matchLength,
                    (cursor.current - cursor.matchPosition - 1) & DISTANCE_MASK);
    }
  };
  size_t p = from;
  record(p);
  while (p < last) {
    if (p >= nextCheck) {
      if (stop != nullptr && stop->load(std::memory_order_relaxed)) {
        if (paths != nullptr) paths->putPen(pen);
        return false;
      }
      if (recorded != nullptr) {
        // The results up to p are written: the replay may read them.
        pen.endRun();
        recorded->store(p + 1, std::memory_order_release);
        recorded->notify_one();
      }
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
  if (paths != nullptr) paths->putPen(pen);
  if (recorded != nullptr) {
    recorded->store(last + 1, std::memory_order_release);
    recorded->notify_one();
  }
  return true;
}

}  // namespace torva::lzh
