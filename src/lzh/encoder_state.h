// The writing side's state: window and dictionary, symbol buffer and codes, bit writer. All of it
// is fixed-size, obtained at the first member of the run and kept to the end; nothing is
// allocated per member or symbol.
#pragma once

#include "lzh/block_writer.h"
#include "lzh/match_search.h"

namespace torva::lzh {

struct EncoderState {
  MatchSearch search;
  BlockWriter blocks;
};

}  // namespace torva::lzh
