// The fixed benchmark corpus: deterministic content made by this code alone. Code, text and the
// BIOS mix are what the side-by-side scripts compare against the peers; zeros and random bytes
// are the two extremes that the in-process benchmarks add. The tests check the parallel parse on
// the same bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace torva::bench {

enum class CorpusKind { Code, Text, BiosMix, Zeros, Random };

inline constexpr size_t CORPUS_SIZE = 1 << 20;

const std::vector<CorpusKind>& corpusKinds();    // all five
const std::vector<CorpusKind>& comparedKinds();  // code, text, BIOS mix
std::string corpusName(CorpusKind kind);         // "code", "text", "mix", "zeros", "random"
std::vector<uint8_t> makeCorpus(CorpusKind kind, size_t size = CORPUS_SIZE);

}  // namespace torva::bench
