#include "cli/selector.h"

#include <charconv>

#include "image/option_table.h"
#include "lzh/hex_text.h"

namespace torva::cli {
namespace {

std::string lowered(std::string_view text) {
  std::string result(text);
  for (char& c : result) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return result;
}

// The option whose text is "/" + word ("vga", "oem0", "acpitbl", ...), as the legacy line finds
// it; 0 for none and for the options that name no component kind.
image::OptionKind optionOfWord(std::string_view word) {
  if (word.empty() || word[0] == '/') return image::OptionKind::None;
  const image::OptionKind k = image::lookupOption("/" + std::string(word));
  if (k == image::OptionKind::Display || k == image::OptionKind::Btvga)
    return image::OptionKind::None;
  return k;
}

// The slot letter of a VGA ("1" to "6"), PCI ("A" to "Z", any case) or ISA ROM ("A" to "D" with
// an ISA segment, "1" to "4" without), as a type code.
std::optional<uint16_t> slotTypeCode(image::OptionKind k, std::string_view slot) {
  if (slot.size() != 1) return std::nullopt;
  return image::slotTypeOfLetter(image::optionRow(k).family, slot[0]);
}

// ncr and aha are pci.
image::OptionKind effectiveKind(image::OptionKind k) {
  return k == image::OptionKind::Ncr || k == image::OptionKind::Aha ? image::OptionKind::Pci : k;
}

// A hexadecimal number of 1 to 4 digits.
std::optional<uint16_t> hex16(std::string_view text) {
  if (text.empty() || text.size() > 4) return std::nullopt;
  return lzh::parseHex16(text);
}

}  // namespace

SelectorResult parseSelector(std::string_view text) {
  Selector selector;
  selector.text = std::string(text);
  if (text.empty()) return std::string("an empty selector");
  if (text[0] == '#') {
    const std::string_view digits = text.substr(1);
    size_t index = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), index);
    if (digits.empty() || error != std::errc() || end != digits.data() + digits.size()) {
      return "\"" + selector.text + "\": # must be followed by the index of a component";
    }
    selector.index = index;
    return selector;
  }
  const size_t colon = text.find(':');
  const std::string word = lowered(text.substr(0, colon));
  if (word == "system") {
    if (colon != std::string_view::npos) {
      return "\"" + selector.text + "\": the system BIOS has no slot";
    }
    selector.systemBios = true;
    return selector;
  }
  const image::OptionKind k = effectiveKind(optionOfWord(word));
  if (k == image::OptionKind::None || k == image::OptionKind::Other) {
    return "\"" + selector.text + "\": no component kind is called \"" + word + "\"";
  }
  if (colon == std::string_view::npos) {
    if (image::isSlotRom(k)) {
      const image::SlotFamilyRow& family = image::slotFamilyRow(image::optionRow(k).family);
      selector.firstTypeCode = family.base;
      selector.lastTypeCode = static_cast<uint16_t>(family.base + family.count() - 1);
    } else {
      selector.firstTypeCode = selector.lastTypeCode = image::optionRow(k).typeCode;
    }
    return selector;
  }
  if (!image::isSlotRom(k)) {
    return "\"" + selector.text + "\": only vga, pci and isa have slots";
  }
  const std::optional<uint16_t> code = slotTypeCode(k, text.substr(colon + 1));
  if (!code) {
    return "\"" + selector.text + "\": the " + word + " slots are " +
           image::slotLettersText(image::optionRow(k).family);
  }
  selector.firstTypeCode = selector.lastTypeCode = *code;
  return selector;
}

std::variant<ExtractRequest, std::string> parseExtraction(std::string_view text) {
  const size_t equals = text.find('=');
  if (equals == std::string_view::npos || equals + 1 == text.size()) {
    return "\"" + std::string(text) + "\": give the component and the file, as SELECTOR=FILE";
  }
  SelectorResult selector = parseSelector(text.substr(0, equals));
  if (auto* error = std::get_if<std::string>(&selector)) return *error;
  return ExtractRequest{std::get<Selector>(std::move(selector)),
                        std::string(text.substr(equals + 1))};
}

std::variant<AddRequest, std::string> parseAddition(std::string_view text) {
  AddRequest request;
  request.text = std::string(text);
  const size_t equals = text.find('=');
  if (equals == std::string_view::npos || equals + 1 == text.size()) {
    return "\"" + request.text + "\": give the kind and the file, as KIND=FILE";
  }
  const std::string word = lowered(text.substr(0, equals));
  request.optionKind = effectiveKind(optionOfWord(word));
  if (request.optionKind == image::OptionKind::None || word.find(':') != std::string::npos) {
    return "\"" + request.text + "\": no component kind is called \"" + word + "\"";
  }
  std::string_view file = text.substr(equals + 1);
  const bool takesAddress = request.optionKind == image::OptionKind::Other ||
                            request.optionKind == image::OptionKind::Isa;
  const size_t at = takesAddress ? file.rfind('@') : std::string_view::npos;
  if (at != std::string_view::npos) {
    const std::string_view address = file.substr(at + 1);
    file = file.substr(0, at);
    const size_t colon = address.find(':');
    const std::optional<uint16_t> segment = hex16(address.substr(0, colon));
    const std::optional<uint16_t> offset = colon == std::string_view::npos
                                               ? std::optional<uint16_t>(0)
                                               : hex16(address.substr(colon + 1));
    if (!segment || !offset) {
      return "\"" + request.text +
             "\": the address must be SEGMENT:OFFSET in hexadecimal, "
             "such as 8000:0";
    }
    if (request.optionKind == image::OptionKind::Isa && (*segment == 0 || *offset != 0)) {
      return "\"" + request.text +
             "\": the ISA segment must be a segment other than 0, such as "
             "C800:0";
    }
    request.segment = segment;
    request.loadOffset = *offset;
  } else if (request.optionKind == image::OptionKind::Other) {
    return "\"" + request.text + "\": other needs its load address, as other=FILE@8000:0";
  }
  if (file.empty()) return "\"" + request.text + "\": no file named";
  request.file = std::string(file);
  return request;
}

bool selects(const Selector& selector, const ComponentEntry& entry) {
  if (selector.index) return entry.index == *selector.index;
  if (selector.systemBios) return entry.index == 0;
  if (entry.index == 0) return false;
  const uint16_t code = entry.member.typeCode;
  return code >= selector.firstTypeCode && code <= selector.lastTypeCode;
}

std::variant<size_t, std::string> resolveSelector(const Selector& selector,
                                                  const std::vector<ComponentEntry>& components) {
  std::vector<const ComponentEntry*> matches;
  for (const ComponentEntry& entry : components) {
    if (selects(selector, entry)) matches.push_back(&entry);
  }
  if (matches.size() == 1) return matches[0]->index;
  if (matches.empty()) return "\"" + selector.text + "\" names no component of the image";
  std::string error =
      "\"" + selector.text + "\" names " + std::to_string(matches.size()) + " components (";
  for (size_t i = 0; i < matches.size(); ++i) {
    if (i > 0) error += ", ";
    error += componentLabel(*matches[i]);
  }
  return error + "): name one by its slot or its #index";
}

}  // namespace torva::cli
