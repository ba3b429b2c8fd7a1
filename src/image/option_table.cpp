/*
 * Answers lookups by scanning the header's constant tables, keeping no state of its own. Argument
 * text leads to an option kind, while type codes, slot numbers and letters convert through a slot
 * family's row, where base plus letter index gives the type code.
 */
#include "image/option_table.h"

namespace torva::image {

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

OptionKind lookupOption(std::string_view text) {
  if (text.empty()) return OptionKind::None;
  for (const OptionRow& row : optionTable) {
    // The unused kind's empty text is passed over. Lengths must agree too, so "/epa1" does not
    // stop at the "/epa" row.
    if (!row.text.empty() && equalsIgnoringCase(text, row.text)) return row.kind;
  }
  return OptionKind::None;
}

int slotNumber(uint16_t typeCode) {
  // Codes below the first slot come out negative, 0x407F as -1, which isOptionRomSlot rejects.
  return static_cast<int16_t>(static_cast<uint16_t>(typeCode - FIRST_SLOT_TYPE));
}

SlotFamily slotFamilyOf(uint16_t typeCode) {
  for (const SlotFamilyRow& row : slotFamilies) {
    if (row.family != SlotFamily::None && typeCode >= row.base &&
        static_cast<size_t>(typeCode - row.base) < row.count()) {
      return row.family;
    }
  }
  return SlotFamily::None;
}

char slotLetter(int slot) {
  if (!isOptionRomSlot(slot)) return 0;
  const auto typeCode = static_cast<uint16_t>(FIRST_SLOT_TYPE + slot);
  // The families adjoin from 0x4080 to 0x40A7, so a valid slot has one; a gap would index the None
  // row's empty letters.
  const SlotFamilyRow& row = slotFamilyRow(slotFamilyOf(typeCode));
  return row.letters[typeCode - row.base];
}

std::optional<uint16_t> slotTypeOfLetter(SlotFamily family, char letter) {
  const SlotFamilyRow& row = slotFamilyRow(family);
  if (letter >= 'a' && letter <= 'z') letter = static_cast<char>(letter - 'a' + 'A');
  const size_t index = row.letters.find(letter);
  if (family == SlotFamily::None || index == std::string_view::npos) return std::nullopt;
  // ISA letter '1' has index 4, giving 0x40A4.
  return static_cast<uint16_t>(row.base + index);
}

std::string slotLettersText(SlotFamily family) {
  const std::string_view letters = slotFamilyRow(family).letters;
  std::string text;
  // Each run of consecutive characters is one range.
  for (size_t start = 0; start < letters.size();) {
    size_t end = start + 1;
    while (end < letters.size() && letters[end] == letters[end - 1] + 1) ++end;
    if (!text.empty()) text += " or ";
    text += letters[start];
    if (end - start > 1) {
      text += " to ";
      text += letters[end - 1];
    }
    start = end;
  }
  return text;
}

const char* listingNameOf(uint16_t typeCode) {
  for (const OptionRow& row : optionTable) {
    // Two rows share 0x4003 with the same name, so the first match serves both.
    if (row.listingName != nullptr && row.typeCode == typeCode) return row.listingName;
  }
  for (const ListedTypeCode& listed : unlistedTypeCodes) {
    if (listed.typeCode == typeCode) return listed.listingName;
  }
  return nullptr;
}

}  // namespace torva::image
