#include "lzh/match_search.h"

#include <bit>
#include <cstring>

namespace torva::lzh {

// Node numbers: 0 ends a chain and marks a node outside the tree; 1-8191 branch nodes (kept on a
// free list); 8192-8447 roots (in the depth, child-count and position arrays); 8192-16383 leaves
// (in the parent and chain arrays: leaf p is the string at window offset p, or after a slide at
// p - 8192); 16384-49151 bucket heads. Stored positions lie in 8192-16383 (offset OR 8192).

void MatchSearch::initDictionary() {
  for (unsigned i = ROOT_BASE; i < NODE_COUNT; ++i) {
    nodeDepth_[i] = 1;
    nodePosition_[i] = 0;
  }
  std::memset(nodeParent_ + WINDOW_SIZE, 0, WINDOW_SIZE * sizeof nodeParent_[0]);
  freeNodeHead_ = 1;
  for (unsigned i = 1; i < WINDOW_SIZE - 1; ++i) chainNext_[i] = static_cast<uint16_t>(i + 1);
  chainNext_[WINDOW_SIZE - 1] = 0;
  std::memset(chainNext_ + BUCKET_BASE, 0, (CHAIN_SIZE - BUCKET_BASE) * sizeof chainNext_[0]);
}

unsigned MatchSearch::findChild(unsigned parent, unsigned byte) {
  nodeParent_[0] = static_cast<uint16_t>(parent);  // sentinel: the walk stops at the chain's end
  unsigned r = chainNext_[bucket(parent, byte)];
  while (nodeParent_[r] != parent) r = chainNext_[r];
  return r;
}

void MatchSearch::linkChild(unsigned parent, unsigned byte, unsigned child) {
  const unsigned head = bucket(parent, byte);
  const unsigned next = chainNext_[head];
  chainNext_[head] = static_cast<uint16_t>(child);
  chainNext_[child] = static_cast<uint16_t>(next);
  chainPrevious_[next] = static_cast<uint16_t>(child);
  chainPrevious_[child] = static_cast<uint16_t>(head);
  nodeParent_[child] = static_cast<uint16_t>(parent);
  nodeChildCount_[parent]++;
}

void MatchSearch::unlinkFromChain(unsigned entry) {
  const unsigned previous = chainPrevious_[entry];
  const unsigned next = chainNext_[entry];
  chainNext_[previous] = static_cast<uint16_t>(next);
  chainPrevious_[next] = static_cast<uint16_t>(previous);
}

void MatchSearch::takePlaceInChain(unsigned old, unsigned replacement) {
  const unsigned previous = chainPrevious_[old];
  const unsigned next = chainNext_[old];
  chainPrevious_[replacement] = static_cast<uint16_t>(previous);
  chainNext_[previous] = static_cast<uint16_t>(replacement);
  chainNext_[replacement] = static_cast<uint16_t>(next);
  chainPrevious_[next] = static_cast<uint16_t>(replacement);
}

// The current string leaves the edge to `node` after matchLength_ bytes: a new branch node takes
// the node's place and gets it and the current leaf as children.
void MatchSearch::splitEdge(unsigned node) {
  const unsigned branch = freeNodeHead_;
  freeNodeHead_ = chainNext_[branch];
  nodeChildCount_[branch] = 0;
  takePlaceInChain(node, branch);
  nodeParent_[branch] = nodeParent_[node];
  nodeDepth_[branch] = static_cast<uint8_t>(matchLength_);
  nodePosition_[branch] = static_cast<uint16_t>(currentPosition_);
  linkChild(branch, window_[matchPosition_ + matchLength_], node);
  linkChild(branch, window_[currentPosition_ + matchLength_], currentPosition_);
}

void MatchSearch::insertPosition() {
  const unsigned current = currentPosition_;
  unsigned parent;
  unsigned node;
  if (matchLength_ >= 4) {
    // The string continues the previous match: start from the leaf after the matched string,
    // following forwarding links of replaced leaves, and climb to the edge being matched.
    --matchLength_;
    node = (matchPosition_ + 1) | WINDOW_SIZE;
    while (nodeParent_[node] == 0) node = chainNext_[node];
    parent = nodeParent_[node];
    while (nodeDepth_[parent] >= matchLength_) {
      node = parent;
      parent = nodeParent_[parent];
    }
    unsigned t = parent;
    while (nodePosition_[t] & PENDING) {
      nodePosition_[t] = static_cast<uint16_t>(current);
      t = nodeParent_[t];
    }
    if (t < WINDOW_SIZE) nodePosition_[t] = static_cast<uint16_t>(current | PENDING);
  } else {
    parent = ROOT_BASE + window_[current];
    const unsigned byte = window_[current + 1];
    node = findChild(parent, byte);
    if (node == 0) {
      linkChild(parent, byte, current);
      matchLength_ = 1;
      return;
    }
    matchLength_ = 2;
  }

  const uint8_t* const here = window_ + current;
  for (;;) {
    unsigned limit;
    if (node >= WINDOW_SIZE) {
      limit = LONGEST_MATCH;
      matchPosition_ = node;
    } else {
      limit = nodeDepth_[node];
      matchPosition_ = nodePosition_[node] & ~PENDING;
    }
    if (matchPosition_ >= current) matchPosition_ -= WINDOW_SIZE;
    const uint8_t* const there = window_ + matchPosition_;
    unsigned length = matchLength_;
    // Eight bytes at a time while a whole word lies below the limit.
    while (length + 8 <= limit) {
      uint64_t a;
      uint64_t b;
      std::memcpy(&a, here + length, 8);
      std::memcpy(&b, there + length, 8);
      const uint64_t difference = a ^ b;
      if (difference != 0) {
        if constexpr (std::endian::native == std::endian::little) {
          length += static_cast<unsigned>(std::countr_zero(difference)) / 8;
        } else {
          length += static_cast<unsigned>(std::countl_zero(difference)) / 8;
        }
        matchLength_ = length;
        splitEdge(node);
        return;
      }
      length += 8;
    }
    for (; length < limit; ++length) {
      if (here[length] != there[length]) {
        matchLength_ = length;
        splitEdge(node);
        return;
      }
    }
    matchLength_ = length;
    if (matchLength_ >= LONGEST_MATCH) break;
    nodePosition_[node] = static_cast<uint16_t>(current);
    parent = node;
    const unsigned byte = here[matchLength_];
    node = findChild(parent, byte);
    if (node == 0) {
      linkChild(parent, byte, current);
      return;
    }
    ++matchLength_;
  }

  // The current string equals the leaf's over all 256 bytes: the new leaf replaces the old one,
  // which keeps a forwarding link to it.
  takePlaceInChain(node, current);
  nodeParent_[current] = static_cast<uint16_t>(parent);
  nodeParent_[node] = 0;
  chainNext_[node] = static_cast<uint16_t>(current);
}

// Removes the leaf numbered currentPosition_, whose string is 8192 bytes back; a branch node left
// with one child is removed too, its position passed up to the nodes above.
void MatchSearch::removeOldestString() {
  const unsigned leaf = currentPosition_;
  if (nodeParent_[leaf] == 0) return;
  unlinkFromChain(leaf);
  const unsigned branch = nodeParent_[leaf];
  nodeParent_[leaf] = 0;
  if (branch >= ROOT_BASE) return;
  if (--nodeChildCount_[branch] > 1) return;

  const unsigned position = windowOffset(nodePosition_[branch] & ~PENDING);
  unsigned newest = position;
  unsigned q = nodeParent_[branch];
  while (nodePosition_[q] & PENDING) {
    const unsigned u = windowOffset(nodePosition_[q] & ~PENDING);
    if (u > newest) newest = u;
    nodePosition_[q] = static_cast<uint16_t>(newest | WINDOW_SIZE);
    q = nodeParent_[q];
  }
  if (q < ROOT_BASE) {
    const unsigned u = windowOffset(nodePosition_[q]);
    if (u > newest) newest = u;
    nodePosition_[q] = static_cast<uint16_t>(newest | WINDOW_SIZE | PENDING);
  }

  const unsigned child = findChild(branch, window_[position + nodeDepth_[branch]]);
  unlinkFromChain(child);
  takePlaceInChain(branch, child);
  nodeParent_[child] = nodeParent_[branch];
  nodeParent_[branch] = 0;
  chainNext_[branch] = static_cast<uint16_t>(freeNodeHead_);
  freeNodeHead_ = branch;
}

void MatchSearch::advancePosition(bool progress) {
  --bytesRemaining_;
  if (++currentPosition_ == 2 * WINDOW_SIZE) {
    // Slide: history and lookahead move down, the next 8192 bytes come in behind them. Leaf
    // numbers and stored positions stay valid.
    std::memmove(window_, window_ + WINDOW_SIZE, WINDOW_SIZE + LONGEST_MATCH);
    bytesRemaining_ +=
        static_cast<long>(source_->read(window_ + WINDOW_SIZE + LONGEST_MATCH, WINDOW_SIZE));
    currentPosition_ = WINDOW_SIZE;
    if (progress) console_->printError(".");
  }
  removeOldestString();
  insertPosition();
}

void MatchSearch::encodeSource(ByteSource& source, BlockWriter& blocks, platform::Console& console,
                               bool progress) {
  source_ = &source;
  console_ = &console;
  initDictionary();
  // A cleared window makes the output depend on the input alone: comparisons near the end of the
  // data read bytes past it.
  std::memset(window_, 0, sizeof window_);
  bytesRemaining_ =
      static_cast<long>(source.read(window_ + WINDOW_SIZE, WINDOW_SIZE + LONGEST_MATCH));
  matchLength_ = 0;
  matchPosition_ = 0;
  currentPosition_ = WINDOW_SIZE;
  insertPosition();
  cutMatchLength();

  BitWriter& bits = blocks.bits();
  while (bytesRemaining_ > 0 && !bits.incompressible()) {
    const unsigned previousLength = matchLength_;
    const unsigned previousPosition = matchPosition_;
    advancePosition(progress);
    cutMatchLength();
    if (matchLength_ > previousLength || previousLength < SHORTEST_MATCH) {
      blocks.queueSymbol(window_[currentPosition_ - 1], 0);
    } else {
      blocks.queueSymbol(previousLength + LENGTH_SYMBOL_OFFSET,
                         (currentPosition_ - previousPosition - 2) & DISTANCE_MASK);
      for (unsigned k = previousLength - 1; k > 0; --k) advancePosition(progress);
      cutMatchLength();
    }
  }
  blocks.finish();
}

}  // namespace torva::lzh
