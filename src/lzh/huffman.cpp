#include "lzh/huffman.h"

namespace torva::lzh {
namespace {

// Moves the node at index i down until neither child is less frequent. Of two children with equal
// frequency the one at the even index is taken, and a node stays above a child of equal frequency.
void siftDown(HuffmanWorkspace& work, const uint16_t* frequency, int i) {
  uint16_t* heap = work.heap;
  const int size = work.heapSize;
  const uint16_t k = heap[i];
  const uint16_t kFrequency = frequency[k];
  for (int j = 2 * i; j <= size; j = 2 * i) {
    if (j < size && frequency[heap[j]] > frequency[heap[j + 1]]) ++j;
    if (kFrequency <= frequency[heap[j]]) break;
    heap[i] = heap[j];
    i = j;
  }
  heap[i] = k;
}

// Counts the leaves per depth, leaves deeper than 16 counted at 16. Internal nodes are numbered in
// the order of their creation, so every child has a lower number than its parent and one pass from
// the root downwards reaches each node after its parent.
void countLeafDepths(HuffmanWorkspace& work, int n, unsigned root) {
  for (uint16_t& count : work.lengthCount) count = 0;
  work.nodeDepth[root] = 0;
  for (int k = static_cast<int>(root); k >= n; --k) {
    const uint16_t childDepth = static_cast<uint16_t>(work.nodeDepth[k] + 1);
    for (uint16_t child : {work.leftChild[k], work.rightChild[k]}) {
      if (child >= n) {
        work.nodeDepth[child] = childDepth;
      } else {
        work.lengthCount[childDepth < HUFFMAN_MAX_LENGTH ? childDepth : HUFFMAN_MAX_LENGTH]++;
      }
    }
  }
}

// Brings the length counts within 16 bits and hands the lengths out along the leaf order (the
// first symbols to leave the heap get the longest codes).
void limitCodeLengths(HuffmanWorkspace& work, CodecSink& console, int n, unsigned root,
                      const uint16_t* leafOrder, uint8_t* lengths) {
  countLeafDepths(work, n, root);
  uint16_t* count = work.lengthCount;
  uint16_t sum = 0;
  for (int i = 1; i <= HUFFMAN_MAX_LENGTH; ++i) {
    sum = static_cast<uint16_t>(sum + (count[i] << (HUFFMAN_MAX_LENGTH - i)));
  }
  while (sum != 0) {
    console.printError("17");
    count[HUFFMAN_MAX_LENGTH]--;
    for (int i = HUFFMAN_MAX_LENGTH - 1; i >= 1; --i) {
      if (count[i] != 0) {
        count[i]--;
        count[i + 1] += 2;
        break;
      }
    }
    --sum;
  }
  int next = 0;
  for (int length = HUFFMAN_MAX_LENGTH; length >= 1; --length) {
    for (int k = count[length]; k > 0; --k)
      lengths[leafOrder[next++]] = static_cast<uint8_t>(length);
  }
}

void assignCanonicalCodes(const HuffmanWorkspace& work, int n, const uint8_t* lengths,
                          uint16_t* codes) {
  uint16_t start[HUFFMAN_MAX_LENGTH + 2];
  start[1] = 0;
  for (int i = 1; i <= HUFFMAN_MAX_LENGTH; ++i) {
    start[i + 1] = static_cast<uint16_t>((start[i] + work.lengthCount[i]) * 2);
  }
  for (int symbol = 0; symbol < n; ++symbol) {
    const uint8_t length = lengths[symbol];
    if (length != 0) codes[symbol] = start[length]++;
  }
}

}  // namespace

unsigned buildHuffmanCode(HuffmanWorkspace& work, CodecSink& console, int n,
                          uint16_t* frequency, uint8_t* lengths, uint16_t* codes) {
  uint16_t* heap = work.heap;
  heap[1] = 0;
  work.heapSize = 0;
  for (int i = 0; i < n; ++i) {
    lengths[i] = 0;
    if (frequency[i] != 0) heap[++work.heapSize] = static_cast<uint16_t>(i);
  }
  if (work.heapSize < 2) {
    codes[heap[1]] = 0;
    return heap[1];
  }
  for (int i = work.heapSize / 2; i >= 1; --i) siftDown(work, frequency, i);

  // The leaf order is kept in the code array until the codes overwrite it.
  uint16_t* leafOrder = codes;
  int leafCount = 0;
  unsigned next = static_cast<unsigned>(n);
  unsigned k = next;
  do {
    const uint16_t i = heap[1];
    if (i < n) leafOrder[leafCount++] = i;
    heap[1] = heap[work.heapSize--];
    siftDown(work, frequency, 1);
    const uint16_t j = heap[1];
    if (j < n) leafOrder[leafCount++] = j;
    k = next++;
    frequency[k] = static_cast<uint16_t>(frequency[i] + frequency[j]);
    heap[1] = static_cast<uint16_t>(k);
    siftDown(work, frequency, 1);
    work.leftChild[k] = i;
    work.rightChild[k] = j;
  } while (work.heapSize > 1);

  limitCodeLengths(work, console, n, k, leafOrder, lengths);
  assignCanonicalCodes(work, n, lengths, codes);
  return k;
}

}  // namespace torva::lzh
