// The match search's input from bytes in memory, handed over in the sizes the search asks for.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "lzh/match_search.h"

namespace torva::lzh::test {

class MemorySource final : public ByteSource {
 public:
  explicit MemorySource(const std::vector<uint8_t>& bytes) : bytes_(bytes) {}
  size_t read(uint8_t* buffer, size_t n) override {
    const size_t count = std::min(n, bytes_.size() - offset_);
    if (count != 0) std::memcpy(buffer, bytes_.data() + offset_, count);
    offset_ += count;
    return count;
  }

 private:
  const std::vector<uint8_t>& bytes_;
  size_t offset_ = 0;
};

}  // namespace torva::lzh::test
