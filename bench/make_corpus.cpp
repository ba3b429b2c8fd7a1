// Writes the benchmark corpus into a directory: <kind>.bin (1 MB each) and <kind>.rom, its
// member archive made by the tool's own writer.
#include <cstdio>

#include "corpus.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_corpus DIRECTORY\n");
    return 2;
  }
  for (auto kind : torva::bench::corpusKinds()) {
    if (!torva::bench::writeCorpusFiles(kind, argv[1])) {
      std::fprintf(stderr, "make_corpus: cannot write %s in %s\n",
                   torva::bench::corpusName(kind).c_str(), argv[1]);
      return 1;
    }
  }
  return 0;
}
