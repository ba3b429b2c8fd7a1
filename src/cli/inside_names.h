// Names for what an image holds, beside the listing: each option ROM's images with their device,
// class and code type (named from the system's PCI ID database when it is installed), and every
// microcode record with its processor decoded and whether its checksum holds.
#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "cli/cli_output.h"
#include "cli/image_report.h"
#include "image/pci_names.h"
#include "image/rom_images.h"
#include "platform/environment.h"

namespace torva::cli {

// One option ROM: a VGA, PCI or ISA component (decoded), or the boot-block VGA ROM.
struct OptionRomContents {
  std::optional<size_t> component;  // none for the boot-block VGA ROM
  uint32_t offset = 0;              // where it lies in the image (the member, or the room)
  std::vector<image::RomImage> images;
  std::optional<std::string> error;  // why it could not be looked into
};

std::vector<OptionRomContents> optionRomContents(const ImageReport& report);

// The PCI ID database: TORVA_PCI_IDS when set, else the system's; none when it is not there (the
// names are then the IDs alone). A database that is there but cannot be read is a warning.
image::PciNames loadPciNames(const platform::Environment& environment, CliOutput& output);

// The sections "Option ROMs:" and "Microcode records:" that follow the listing's text.
std::string insideNamesText(const ImageReport& report, const std::vector<OptionRomContents>& roms,
                            const image::PciNames& names, const CliOutput& output);

// Adds to the listing's document: "optionRom" to each option-ROM component and to
// "bootBlockVga", the decoded processor, the whole revision, the platform IDs and the checksum to
// each "microcode" record, and "microcodeUnlisted" with the records the listing leaves out.
void addInsideNames(nlohmann::json& document, const ImageReport& report,
                    const std::vector<OptionRomContents>& roms, const image::PciNames& names);

}  // namespace torva::cli
