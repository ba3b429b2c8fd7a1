// Writes the demo BIOS image to IMAGE and, when INPUTS is given, the sample inputs of the README's
// tasks (a VGA ROM, a PCI option ROM and a 16-colour bitmap) into the directory INPUTS.
#include <cstdio>
#include <exception>
#include <filesystem>
#include <string>

#include "support/demo_image.h"

namespace {

bool writeFile(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::FILE* out = std::fopen(path.c_str(), "wb");
  if (out == nullptr) {
    std::perror(path.c_str());
    return false;
  }
  const bool written = std::fwrite(bytes.data(), 1, bytes.size(), out) == bytes.size();
  if (std::fclose(out) != 0 || !written) {
    std::perror(path.c_str());
    return false;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2 && argc != 3) {
    std::fprintf(stderr, "usage: %s IMAGE [INPUTS]\n", argv[0]);
    return 2;
  }
  try {
    if (!writeFile(argv[1], torva::testing::demoImage())) return 1;
    if (argc == 3) {
      const std::filesystem::path inputs(argv[2]);
      std::filesystem::create_directories(inputs);
      for (const auto& [name, bytes] : torva::testing::demoInputs()) {
        if (!writeFile((inputs / name).string(), bytes)) return 1;
      }
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s\n", e.what());
    return 1;
  }
  return 0;
}
