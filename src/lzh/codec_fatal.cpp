/*
 * Throws the message as a CodecFatal, so control never returns to the caller.
 */
#include "lzh/codec_fatal.h"

namespace torva::lzh {

void codecFatal(const std::string& message) { throw CodecFatal(message); }

}  // namespace torva::lzh
