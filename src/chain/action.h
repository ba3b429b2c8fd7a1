// What every action on the image is handed, what it is asked to do, and how it ends.
//
// The driver builds one OptionRequest afresh for each option of the command line and runs one
// action with it; the action reports how it ended as an ActionOutcome, and the driver alone
// records errors and decides whether the run goes on.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "chain/messages.h"
#include "image/bios_image.h"
#include "image/option_table.h"
#include "platform/file_set.h"

namespace torva::platform {
class InputSource;
}  // namespace torva::platform

namespace torva::lzh {
class CodecSink;
struct CodecContext;
}  // namespace torva::lzh

namespace torva::chain {

// The /isa address argument after the file name, read once by the driver.
struct IsaAddress {
  enum class State : uint8_t {
    None,       // no address: the ROM goes to the slots without an ISA segment
    Segment,    // a segment other than 0 (the driver steps over the argument)
    Malformed,  // a character that is no hexadecimal digit: nothing is added, the run stops
  };
  State state = State::None;
  uint16_t segment = 0;
  std::string text;  // the argument as given, for the message
};

// The segment of an /isa address argument: hexadecimal digits up to the first ':', '/' or the
// end, of which the last four count. Empty when a character is no hexadecimal digit.
std::optional<uint16_t> parseIsaSegment(std::string_view address);
// The address that `argument` (the one after the file name, if any) gives.
IsaAddress isaAddressOf(const std::string* argument);

struct OptionRequest;
// An /isa add with a file name: reads the address `argument` (the one after the file name, if
// any) into the request, with the type code and load address it chooses: "40A0:0" for a ROM with
// an ISA segment, "40A4:0" (type code 0x40A4) for one without.
void applyIsaAddress(OptionRequest& request, const std::string* argument);

// One option of the command line as the actions see it.
struct OptionRequest {
  image::OptionKind kind = image::OptionKind::None;  // /ncr and /aha are /pci here
  // The component's type code and the load address of its header as the member writer writes
  // it; placement may still move an option ROM to another slot.
  uint16_t typeCode = 0;
  std::string loadAddressText;
  // The file named after the option, if any.
  std::optional<std::string> operand;
  // The name the member stores for a named file; the operand as given when none.
  std::optional<std::string> storedName;
  // The operand as the terminal shows it (control characters as '?'), made once with it.
  std::string shownOperand;
  IsaAddress isaAddress;

  const image::OptionRow& row() const { return image::optionRow(kind); }
  // The operand's text, or an empty text when there is none.
  std::string operandText() const { return operand ? *operand : std::string(); }
  // The name to store for the named file `file`.
  std::string nameToStore(const std::string& file) const { return storedName ? *storedName : file; }
  // Sets the operand and the text shown for it.
  void setOperand(const std::string& name);
  // The operand as messages show it: `shownOperand`, or made now for an operand set directly.
  std::string shownOperandText() const;
};

// Option-ROM slot numbers (image::slotNumber) that placement found held by other ROMs. They are
// kept for the whole run: a later add of the same family goes past them too.
inline constexpr size_t SLOT_MARK_COUNT = 50;
using SlotMarks = std::array<bool, SLOT_MARK_COUNT>;

struct ActionContext {
  image::BiosImage& image;
  lzh::CodecContext& codec;
  // Where the codec's texts go (its progress line and dots, its standard-error messages), in
  // their place among the messages.
  lzh::CodecSink& codecTexts;
  platform::InputSource& input;
  // The arguments of the command line and the image name: files that a work file must never
  // replace, looked up once.
  platform::FileSet namedFiles;
  SlotMarks& slotMarks;
  // Where the messages of the actions go as they are said, when anywhere: the front end shows
  // them (the legacy line at once, as its console text) or the engine keeps them.
  MessageSink* sink = nullptr;
  // Whether the actions write the work files the legacy line leaves on disk. Without them every
  // conversion, decode and comparison stays in memory.
  bool writesWorkFiles = true;
};

// Reports a message of the running action.
void report(ActionContext& ctx, Message message);
// The message of a warning line worded `wording`, its mark and line ends included.
Message warningMessage(MessageCode code, std::string_view wording,
                       std::vector<int64_t> numbers = {}, Severity severity = Severity::Warning);
// A message with its line, the names its wording shows and its numbers.
Message makeMessage(Severity severity, MessageCode code, std::string text,
                    std::vector<std::string> names = {}, std::vector<int64_t> numbers = {});
// Reports a message of the running action that the legacy line words from its data.
void record(ActionContext& ctx, Severity severity, MessageCode code, std::string text,
            std::vector<int64_t> numbers = {});
// Reports a message that the legacy line shows as a warning line of its own: `wording` is that
// line, its mark ("WARNING : ", ...) included.
void warn(ActionContext& ctx, MessageCode code, const std::string& wording,
          std::vector<int64_t> numbers = {}, Severity severity = Severity::Warning);
// The same for a warning line that starts a line of its own, wherever the text before it ended.
void warnOnOwnLine(ActionContext& ctx, MessageCode code, const std::string& wording,
                   std::vector<int64_t> numbers = {}, Severity severity = Severity::Warning);

enum class ActionOutcome : uint8_t {
  Done,           // go on with the next argument
  Failed,         // record an error for the option and go on
  FailedAndStop,  // record an error for the option and process no further argument
  Stop,           // process no further argument; no error
  Damaged,        // done, but the data it produced fails its CRC check: an error for the option,
                  // and the run ends with status 1 even without /err; go on
};

}  // namespace torva::chain
