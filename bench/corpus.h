// The benchmark corpus as files (its bytes are made in tests/support/bench_corpus.h), and the
// empty image the side-by-side scripts add to.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "support/bench_corpus.h"

namespace torva::bench {

inline constexpr size_t BENCH_IMAGE_SIZE = 2 << 20;

// Writes the corpus file `<dir>/<name>.bin` and its member archive `<dir>/<name>.rom`
// (compressed by the tool's own writer); returns false when a file cannot be written.
bool writeCorpusFiles(CorpusKind kind, const std::string& dir);

// Writes `path`: an empty BIOS image of `size` bytes (system BIOS, boot-block record, checksum)
// whose component area has room for a member of any corpus file.
bool writeBenchImage(const std::string& path, size_t size = BENCH_IMAGE_SIZE);

}  // namespace torva::bench
