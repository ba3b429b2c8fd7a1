#include "adding/mib_document.h"

#include <optional>

#include "image/little_endian.h"
#include "platform/file.h"
#include "platform/work_file.h"

namespace torva::adding {
namespace {

constexpr uint8_t HEADER[18] = {'-',  'M',  'I',  'B',  '-',  0x0B, 0x0C, 0x01, 0x00,
                                0x03, 0x01, 0x04, 0x4E, 0x17, 0x05, 0x01, 0x04, 0x00};
constexpr int LAST_COLUMN = 77;
constexpr uint32_t SEGMENT_BOUNDARY = 0xFFFF;
constexpr uint8_t END_OF_TEXT = 0xFF;
// The most one source byte can add (a tab's eight spaces, the zero at 0xFFFF, a wrap's two zeros
// and its table word), so that a byte taken below the limit never carries an offset past it.
constexpr uint32_t MOST_PER_BYTE = 16;

// An offset as the document stores it: the low 16 bits, bit 0 set from 0x10000 on.
uint16_t storedOffset(uint32_t offset) {
  return static_cast<uint16_t>((offset & 0xFFFF) | (offset >= 0x10000 ? 1 : 0));
}

void putWord(std::vector<uint8_t>& bytes, size_t at, uint16_t value) {
  image::putLittleEndian16(bytes.data() + at, value);
}

}  // namespace

MibLayout::MibLayout() {
  text_.reserve(0x8000);
  text_.assign(HEADER, HEADER + sizeof HEADER);
  text_.resize(MIB_TEXT_START, 0);  // text end and table end, filled in by finish()
  table_.push_back(MIB_TEXT_START);
}

void MibLayout::store(uint8_t byte) { text_.push_back(byte); }

// Ordinary character: wraps a line that is full, and never puts a character at 0xFFFF.
void MibLayout::storeCharacter(uint8_t byte) {
  if (column_ > LAST_COLUMN) {
    endSegment();
    column_ = -1;
  }
  breakAtBoundary();
  store(byte);
  ++column_;
  lastStored_ = byte;
}

// Terminates the current segment, pads to an even offset and records where the next one starts.
void MibLayout::endSegment() {
  store(0);
  if (offset() % 2 != 0) store(0);
  table_.push_back(offset());
}

// No string is laid across offset 0xFFFF: a segment that reaches it ends there (0xFFFF holds its
// terminator) and goes on at 0x10000 as a further segment of the same line, with its own entry so
// that the rest of the line stays reachable. The column is kept: the line wraps where it would.
void MibLayout::breakAtBoundary() {
  if (offset() != SEGMENT_BOUNDARY) return;
  store(0);
  table_.push_back(offset());
}

bool MibLayout::add(uint8_t byte) {
  if (done_) return false;
  if (offset() + 2 * table_.size() + MOST_PER_BYTE > MIB_DOCUMENT_LIMIT) {
    full_ = true;
    done_ = true;
    return false;
  }
  if (byte == END_OF_TEXT) {
    done_ = true;
    return false;
  }
  if (byte == '\t') {
    for (int spaces = (column_ | 7) - column_; spaces > 0; --spaces) {
      breakAtBoundary();
      store(' ');
      if (++column_ > LAST_COLUMN) {
        endSegment();
        column_ = -1;
      }
    }
    storeCharacter(' ');
  } else if (byte == '\n') {
    // The line's terminator, padding to an even offset: the next line then starts at an even
    // offset, past 0xFFFF when the terminator falls at 0xFFFE or 0xFFFF.
    endSegment();
    column_ = 0;
    lastStored_ = 0;
  } else {
    storeCharacter(byte);
  }
  return true;
}

std::vector<uint8_t> MibLayout::finish() {
  // A source that does not end with a newline (or is empty) still gets its last terminator; a
  // text cut off by the size limit does not.
  if (!full_ && lastStored_ != 0) store(0);
  const uint32_t textEnd = offset();
  // The last entry points past the last line (or at a last line without newline): left out.
  table_.pop_back();
  std::vector<uint8_t> document = std::move(text_);
  const size_t tableAt = document.size();
  document.resize(tableAt + 2 * table_.size());
  for (size_t i = 0; i < table_.size(); ++i)
    putWord(document, tableAt + 2 * i, storedOffset(table_[i]));
  const bool high = textEnd >= 0x10000;
  const uint32_t tableEnd = textEnd + 2 * static_cast<uint32_t>(table_.size());
  putWord(document, 18, storedOffset(textEnd));
  putWord(document, 20, static_cast<uint16_t>((tableEnd & 0xFFFF) | (high ? 1 : 0)));
  text_.clear();
  table_.clear();
  return document;
}

std::vector<uint8_t> layOutMibDocument(std::string_view text) {
  MibLayout layout;
  for (char c : text) {
    if (!layout.add(static_cast<uint8_t>(c))) break;
  }
  return layout.finish();
}

MibDocument buildMibDocument(const std::string& source, const std::string& target,
                             std::vector<uint8_t>* built) {
  std::optional<platform::File> in = platform::File::open(source, platform::OpenMode::Read);
  if (!in) return MibDocument::SourceUnreadable;
  MibLayout layout;
  for (int byte = in->readByte(); byte >= 0; byte = in->readByte()) {
    if (!layout.add(static_cast<uint8_t>(byte))) break;
  }
  if (in->failed()) return MibDocument::SourceUnreadable;
  std::vector<uint8_t> document = layout.finish();
  if (built != nullptr) *built = document;
  if (target.empty()) return MibDocument::Built;
  // A fresh file renamed to the target: the target's name is never opened (it may be a link).
  std::string reason;
  std::optional<platform::TempFileGuard> placed = platform::writeWorkFile(target, document, reason);
  if (!placed) return MibDocument::TargetUnwritable;
  placed->keep();  // the caller owns the target
  return MibDocument::Built;
}

}  // namespace torva::adding
