// Writes the benchmark material into a directory: <kind>.bin (1 MiB each), <kind>.rom, its
// member archive made by the tool's own writer, and image.bin, an empty BIOS image with room for
// any of them.
#include <cstdio>

#include "corpus.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_corpus DIRECTORY\n");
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
  return 0;
}
