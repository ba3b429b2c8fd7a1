/*
 * Maps each error value to its fixed message text.
 */
#include "lzh/codec_error.h"

namespace torva::lzh {

std::string codecErrorMessage(CodecError error) {
  switch (error) {
    case CodecError::None:
      return "";
    // This text and those for HeaderSum, BadTable and OutputFailed repeat constants in
    // codec_fatal.h, so change both together.
    case CodecError::Truncated:
      return "Can't read";
    case CodecError::HeaderSum:
      return "Header sum error";
    case CodecError::BadHeader:
      return "Bad header";
    case CodecError::UnknownMethod:
      return "Unknown method";
    case CodecError::BadTable:
      return "Bad table";
    case CodecError::PastData:
      return "Damaged member: its data ends before its original size";
    case CodecError::OutputFailed:
      return "Unable to write";
    case CodecError::NameTooLong:
      return "Name too long (at most 230 characters)";
    case CodecError::TooLarge:
      return "File too large (4 GiB or more)";
    case CodecError::OutOfMemory:
      return "Out of memory.";
  }
  // Reached only by a value outside the enumerators; without a default label, compilers can warn
  // about a missing case.
  return "Codec error";
}

}  // namespace torva::lzh
