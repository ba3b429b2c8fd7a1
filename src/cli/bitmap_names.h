// A file named *.bmp is a bitmap: what an extract writes under a name, and the names
// --extract-all gives to decoded data.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace torva::cli {

// True when `path` ends in ".bmp", in any letter case.
bool namesBitmap(std::string_view path);

// The bytes an extract writes into `path`: for a name that promises a bitmap, logo data
// converted into a 16-colour bitmap, or data that already is a bitmap ("BM"); for any other
// name the data as it is. Otherwise why not, naming the file.
std::variant<std::vector<uint8_t>, std::string> extractedBytes(const std::string& path,
                                                               std::span<const uint8_t> data);

// `name` for decoded `data` that is no bitmap: a ".bmp" ending becomes ".bin".
std::string rawDataName(const std::string& name, std::span<const uint8_t> data);

}  // namespace torva::cli
