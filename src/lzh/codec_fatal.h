// The codec's one fatal-error exit. A fatal codec error ends the whole run: the driver catches
// CodecFatal in runCommandLine, prints the message and a line end on standard output and returns
// status 1. Nothing else in the tool throws across module boundaries.
#pragma once

#include <stdexcept>
#include <string>

namespace torva::lzh {

class CodecFatal : public std::runtime_error {
 public:
  explicit CodecFatal(const std::string& message) : std::runtime_error(message) {}
};

// Messages used by the reading side.
inline constexpr const char* BAD_TABLE = "Bad table";
inline constexpr const char* HEADER_SUM_ERROR = "Header sum error";
inline constexpr const char* CANT_READ = "Can't read";
inline constexpr const char* UNABLE_TO_WRITE = "Unable to write";

[[noreturn]] void codecFatal(const std::string& message);

}  // namespace torva::lzh
