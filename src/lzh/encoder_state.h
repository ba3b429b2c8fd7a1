// The writing side's state; filled in by the member writer.
#pragma once

namespace torva::lzh {

struct EncoderState {};

}  // namespace torva::lzh
