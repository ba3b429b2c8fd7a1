/*
 * Builds the CRC table once per context, and destroys the encoder where its type is complete, as
 * unique_ptr requires.
 */
#include "lzh/codec_context.h"

#include "lzh/encoder_state.h"

namespace torva::lzh {

CodecContext::CodecContext() { buildCrcTable(crc); }
CodecContext::~CodecContext() = default;

}  // namespace torva::lzh
