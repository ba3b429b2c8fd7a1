// What an operation has to say, as data: each front end renders it its own way (the legacy line
// prints its console text where the operation runs; the scripting interface prints one line per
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
  InputMissing,        // no input could be had for an add
  InputRejected,       // an add's input failed a check (not a ROM, a bad bitmap, ...)
  InputUnwritable,     // a conversion of an add's input could not be kept
  ColoursLost,         // a bitmap's pixels lost their colour: numbers {pixels changed}
  DamagedData,         // decoded data fails its CRC: numbers {computed CRC, header CRC}
  IncompleteData,      // a member could not be decoded whole
  NotAMember,          // an input that should be a component member is none
  NoRoom,              // the component does not fit: numbers {position, length}
  SlotTaken,           // placement refused: the slot holds another ROM
  ImageWriteFailed,    // a write reached past the image
  ReleaseRefused,      // the component lies beyond the component area: numbers {offset}
  ComponentNotFound,   // no component of the kind
  MicrocodeNotShown,   // microcode records of a component left out of a listing
  MicrocodeTableEnds,  // a microcode record's sizes end the table of its component
  WorkFilesUnwritten,  // the legacy work files could not be written
  ChecksumNotWritten,  // no checksum page: the checksum bytes stay
  NoBootBlockRoom,     // no boot-block VGA room, or not enough of it
  OperandRefused,      // an operand that is no regular file, or a default that is none
};

struct Message {
  Severity severity = Severity::Warning;
  MessageCode code = MessageCode::InputRejected;
  // The component the operation is about: its option kind and, for a slot kind, its slot.
  image::OptionKind kind = image::OptionKind::None;
  std::optional<int> slot;
  std::vector<int64_t> numbers;  // the figures of the message, as its code says
  std::string text;              // one plain line saying what happened, naming file or component
};

using Messages = std::vector<Message>;

// The message's line as a plain text: the legacy marks ("WARNING : ", "CAUTION: ") and line
// ends of a console text left out.
std::string plainMessageText(std::string_view consoleText);

}  // namespace torva::chain
