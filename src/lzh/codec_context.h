// The codec's state for the whole run: the streams, the CRC, the size counters, the reading
// side's header, bit reader, decode tables and decoder (all in fixed storage), and the writing
// side's state, obtained at the first member written and kept to the end.
#pragma once

#include <cstdint>
#include <memory>

#include "lzh/bit_reader.h"
#include "lzh/component_header.h"
#include "lzh/crc16.h"
#include "lzh/decode_table.h"
#include "lzh/decoder.h"
#include "platform/file.h"

namespace torva::lzh {

struct EncoderState;

struct CodecContext {
  CodecContext();
  ~CodecContext();
  CodecContext(const CodecContext&) = delete;
  CodecContext& operator=(const CodecContext&) = delete;

  platform::File archive;  // the archive being read by extraction
  platform::File source;   // the file being compressed
  platform::File output;   // the extracted data, or the archive being written

  Crc16 crc;  // table and running value
  // Reading: compressed bytes still to be taken from the archive. Writing: compressed bytes
  // written.
  uint32_t packedSize = 0;
  // Reading: decoded bytes still to be produced. Writing: source bytes read.
  uint32_t originalSize = 0;

  ComponentHeader header;  // the reading side's header
  BitReader bits;
  DecodeTables tables;
  DecoderState decoder;

  std::unique_ptr<EncoderState> encoder;
};

}  // namespace torva::lzh
