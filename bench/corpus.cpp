#include "corpus.h"

#include <array>
#include <string_view>

#include "lzh/codec_context.h"
#include "image/member_files.h"
#include "platform/console.h"
#include "platform/file.h"

namespace torva::bench {

namespace {

// A small linear congruential generator: the same bytes on every machine.
struct Generator {
  uint64_t state;
  uint32_t next() {
    state = state * 6364136223846793005ull + 1442695040888963407ull;
    return static_cast<uint32_t>(state >> 33);
  }
  uint32_t below(uint32_t n) { return next() % n; }
};

constexpr std::array<std::string_view, 48> WORDS = {
    "the",     "image",  "option", "ROM",      "boot",   "block",  "checksum", "segment",
    "offset",  "vector", "table",  "memory",   "device", "PCI",    "bus",      "slot",
    "read",    "write",  "flash",  "sector",   "erase",  "page",   "header",   "length",
    "and",     "of",     "to",     "a",        "is",     "in",     "for",      "with",
    "setup",   "video",  "BIOS",   "keyboard", "timer",  "shadow", "cache",    "chipset",
    "refresh", "DRAM",   "clock",  "voltage",  "fan",    "power",  "sleep",    "resume"};

std::vector<uint8_t> makeText(size_t size, Generator& g) {
  std::vector<uint8_t> out;
  out.reserve(size + 32);
  size_t lineStart = 0;
  bool sentenceStart = true;
  while (out.size() < size) {
    std::string_view word = WORDS[g.below(WORDS.size())];
    for (size_t i = 0; i < word.size(); ++i) {
      char c = word[i];
      if (sentenceStart && i == 0 && c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
      out.push_back(static_cast<uint8_t>(c));
    }
    sentenceStart = g.below(12) == 0;
    if (sentenceStart) out.push_back('.');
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
        if (out.size() > 6100) {
          size_t length = 8 + g.below(40);
          size_t start = out.size() - length - g.below(6000);
          for (size_t i = 0; i < length; ++i) out.push_back(out[start + i]);
        }
        break;
    }
  }
  out.resize(size);
  return out;
}

}  // namespace

const std::vector<CorpusKind>& corpusKinds() {
  static const std::vector<CorpusKind> kinds = {CorpusKind::Text, CorpusKind::Code,
                                                CorpusKind::Zeros, CorpusKind::Random};
  return kinds;
}

std::string corpusName(CorpusKind kind) {
  switch (kind) {
    case CorpusKind::Text:
      return "text";
    case CorpusKind::Code:
      return "code";
    case CorpusKind::Zeros:
      return "zeros";
    case CorpusKind::Random:
      return "random";
  }
  return "unknown";
}

std::vector<uint8_t> makeCorpus(CorpusKind kind, size_t size) {
  Generator g{0x7E57C0DEull + static_cast<uint64_t>(kind)};
  switch (kind) {
    case CorpusKind::Text:
      return makeText(size, g);
    case CorpusKind::Code:
      return makeCode(size, g);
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

bool writeCorpusFiles(CorpusKind kind, const std::string& dir) {
  const std::string name = corpusName(kind);
  const std::string data = dir + "/" + name + ".bin";
  std::vector<uint8_t> bytes = makeCorpus(kind);
  {
    auto file = platform::File::open(data, platform::OpenMode::Create);
    if (!file || file->write(bytes.data(), bytes.size()) != bytes.size() || !file->close()) {
      return false;
    }
  }
  platform::StringStream out;
  platform::StringStream err;
  platform::Console console(out, err, false);
  lzh::CodecContext codec;
  std::string fileName = data;
  const std::string storedName = name + ".bin";
  return image::writeMemberArchive(codec, console, fileName, false, &storedName, "5000:0",
                                 dir + "/" + name + ".rom");
}

}  // namespace torva::bench
