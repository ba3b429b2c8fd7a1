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
    if (!row.text.empty() && equalsIgnoringCase(text, row.text)) return row.kind;
  }
  return OptionKind::None;
}

int slotNumber(uint16_t typeCode) {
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
  const SlotFamilyRow& row = slotFamilyRow(slotFamilyOf(typeCode));
  return row.letters[typeCode - row.base];
}

const char* listingNameOf(uint16_t typeCode) {
  for (const OptionRow& row : optionTable) {
    if (row.listingName != nullptr && row.typeCode == typeCode) return row.listingName;
  }
  for (const ListedTypeCode& listed : unlistedTypeCodes) {
    if (listed.typeCode == typeCode) return listed.listingName;
  }
  return nullptr;
}

}  // namespace torva::image
