// Bit output of the "-lh5-" encoder: bits most significant first, counted in `packedSize`.
//
// A byte is written only while fewer bytes have been written than input bytes read; a byte due
// beyond that raises `incompressible` and is dropped, and the member is then stored instead.
// Bytes are collected in a fixed buffer and handed to the sink in chunks.
#pragma once

#include <cstddef>
#include <cstdint>

namespace torva::lzh {

// Where the writer's bytes go: the temporary archive in the tool, memory in tests.
class ByteSink {
 public:
  virtual ~ByteSink() = default;
  virtual void write(const uint8_t* bytes, size_t count) = 0;
};

class BitWriter {
 public:
  // Starts a member: empty partial byte, nothing written, `incompressible` clear. `originalSize`
  // is the count of input bytes read, which grows while the member is encoded.
  void start(ByteSink& sink, const uint32_t& originalSize);

  // Appends the low n bits of x (n from 0 to 16; the bits above them are 0).
  void writeBits(unsigned n, unsigned x) {
    pending_ = (pending_ << n) | x;
    pendingBits_ += n;
    // At most two whole bytes are due. Away from the limit and the buffer's end both are stored
    // without a branch on their count, the second one only kept when it is due.
    if (packedSize_ + 2 <= *originalSize_ && used_ + 2 <= sizeof buffer_) [[likely]] {
      const uint64_t aligned = uint64_t{pending_} << (40 - pendingBits_);
      buffer_[used_] = static_cast<uint8_t>(aligned >> 32);
      buffer_[used_ + 1] = static_cast<uint8_t>(aligned >> 24);
      const unsigned bytes = pendingBits_ >> 3;
      used_ += bytes;
      packedSize_ += bytes;
      pendingBits_ &= 7;
      pending_ &= (1u << pendingBits_) - 1;
      if (used_ == sizeof buffer_) drain();
      return;
    }
    while (pendingBits_ >= 8) {
      pendingBits_ -= 8;
      emit(static_cast<uint8_t>(pending_ >> pendingBits_));
    }
    pending_ &= (1u << pendingBits_) - 1;
  }

  // Completes the last partial byte with zero bits (nothing when it is empty).
  void padToByte() { writeBits(7, 0); }

  // Hands the buffered bytes to the sink.
  void drain();

  // The count of input bytes that the output may not outgrow. An encoder that takes its input
  // ahead of the parse points the writer at its own count of the bytes parsed so far, and back.
  const uint32_t& limit() const { return *originalSize_; }
  void limitTo(const uint32_t& originalSize) { originalSize_ = &originalSize; }

  uint32_t packedSize() const { return packedSize_; }
  bool incompressible() const { return incompressible_; }

 private:
  void emit(uint8_t byte) {
    if (packedSize_ < *originalSize_) {
      buffer_[used_++] = byte;
      ++packedSize_;
      if (used_ == sizeof buffer_) drain();
    } else {
      incompressible_ = true;
    }
  }

  uint32_t pending_ = 0;  // bits not yet emitted, fewer than 8 between calls
  unsigned pendingBits_ = 0;
  uint32_t packedSize_ = 0;
  bool incompressible_ = false;
  const uint32_t* originalSize_ = nullptr;
  ByteSink* sink_ = nullptr;
  size_t used_ = 0;
  uint8_t buffer_[8192];
};

}  // namespace torva::lzh
