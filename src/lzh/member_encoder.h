// Encoding of data as one member in memory: the header (serialized once, with the final sizes
// and CRC) followed by the data compressed with "-lh5-", or stored with "-lh0-" when it does not
// shrink. The load address goes into the header's time and date fields. No file and no console:
// the progress texts go to the caller's sink.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "lzh/codec_error.h"
#include "lzh/codec_sink.h"
#include "lzh/member_header.h"

namespace torva::lzh {

struct CodecContext;

struct MemberFields {
  std::string name;  // the stored name, unchanged
  uint16_t loadSegment = 0;
  uint16_t loadOffset = 0;
};

struct EncodeResult {
  CodecError error = CodecError::None;
  MemberHeader header;         // as serialized at the start of `bytes`
  std::vector<uint8_t> bytes;  // the member: header, then packed data (no end byte)
  bool ok() const { return error == CodecError::None; }
};

// Encodes `data`. With `progress`, prints "Adding <name> " and the ratio " <r>.<r>%" with a line
// end on the sink's standard output and a '.' on its standard error per 8192 bytes. Errors:
// NameTooLong (more than 230 bytes), TooLarge (4 GiB or more), OutOfMemory (the encoder's
// buffers, obtained once into the context, could not be had).
EncodeResult encodeMember(CodecContext& codec, std::span<const uint8_t> data,
                          const MemberFields& fields, CodecSink& sink, bool progress);

struct LoadAddress {
  uint16_t segment = 0;
  uint16_t offset = 0;
};

// "segment:offset" in hexadecimal; a text without a colon is all offset, the value before the
// last colon is the segment, only the last four digits of a part count, and characters that are
// no hexadecimal digit count as 0.
LoadAddress parseLoadAddress(std::string_view text);

// 0-9, A-F and a-f give 0 to 15; any other character gives 0.
unsigned hexDigitValue(char c);

// The packed size in tenths of a percent of the original size, rounded half up (0 for an empty
// original); 4567 of 10000 gives 457.
uint16_t compressionPerMille(uint32_t packedSize, uint32_t originalSize);

}  // namespace torva::lzh
