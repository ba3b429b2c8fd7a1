// The fixed benchmark corpus: four kinds of content, deterministic, made by this code alone.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace torva::bench {

enum class CorpusKind { Text, Code, Zeros, Random };

inline constexpr size_t CORPUS_SIZE = 1 << 20;

const std::vector<CorpusKind>& corpusKinds();
std::string corpusName(CorpusKind kind);  // "text", "code", "zeros", "random"
std::vector<uint8_t> makeCorpus(CorpusKind kind, size_t size = CORPUS_SIZE);

// Writes the corpus file `<dir>/<name>.bin` and its member archive `<dir>/<name>.rom`
// (compressed by the tool's own writer); returns false when a file cannot be written.
bool writeCorpusFiles(CorpusKind kind, const std::string& dir);

}  // namespace torva::bench
