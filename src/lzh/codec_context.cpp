#include "lzh/codec_context.h"

#include "lzh/encoder_state.h"

namespace torva::lzh {

CodecContext::CodecContext() = default;
CodecContext::~CodecContext() = default;

}  // namespace torva::lzh
