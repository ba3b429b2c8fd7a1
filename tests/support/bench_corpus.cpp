/*
 * Generates byte sequences of a requested size that resemble text, machine code or a firmware
 * image, plus plain zeros and random bytes. makeCorpus seeds a Generator from the kind and passes
 * it by reference to one maker, and makeBiosMix passes it on to makeCode and appendTable. Every
 * draw advances that shared state, so adding, removing or reordering a draw changes all the data
 * after it, and measurements taken on the old data no longer compare. The makers append whole
 * pieces until the size is reached and then cut to the exact length.
 */
#include "support/bench_corpus.h"

#include <array>
#include <string_view>

namespace torva::bench {

namespace {

// A small linear congruential generator: the same bytes on every machine.
struct Generator {
  uint64_t state;
  // The multiplication wraps modulo 2^64 by design. Only the top 31 bits are returned, because the
  // low bits of such a generator repeat after short periods.
  uint32_t next() {
    state = state * 6364136223846793005ull + 1442695040888963407ull;
    return static_cast<uint32_t>(state >> 33);
  }
  // Gives 0 to n - 1 and uses up one draw. n must not be 0, as the remainder would be undefined.
  uint32_t below(uint32_t n) { return next() % n; }
};

// Words are picked by index, so changing their order or number changes every generated text.
constexpr std::array<std::string_view, 48> WORDS = {
    "the",     "image",  "option", "ROM",      "boot",   "block",  "checksum", "segment",
    "offset",  "vector", "table",  "memory",   "device", "PCI",    "bus",      "slot",
    "read",    "write",  "flash",  "sector",   "erase",  "page",   "header",   "length",
    "and",     "of",     "to",     "a",        "is",     "in",     "for",      "with",
    "setup",   "video",  "BIOS",   "keyboard", "timer",  "shadow", "cache",    "chipset",
    "refresh", "DRAM",   "clock",  "voltage",  "fan",    "power",  "sleep",    "resume"};

std::vector<uint8_t> makeText(size_t size, Generator& g) {
  std::vector<uint8_t> out;
  // The spare room covers the overshoot of the last round: a word of at most 8 letters, a full
  // stop and a line end make 11 bytes.
  out.reserve(size + 32);
  size_t lineStart = 0;
  bool sentenceStart = true;
  while (out.size() < size) {
    std::string_view word = WORDS[g.below(WORDS.size())];
    for (size_t i = 0; i < word.size(); ++i) {
      char c = word[i];
      // Subtracting 32 turns a small ASCII letter into its capital: r, 114, becomes R, 82. Words
      // that start with a capital are left alone.
      if (sentenceStart && i == 0 && c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
      out.push_back(static_cast<uint8_t>(c));
    }
    sentenceStart = g.below(12) == 0;
    if (sentenceStart) out.push_back('.');
    // The limit is drawn again after each word, from 64 to 73, so line lengths vary. The line end
    // takes the place of the space, and words are never split.
    if (out.size() - lineStart > 64 + g.below(10)) {
      out.push_back('\r');
      out.push_back('\n');
      lineStart = out.size();
    } else {
      out.push_back(' ');
    }
  }
  out.resize(size);
  return out;
}

// 16-bit real-mode style machine code: a small vocabulary of instruction forms with varying
// immediates and displacements, in routines that repeat with variations.
std::vector<uint8_t> makeCode(size_t size, Generator& g) {
  std::vector<uint8_t> out;
  out.reserve(size + 16);
  while (out.size() < size) {
    // Cases 0 to 9 get one value each and default gets 10 and 11, so one round in six tries to
    // repeat earlier code.
    switch (g.below(12)) {
      case 0:  // mov reg, imm16
        out.push_back(static_cast<uint8_t>(0xB8 + g.below(8)));
        out.push_back(static_cast<uint8_t>(g.next()));
        out.push_back(static_cast<uint8_t>(g.below(4)));
        break;
      case 1:  // mov reg, [bp+disp8]
        out.insert(out.end(), {0x8B, static_cast<uint8_t>(0x46 + 8 * g.below(8)),
                               static_cast<uint8_t>(g.below(32) * 2)});
        break;
      case 2:  // call rel16
        out.push_back(0xE8);
        out.push_back(static_cast<uint8_t>(g.next()));
        out.push_back(static_cast<uint8_t>(0xF0 + g.below(16)));
        break;
      case 3:  // out dx, al / in al, dx
        out.push_back(g.below(2) ? 0xEE : 0xEC);
        break;
      case 4:  // push/pop
        out.push_back(static_cast<uint8_t>(0x50 + g.below(16)));
        break;
      case 5:  // conditional jump
        out.push_back(static_cast<uint8_t>(0x70 + g.below(16)));
        // The subtraction wraps in unsigned arithmetic and the cast keeps the low byte, which
        // gives jumps from -32 to 31: a draw of 5 becomes 0xE5, or -27.
        out.push_back(static_cast<uint8_t>(g.below(64) - 32));
        break;
      case 6:  // cmp al, imm8
        out.insert(out.end(), {0x3C, static_cast<uint8_t>(g.next())});
        break;
      case 7:  // ret, and sometimes padding
        out.push_back(0xC3);
        if (g.below(4) == 0) out.insert(out.end(), g.below(8), 0x90);
        break;
      case 8:  // mov dx, port
        out.insert(out.end(), {0xBA, static_cast<uint8_t>(0xC0 + g.below(32)), 0x0C});
        break;
      case 9:  // int 10h / 15h / 1Ah
        out.insert(out.end(),
                   {0xCD, static_cast<uint8_t>(std::array{0x10, 0x15, 0x1A}[g.below(3)])});
        break;
      default:  // an earlier sequence again, as compilers and linkers produce
        // The copy starts at most 47 + 5999 = 6046 bytes back, so above 6100 bytes start can't
        // fall below zero. Shorter output gets nothing in this round.
        if (out.size() > 6100) {
          size_t length = 8 + g.below(40);
          size_t start = out.size() - length - g.below(6000);
          // Indexing stays valid when push_back reallocates the vector, where an iterator would
          // not.
          for (size_t i = 0; i < length; ++i) out.push_back(out[start + i]);
        }
        break;
    }
  }
  out.resize(size);
  return out;
}

// A table as firmware holds them: records of one layout with counting fields, small values, flag
// words and zero fill, or a block of null-terminated message strings.
void appendTable(std::vector<uint8_t>& out, size_t size, Generator& g) {
  // Fixed before anything is appended. Both branches may run past it by part of an entry, and the
  // final resize cuts back to it, so the last string or record can be incomplete.
  const size_t end = out.size() + size;
  if (g.below(3) == 0) {
    static constexpr std::array<std::string_view, 12> MESSAGES = {
        "Press DEL to enter SETUP",
        "Memory Test :",
        "Keyboard error or no keyboard present",
        "CMOS checksum error - Defaults loaded",
        "Primary Master",
        "Secondary Slave",
        "Auto",
        "Disabled",
        "Enabled",
        "Floppy disk(s) fail",
        "Verifying DMI Pool Data",
        "Boot from CD :"};
    while (out.size() < end) {
      const std::string_view text = MESSAGES[g.below(MESSAGES.size())];
      out.insert(out.end(), text.begin(), text.end());
      out.push_back(0);
    }
  } else {
    // An even size from 4 to 30, so the three fixed bytes set below always fit.
    const unsigned recordSize = 4 + 2 * g.below(14);
    uint32_t counter = g.below(0x100);
    const uint32_t step = 1 + g.below(0x40);
    const uint8_t flags = static_cast<uint8_t>(g.next());
    while (out.size() < end) {
      counter += step;
      std::vector<uint8_t> record(recordSize, 0);
      // Only the low 16 bits are stored, low byte first: a counter of 0xFE with step 5 becomes
      // 0x103 and is written as 03 01.
      record[0] = static_cast<uint8_t>(counter);
      record[1] = static_cast<uint8_t>(counter >> 8);
      record[2] = flags;
      for (unsigned i = 3; i < recordSize; ++i) {
        // Of the eight values, four give a zero, two a number below 16 and two any byte, so about
        // half of these fields are zero.
        const uint32_t r = g.below(8);
        record[i] =
            r < 4 ? 0
                  : (r < 6 ? static_cast<uint8_t>(g.below(16)) : static_cast<uint8_t>(g.next()));
      }
      out.insert(out.end(), record.begin(), record.end());
    }
  }
  out.resize(end);
}

// What a system BIOS or an option ROM holds: stretches of code, tables and strings, and padding
// of 0xFF or 0x00 between them.
std::vector<uint8_t> makeBiosMix(size_t size, Generator& g) {
  std::vector<uint8_t> out;
  out.reserve(size + 65536);
  while (out.size() < size) {
    switch (g.below(4)) {
      case 0:
      case 1: {
        // makeCode starts from an empty vector, so its repeats copy only from the same stretch,
        // and only once that stretch is longer than 6100 bytes.
        const std::vector<uint8_t> code = makeCode(2048 + g.below(20000), g);
        out.insert(out.end(), code.begin(), code.end());
        break;
      }
      case 2:
        appendTable(out, 512 + g.below(6000), g);
        break;
      default:
        // Half of the paddings are at most 1279 bytes long, while the others can reach 12255. Two
        // in three are 0xFF.
        out.insert(out.end(), 256 + g.below(g.below(2) == 0 ? 1024 : 12000),
                   g.below(3) == 0 ? 0x00 : 0xFF);
        break;
    }
  }
  out.resize(size);
  return out;
}

}  // namespace

const std::vector<CorpusKind>& corpusKinds() {
  static const std::vector<CorpusKind> kinds = {CorpusKind::Code, CorpusKind::Text,
                                                CorpusKind::BiosMix, CorpusKind::Zeros,
                                                CorpusKind::Random};
  return kinds;
}

// Leaves out Zeros and Random. The list is built on the first call, and the reference stays valid
// until the program exits.
const std::vector<CorpusKind>& comparedKinds() {
  static const std::vector<CorpusKind> kinds = {CorpusKind::Code, CorpusKind::Text,
                                                CorpusKind::BiosMix};
  return kinds;
}

std::string corpusName(CorpusKind kind) {
  switch (kind) {
    case CorpusKind::Text:
      return "text";
    case CorpusKind::Code:
      return "code";
    case CorpusKind::BiosMix:
      return "mix";
    case CorpusKind::Zeros:
      return "zeros";
    case CorpusKind::Random:
      return "random";
  }
  // Reached only by a value outside the enumerators. Without a default label, compilers can warn
  // when a new kind has no name here.
  return "unknown";
}

std::vector<uint8_t> makeCorpus(CorpusKind kind, size_t size) {
  // The seed depends on the enumerator's number, so reordering CorpusKind changes the data. The
  // size isn't part of it: a shorter corpus equals the start of a longer one of the same kind.
  Generator g{0x7E57C0DEull + static_cast<uint64_t>(kind) * 0x1000193ull};
  switch (kind) {
    case CorpusKind::Text:
      return makeText(size, g);
    case CorpusKind::Code:
      return makeCode(size, g);
    case CorpusKind::BiosMix:
      return makeBiosMix(size, g);
    case CorpusKind::Zeros:
      return std::vector<uint8_t>(size, 0);
    case CorpusKind::Random: {
      std::vector<uint8_t> out(size);
      for (auto& b : out) b = static_cast<uint8_t>(g.next() >> 7);
      return out;
    }
  }
  return {};
}

}  // namespace torva::bench
