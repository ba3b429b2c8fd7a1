#include "chain/action.h"

#include "lzh/hex_text.h"
#include "platform/console.h"

namespace torva::chain {
namespace {

// ISA slots A to D hold ROMs with an ISA segment, 1 to 4 those without one.
uint16_t slotTypeOfSegmentedIsa() { return *image::slotTypeOfLetter(image::SlotFamily::Isa, 'A'); }
uint16_t slotTypeOfPlainIsa() { return *image::slotTypeOfLetter(image::SlotFamily::Isa, '1'); }

}  // namespace

std::optional<uint16_t> parseIsaSegment(std::string_view address) {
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
  if (!shownOperand.empty() || !operand) return shownOperand;
  return platform::printableText(*operand);
}

namespace {

void report(ActionContext& ctx, Severity severity, MessageCode code, std::string_view text,
            std::vector<int64_t> numbers, bool warningLine, bool ownLine = false) {
  if (ctx.sink == nullptr) return;
  Message message;
  message.severity = severity;
  message.code = code;
  message.numbers = std::move(numbers);
  message.text = plainMessageText(text);
  message.warningLine = warningLine;
  message.ownLine = ownLine;
  if (warningLine) {
    message.mark = markOf(text);
    while (!text.empty() && text.back() == '\n') {
      text.remove_suffix(1);
      ++message.blankLinesAfter;
    }
  }
  ctx.sink->report(message);
}

}  // namespace

void record(ActionContext& ctx, Severity severity, MessageCode code, std::string text,
            std::vector<int64_t> numbers) {
  report(ctx, severity, code, text, std::move(numbers), false);
}

void warn(ActionContext& ctx, MessageCode code, const std::string& wording,
          std::vector<int64_t> numbers, Severity severity) {
  report(ctx, severity, code, wording, std::move(numbers), true);
}

void warnOnOwnLine(ActionContext& ctx, MessageCode code, const std::string& wording,
                   std::vector<int64_t> numbers, Severity severity) {
  report(ctx, severity, code, wording, std::move(numbers), true, true);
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
