// The operands of the editing operations: selectors that name one component ("vga", "vga:2",
// "pci:B", "isa:3", "logo", "oem0", "other:8000", "#4"), and additions ("vga=vga.rom",
// "other=oem.bin@8000:0", "isa=isa.rom@C800:0").
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "cli/image_report.h"
#include "image/option_table.h"

namespace torva::cli {

// A component named by its kind (and slot), or by its index in the listing.
struct Selector {
  std::string text;  // as given
  std::optional<size_t> index;
  // By kind: the range of type codes the kind covers (one code for a single kind or a slot).
  uint16_t firstTypeCode = 0;
  uint16_t lastTypeCode = 0;
  bool systemBios = false;  // "system": the system BIOS row
  // "other": a component of a type code no option names ("other:8000": of that type code).
  bool other = false;
  // "bootvga": the VGA ROM in the boot block's room, which is no member of the chain.
  bool bootVga = false;
};

struct ExtractRequest {
  Selector selector;
  std::string file;
};

struct AddRequest {
  std::string text;  // as given
  image::OptionKind optionKind =
      image::OptionKind::None;  // the legacy option the add runs as (ncr and aha as pci)
  std::string file;
  // "other": the load address; "isa": the ISA segment (none: the ROM gets no segment).
  std::optional<uint16_t> segment;
  uint16_t loadOffset = 0;
  // The name stored with the component; the file's own name when none is given.
  std::optional<std::string> storedName;
};

using SelectorResult = std::variant<Selector, std::string>;  // the selector, or why not

SelectorResult parseSelector(std::string_view text);
std::variant<ExtractRequest, std::string> parseExtraction(std::string_view text);  // SEL=FILE
std::variant<AddRequest, std::string> parseAddition(std::string_view text);        // KIND=FILE[@A]

// True when `entry` is one that `selector` names.
bool selects(const Selector& selector, const ComponentEntry& entry);

// The index of the one component that `selector` names; an error that lists the candidates when
// it names none or several.
std::variant<size_t, std::string> resolveSelector(const Selector& selector,
                                                  const std::vector<ComponentEntry>& components);

}  // namespace torva::cli
