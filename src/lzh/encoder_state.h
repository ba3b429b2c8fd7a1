// The writing side's state: window and dictionary, symbol buffer and codes, bit writer, the
// writer's own header, the source's read buffer and the copy buffer of stored members. All of it is
// fixed-size, obtained at the first member of the run and kept to the end; nothing is allocated per
// member or symbol.
#pragma once

#include <cstdint>

#include "lzh/block_writer.h"
#include "lzh/component_header.h"
#include "lzh/match_search.h"

namespace torva::lzh {

inline constexpr size_t STORE_CHUNK_SIZE = 8192;
// The source is read in chunks of this size and handed to the encoder as it asks.
inline constexpr size_t READ_CHUNK_SIZE = 65536;

struct EncoderState {
  MatchSearch search;
  BlockWriter blocks;
  ComponentHeader header;  // the writing side's header
  uint16_t loadSegment = 0;
  uint16_t loadOffset = 0;
  uint8_t storeBuffer[STORE_CHUNK_SIZE];
  uint8_t readBuffer[READ_CHUNK_SIZE];
};

}  // namespace torva::lzh
