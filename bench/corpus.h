// The fixed benchmark corpus: deterministic content made by this code alone. Code, text and the
// BIOS mix are what the side-by-side scripts compare against the peers; zeros and random bytes
// are the two extremes that the in-process benchmarks add.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace torva::bench {

enum class CorpusKind { Code, Text, BiosMix, Zeros, Random };

inline constexpr size_t CORPUS_SIZE = 1 << 20;
inline constexpr size_t BENCH_IMAGE_SIZE = 2 << 20;

const std::vector<CorpusKind>& corpusKinds();     // all five
const std::vector<CorpusKind>& comparedKinds();   // code, text, BIOS mix
std::string corpusName(CorpusKind kind);  // "code", "text", "mix", "zeros", "random"
std::vector<uint8_t> makeCorpus(CorpusKind kind, size_t size = CORPUS_SIZE);

// Writes the corpus file `<dir>/<name>.bin` and its member archive `<dir>/<name>.rom`
// (compressed by the tool's own writer); returns false when a file cannot be written.
bool writeCorpusFiles(CorpusKind kind, const std::string& dir);

// Writes `path`: an empty BIOS image of `size` bytes (system BIOS, boot-block record, checksum)
// whose component area has room for a member of any corpus file.
bool writeBenchImage(const std::string& path, size_t size = BENCH_IMAGE_SIZE);

}  // namespace torva::bench
