/*
 * Reads the /isa address argument into a request and builds the messages that the actions report.
 * An address passes from applyIsaAddress through isaAddressOf to parseIsaSegment, and the
 * resulting state chooses the type code and load address together. The warning helpers share
 * warningMessage, and every message made here reaches the sink through report, which drops it when
 * the context has none.
 */
#include "chain/action.h"

#include "lzh/hex_text.h"
#include "platform/console.h"

namespace torva::chain {
namespace {

// ISA slots A to D hold ROMs with an ISA segment, 1 to 4 those without one.
uint16_t slotTypeOfSegmentedIsa() { return *image::slotTypeOfLetter(image::SlotFamily::Isa, 'A'); }
// Both lookups are dereferenced unchecked, so the ISA family must keep its slots 'A' and '1'.
uint16_t slotTypeOfPlainIsa() { return *image::slotTypeOfLetter(image::SlotFamily::Isa, '1'); }

}  // namespace

std::optional<uint16_t> parseIsaSegment(std::string_view address) {
  // The explicit length 3 keeps the NUL in the set of end characters; a plain literal would stop
  // before it.
  return lzh::parseHex16(address, std::string_view(":/\0", 3));
}

IsaAddress isaAddressOf(const std::string* argument) {
  IsaAddress address;
  if (argument == nullptr) return address;
  std::optional<uint16_t> segment = parseIsaSegment(*argument);
  if (!segment) {
    address.state = IsaAddress::State::Malformed;
    address.text = *argument;
  } else if (*segment != 0) {
    address.state = IsaAddress::State::Segment;
    address.segment = *segment;
  }
  return address;
}

void OptionRequest::setOperand(const std::string& name) {
  operand = name;
  shownOperand = platform::printableText(name);
}

std::string OptionRequest::shownOperandText() const {
  // An operand assigned without setOperand has no shown text yet; it is made here on each call and
  // not kept.
  if (!shownOperand.empty() || !operand) return shownOperand;
  return platform::printableText(*operand);
}

Message warningMessage(MessageCode code, std::string_view wording, std::vector<int64_t> numbers,
                       Severity severity) {
  Message message = makeMessage(severity, code, plainMessageText(wording), {}, std::move(numbers));
  message.warningLine = true;
  message.mark = markOf(wording);
  // Trailing newlines become a count: wording that ends in "\n\n" gives blankLinesAfter two more.
  // Only the local view shrinks, not the caller's text.
  while (!wording.empty() && wording.back() == '\n') {
    wording.remove_suffix(1);
    ++message.blankLinesAfter;
  }
  return message;
}

Message makeMessage(Severity severity, MessageCode code, std::string text,
                    std::vector<std::string> names, std::vector<int64_t> numbers) {
  Message message;
  message.severity = severity;
  message.code = code;
  message.text = std::move(text);
  message.names = std::move(names);
  message.numbers = std::move(numbers);
  return message;
}

void report(ActionContext& ctx, Message message) {
  if (ctx.sink != nullptr) ctx.sink->report(message);
}

void record(ActionContext& ctx, Severity severity, MessageCode code, std::string text,
            std::vector<int64_t> numbers) {
  report(ctx, makeMessage(severity, code, plainMessageText(text), {}, std::move(numbers)));
}

void warn(ActionContext& ctx, MessageCode code, const std::string& wording,
          std::vector<int64_t> numbers, Severity severity) {
  report(ctx, warningMessage(code, wording, std::move(numbers), severity));
}

void warnOnOwnLine(ActionContext& ctx, MessageCode code, const std::string& wording,
                   std::vector<int64_t> numbers, Severity severity) {
  Message message = warningMessage(code, wording, std::move(numbers), severity);
  message.ownLine = true;
  report(ctx, std::move(message));
}

void applyIsaAddress(OptionRequest& request, const std::string* argument) {
  request.isaAddress = isaAddressOf(argument);
  if (request.isaAddress.state == IsaAddress::State::Segment) {
    request.typeCode = slotTypeOfSegmentedIsa();
    request.loadAddressText = "40A0:0";
  } else {
    request.typeCode = slotTypeOfPlainIsa();
    request.loadAddressText = "40A4:0";
  }
}

}  // namespace torva::chain
