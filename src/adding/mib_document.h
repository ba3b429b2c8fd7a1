// Plain text turned into the MIB document ("-MIB-") that the /mib option stores.
//
// The text is laid out in lines of at most 78 characters (a longer line continues in further
// segments), each line and segment a zero-terminated string at an even offset, indexed by a line
// table of 16-bit words after the text. Offsets of 0x10000 and more keep their low 16 bits with
// bit 0 set (every segment starts at an even offset, so bit 0 is free); no string is laid across
// offset 0xFFFF, which holds 0. The document stays below 0x20000 bytes.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace torva::adding {

inline constexpr uint32_t MIB_TEXT_START = 22;
inline constexpr uint32_t MIB_DOCUMENT_LIMIT = 0x20000;

// Builds a document from text fed one byte at a time.
class MibLayout {
 public:
  MibLayout();
  // Takes the next source byte; false once the document is complete (a 0xFF byte, or the size
  // limit reached), after which no more bytes are wanted.
  bool add(uint8_t byte);
  // Ends the text and returns the whole document.
  std::vector<uint8_t> finish();

 private:
  void store(uint8_t byte);
  void storeCharacter(uint8_t byte);
  void endSegment();
  void breakAtBoundary();
  uint32_t offset() const { return static_cast<uint32_t>(text_.size()); }

  std::vector<uint8_t> text_;
  std::vector<uint32_t> table_;
  int column_ = 0;
  int lastStored_ = -1;  // the last character handled, -1 before the first
  bool full_ = false;    // the size limit stopped the text mid-segment
  bool done_ = false;
};

// The document for `text`, as buildMibDocument would write it.
std::vector<uint8_t> layOutMibDocument(std::string_view text);

enum class MibDocument { Built, SourceUnreadable, TargetUnwritable };

// Builds the document for the file `source` into `target` (created or emptied).
MibDocument buildMibDocument(const std::string& source, const std::string& target,
                             std::vector<uint8_t>* built = nullptr);

}  // namespace torva::adding
