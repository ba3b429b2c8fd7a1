// The codec's errors as values. Nothing inside the codec throws: decoding and encoding return one
// of these, and the edges decide what to print and whether the run ends.
#pragma once

#include <string>

namespace torva::lzh {

enum class CodecError {
  None,
  Truncated,      // the bytes end inside the header, or inside stored data
  HeaderSum,      // the header sum does not match
  BadHeader,      // not a level-1 member header (another level, fields that do not fit)
  UnknownMethod,  // a method the decoder does not know; nothing is decoded
  BadTable,       // the bit stream holds a code that is no prefix code
  PastData,       // decoding needed bits past the member's packed data (when asked to stop)
  OutputFailed,   // the caller's output sink refused the data
  NameTooLong,    // a stored name too long for the one-byte header length
  TooLarge,       // data of 4 GiB or more: the sizes are 32-bit
  OutOfMemory,    // the encoder's buffers could not be obtained
};

// The message the tool prints for an error: "Bad table", "Header sum error", "Can't read", ...
std::string codecErrorMessage(CodecError error);

}  // namespace torva::lzh
