// The run's fatal exit for codec errors. The codec itself never throws: it returns CodecError
// values, and the file edges (image/member_files.h) turn those that end the run into CodecFatal,
// which the driver catches in runCommandLine: it prints the message and a line end on standard
// output and returns status 1. Nothing else in the tool throws across module boundaries.
#pragma once

#include <stdexcept>
#include <string>

namespace torva::lzh {

class CodecFatal : public std::runtime_error {
 public:
  explicit CodecFatal(const std::string& message) : std::runtime_error(message) {}
};

// Messages of the reading side (the texts of codecErrorMessage).
inline constexpr const char* BAD_TABLE = "Bad table";
inline constexpr const char* HEADER_SUM_ERROR = "Header sum error";
inline constexpr const char* CANT_READ = "Can't read";
inline constexpr const char* UNABLE_TO_WRITE = "Unable to write";

[[noreturn]] void codecFatal(const std::string& message);

}  // namespace torva::lzh
