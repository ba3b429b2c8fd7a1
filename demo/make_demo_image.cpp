// Writes the demo BIOS image to the path given as the only argument.
#include <cstdio>
#include <exception>

#include "support/demo_image.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s OUTPUT\n", argv[0]);
    return 2;
  }
  try {
    const std::vector<uint8_t> image = torva::testing::demoImage();
    std::FILE* out = std::fopen(argv[1], "wb");
    if (out == nullptr) {
      std::perror(argv[1]);
      return 1;
    }
    const bool written = std::fwrite(image.data(), 1, image.size(), out) == image.size();
    if (std::fclose(out) != 0 || !written) {
      std::perror(argv[1]);
      return 1;
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s\n", e.what());
    return 1;
  }
  return 0;
}
