/*
 * Resets the writer for a member and passes collected bytes on; only the addresses of sink and
 * count are kept, so both must outlive the encoding.
 */
#include "lzh/bit_writer.h"

namespace torva::lzh {

void BitWriter::start(ByteSink& sink, const uint32_t& originalSize) {
  sink_ = &sink;
  originalSize_ = &originalSize;
  pending_ = 0;
  pendingBits_ = 0;
  packedSize_ = 0;
  incompressible_ = false;
  used_ = 0;
}

void BitWriter::drain() {
  if (used_ != 0 && sink_ != nullptr) sink_->write(buffer_, used_);
  used_ = 0;
}

}  // namespace torva::lzh
