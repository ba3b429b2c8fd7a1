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

void record(ActionContext& ctx, Severity severity, MessageCode code, std::string text,
            std::vector<int64_t> numbers) {
  if (ctx.messages == nullptr) return;
  Message message;
  message.severity = severity;
  message.code = code;
  message.numbers = std::move(numbers);
  message.text = plainMessageText(text);
  ctx.messages->push_back(std::move(message));
}

void warn(ActionContext& ctx, MessageCode code, const std::string& consoleText,
          std::vector<int64_t> numbers, Severity severity) {
  ctx.console.warn(consoleText);
  record(ctx, severity, code, consoleText, std::move(numbers));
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
