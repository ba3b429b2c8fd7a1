// Writes the benchmark material into a directory: <kind>.bin (1 MiB each), <kind>.rom, its
// member archive made by the tool's own writer, and image.bin, an empty BIOS image with room for
// any of them; with sizes given (in KiB), also image-<size>k.bin, an empty image of each size.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "corpus.h"

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: make_corpus DIRECTORY [IMAGE_KIB]...\n");
    return 2;
  }
  const std::string dir = argv[1];
  for (auto kind : torva::bench::corpusKinds()) {
    if (!torva::bench::writeCorpusFiles(kind, dir)) {
      std::fprintf(stderr, "make_corpus: cannot write %s in %s\n",
                   torva::bench::corpusName(kind).c_str(), argv[1]);
      return 1;
    }
  }
  if (!torva::bench::writeBenchImage(dir + "/image.bin")) {
    std::fprintf(stderr, "make_corpus: cannot write image.bin in %s\n", argv[1]);
    return 1;
  }
  for (int i = 2; i < argc; ++i) {
    const long kib = std::atol(argv[i]);
    const std::string name = "image-" + std::to_string(kib) + "k.bin";
    if (kib <= 0 ||
        !torva::bench::writeBenchImage(dir + "/" + name, static_cast<size_t>(kib) * 1024)) {
      std::fprintf(stderr, "make_corpus: cannot write %s in %s\n", name.c_str(), argv[1]);
      return 1;
    }
  }
  return 0;
}
