// The codec's caller-owned state, obtained once per run and reused for every member: the CRC
// table, the size counters, the reading side's bit reader, decode tables and decoder window (all
// in fixed storage), and the writing side's window and dictionary, obtained at the first member
// encoded and kept to the end. The codec touches no file and no console; its input is a byte
// span and its output goes to caller-given sinks.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "lzh/bit_reader.h"
#include "lzh/codec_error.h"
#include "lzh/crc16.h"
#include "lzh/decode_table.h"
#include "lzh/decoder.h"

namespace torva::lzh {

struct EncoderState;

struct CodecContext {
  CodecContext();
  ~CodecContext();
  CodecContext(const CodecContext&) = delete;
  CodecContext& operator=(const CodecContext&) = delete;

  Crc16 crc;  // table (built by the constructor) and running value
  // Reading: packed bytes still to be fed to the bit reader. Writing: compressed bytes written.
  uint32_t packedSize = 0;
  // Reading: decoded bytes still to be produced. Writing: source bytes taken.
  uint32_t originalSize = 0;

  // Reading: the member's packed data as far as the caller's bytes hold it. Bytes the packed
  // size claims beyond it read as 0xFF, bytes past the packed size as 0x00.
  const uint8_t* packedData = nullptr;
  size_t packedAvailable = 0;
  // The first error met while decoding; the decoder goes on safely and its caller stops.
  CodecError error = CodecError::None;

  BitReader bits;
  DecodeTables tables;
  DecoderState decoder;

  std::unique_ptr<EncoderState> encoder;
  // The processors that the encoder may spread its search over; 0: as many as the machine has.
  unsigned processors = 0;
};

// Records the first error of a decode.
inline void codecFail(CodecContext& codec, CodecError error) {
  if (codec.error == CodecError::None) codec.error = error;
}

}  // namespace torva::lzh
