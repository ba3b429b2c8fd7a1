// Decoding of one member from its bytes (header and packed data) in memory. No file and no
// console: the data goes to a caller-given sink in pieces of up to 8192 bytes, so a member that
// claims a huge original size never makes a buffer of that size, and the caller may stop after
// a head of the data. The bytes given are never read outside their bounds.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <span>
#include <vector>

#include "lzh/codec_error.h"
#include "lzh/member_header.h"

namespace torva::lzh {

struct CodecContext;

// Where decoded data goes. A false result ends the decode with OutputFailed.
class DataSink {
 public:
  virtual ~DataSink() = default;
  virtual bool write(std::span<const uint8_t> bytes) = 0;
  // Before the first piece: at most this many bytes will be handed over (what the header claims,
  // capped by what the packed data can give). A sink that keeps the data makes room for it once
  // instead of growing.
  virtual void expect(uint64_t size) { (void)size; }
};

// The room a keeping sink makes at once, at most: a bound that a hostile header can push up
// must not become memory; past it the sink grows as the data comes.
inline constexpr uint64_t MAX_EXPECTED_ROOM = uint64_t{64} << 20;

// Keeps the first `limit` bytes of the decoded data and lets the rest go by.
class HeadSink final : public DataSink {
 public:
  HeadSink(std::vector<uint8_t>& head, size_t limit) : head_(head), limit_(limit) {}
  bool write(std::span<const uint8_t> bytes) override {
    const size_t take = std::min(bytes.size(), limit_ - std::min(limit_, head_.size()));
    head_.insert(head_.end(), bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(take));
    return true;
  }

 private:
  std::vector<uint8_t>& head_;
  size_t limit_;
};

// A sink that appends to a vector (which grows as data is produced).
class VectorSink final : public DataSink {
 public:
  explicit VectorSink(std::vector<uint8_t>& out) : out_(out) {}
  bool write(std::span<const uint8_t> bytes) override {
    out_.insert(out_.end(), bytes.begin(), bytes.end());
    return true;
  }
  void expect(uint64_t size) override {
    out_.reserve(out_.size() + static_cast<size_t>(std::min(size, MAX_EXPECTED_ROOM)));
  }

 private:
  std::vector<uint8_t>& out_;
};

struct DecodeOptions {
  // Stop after this many bytes of data (the listing and identity checks read only a head).
  uint64_t limit = std::numeric_limits<uint64_t>::max();
  // End with PastData as soon as decoding needs bits (or stored bytes) beyond the packed data
  // the member holds. Off, bits past the packed size read as 0x00 and bytes the packed size
  // claims beyond the given bytes as 0xFF, and decoding goes on to the original size.
  bool stopPastData = true;
};

struct DecodeResult {
  CodecError error = CodecError::None;
  HeaderFault headerFault = HeaderFault::None;
  std::optional<MemberHeader> header;  // present whenever its fields could be read
  bool noMember = false;               // the first byte is the archive's end byte 0
  uint8_t methodDigit = 0;             // the method's fourth character (for messages)
  uint64_t produced = 0;               // bytes handed to the sink
  bool complete = false;               // every byte of the original size was produced
  uint16_t computedCrc = 0;            // CRC-16 of the bytes produced
  bool pastData = false;               // decoding went past the packed data

  bool ok() const { return error == CodecError::None; }
  uint16_t headerCrc() const { return header ? header->dataCrc : 0; }
  // The data is whole and its CRC is the header's.
  bool crcMatches() const { return complete && header && computedCrc == header->dataCrc; }
};

// Decodes the member at the start of `member` ("-lh5-", "-lh4-" or "-lh0-"). The header must
// have a right sum; a header with extension headers is decoded with its data taken from the end
// of the base header, as it always was (headerFault tells). The data that was produced before
// an error has been handed to the sink.
DecodeResult decodeMember(CodecContext& codec, std::span<const uint8_t> member, DataSink& out,
                          const DecodeOptions& options = {});

// The same into a vector (appended to).
DecodeResult decodeMember(CodecContext& codec, std::span<const uint8_t> member,
                          std::vector<uint8_t>& out, const DecodeOptions& options = {});

}  // namespace torva::lzh
