// What an operation has to say, as data: each front end renders it its own way (the legacy line
// as its console text, at once, through a MessageSink; the scripting interface as one line per
// message on standard error, and a JSON report can carry the same records).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "image/option_table.h"

namespace torva::chain {

enum class Severity : uint8_t { Info, Warning, Error };

// What happened: a stable code for each kind of message, whatever its wording.
enum class MessageCode : uint16_t {
  InputMissing,         // no input could be had for an add
  InputRejected,        // an add's input failed a check (not a ROM, a bad bitmap, ...)
  InputUnwritable,      // a conversion of an add's input could not be kept
  ColoursLost,          // a bitmap's pixels lost their colour: numbers {pixels changed}
  DamagedData,          // decoded data fails its CRC: numbers {computed CRC, header CRC}
  IncompleteData,       // a member could not be decoded whole
  NotAMember,           // an input that should be a component member is none
  NoRoom,               // the component does not fit: numbers {position, length, bytes over}
  SlotTaken,            // placement refused: the slot holds another ROM
  ImageWriteFailed,     // a write reached past the image
  ReleaseRefused,       // the component lies beyond the component area: numbers {offset}
  ComponentNotFound,    // no component of the kind
  MicrocodeNotShown,    // microcode records of a component left out of a listing
  MicrocodeTableEnds,   // a microcode record's sizes end the table of its component
  WorkFilesUnwritten,   // the legacy work files could not be written
  ChecksumNotWritten,   // no checksum page: the checksum bytes stay
  NoBootBlockRoom,      // no boot-block VGA room, or not enough of it
  OperandRefused,       // an operand that is no regular file, or a default that is none
  IsaAddressMalformed,  // an /isa address with a character that is no hexadecimal digit
  // A default executable could not be opened (names {file}) or read (names {file, reason});
  // info: the add then reports its input missing.
  DefaultUnopened,
  DefaultUnreadable,
  // Steps of an add, for a front end that shows its progress (info):
  Combined,            // the component went into the image: names {file, image}
  BootBlockVgaAdding,  // the boot-block VGA room is being filled: names {file}
  BootBlockVgaAdded,   // and it was
};

// The mark the legacy line puts before the message's line when it shows it as a warning line.
enum class Mark : uint8_t {
  None,
  Warning,       // "WARNING : "
  WarningTight,  // "WARNING: "
  Caution,       // "CAUTION : "
  CautionTight,  // "CAUTION: "
};

struct Message {
  Severity severity = Severity::Warning;
  MessageCode code = MessageCode::InputRejected;
  // The component the operation is about: its option kind and, for a slot kind, its slot.
  image::OptionKind kind = image::OptionKind::None;
  std::optional<int> slot;
  std::vector<int64_t> numbers;  // the figures of the message, as its code says
  std::string text;              // one plain line saying what happened, naming file or component
  // The names the legacy line's wording of it shows (a file, the image), safe for a terminal, as
  // its code says.
  std::vector<std::string> names;
  // Whether the operation says it as a warning line of its own (after `mark`); otherwise the
  // legacy line words it in a text of the operation's own, or not at all.
  bool warningLine = false;
  Mark mark = Mark::None;
  uint8_t blankLinesAfter = 0;  // empty lines the legacy line leaves after the warning line
  bool ownLine = false;         // the warning line starts a line, wherever the text before ended
  uint8_t linesBefore = 0;      // line ends before the warning line
  uint8_t linesAfter = 0;       // line ends after the warning line, outside its bright text
};

using Messages = std::vector<Message>;

// Where an operation's messages go as it says them, so that a front end can show each one in its
// place among the rest of its output (before a prompt is read, between the codec's progress).
class MessageSink {
 public:
  virtual ~MessageSink() = default;
  virtual void report(const Message& message) = 0;
};

// The message's line as a plain text: the legacy marks ("WARNING : ", "CAUTION: ") and line
// ends of a console text left out.
std::string plainMessageText(std::string_view consoleText);
// The mark a warning's wording starts with.
Mark markOf(std::string_view text);

}  // namespace torva::chain
