/*
 * Describes what sits inside an image's option ROMs and microcode, once as text and once as JSON.
 * The report's components are first decoded into a list of ROMs and the PCI names are loaded; both
 * outputs then take that list and the names as read-only input. The ROM list refers to components
 * by index, so it has to be used with the report it was made from. The JSON side extends a
 * document that already exists and pairs its microcode items with the report's records by order
 * alone.
 */
#include "cli/inside_names.h"

#include <algorithm>
#include <span>

#include "chain/microcode_cpu.h"
#include "cli/report_output.h"
#include "platform/console.h"
#include "platform/small_file.h"

namespace torva::cli {
namespace {

using nlohmann::json;
using platform::formatText;

// The database is about 1.4 MB today; a file far larger is no database of this kind.
constexpr uint64_t MAX_DATABASE_SIZE = uint64_t{64} << 20;

std::string subsystemName(uint16_t subsystem) {
  switch (subsystem) {
    case 10:
      return "boot-services driver";
    case 11:
      return "runtime driver";
    case 12:
      return "application";
    default:
      return formatText("subsystem %u", subsystem);
  }
}

// "EFI, x64, boot-services driver": what an image's code is.
std::string codeText(const image::RomImage& image) {
  std::string text = image::codeTypeName(image.codeType);
  if (image.efi) {
    text += ", " + image::efiMachineName(image.efi->machineType) + ", " +
            subsystemName(image.efi->subsystem);
    // Any nonzero compression value counts as compressed, the same test imageJson uses for its
    // "compressed" field.
    if (image.efi->compression != 0) text += ", compressed";
  }
  return text;
}

// A ROM without a component index is the boot-block one. Otherwise the index goes straight into
// report.components, so an entry's index must equal its position in that list.
std::string romLabel(const ImageReport& report, const OptionRomContents& rom) {
  if (!rom.component) return "boot-block VGA";
  return componentLabel(report.components[*rom.component]);
}

// "VGA compatible controller [0300]: Intel Corporation Device [8086:ffff]", as the system's PCI
// listing names a device.
std::string deviceLine(const image::RomImage& image, const image::PciNames& names) {
  return names.classText(image.classCode) + ": " + names.deviceText(image.vendorId, image.deviceId);
}

json imageJson(const image::RomImage& image, const image::PciNames& names) {
  json entry;
  entry["offset"] = image.offset;
  // The length in the PCI data wins where there is such data; sizeByte is used only without it.
  // insideNamesText makes the same choice, so change both together or the two outputs will
  // disagree.
  entry["size"] = image.hasPciData ? image.imageLength : image.sizeByte;
  entry["codeType"] = image.codeType;
  entry["codeTypeName"] = image::codeTypeName(image.codeType);
  entry["last"] = image.last;
  if (!image.hasPciData) {
    entry["pciData"] = false;
    // Without PCI data the ID, name and "efi" keys are left out, not set to null, so a reader has
    // to look at "pciData" first.
    return entry;
  }
  entry["pciData"] = true;
  // IDs are strings of fixed width in lower-case hex, which keeps leading zeros: 0x8086 becomes
  // "8086" and class 0x030000 becomes "030000". The revisions stay plain numbers.
  entry["vendorId"] = formatText("%04x", image.vendorId);
  entry["deviceId"] = formatText("%04x", image.deviceId);
  entry["classCode"] = formatText("%06x", image.classCode);
  entry["revision"] = image.revision;
  entry["codeRevision"] = image.codeRevision;
  // A name the database lacks becomes null, so a reader can tell an unknown name from a known one.
  // "device" and "class" hold display text instead.
  const auto named = [](const std::optional<std::string>& name) {
    return name ? json(*name) : json(nullptr);
  };
  entry["vendorName"] = named(names.vendor(image.vendorId));
  entry["deviceName"] = named(names.device(image.vendorId, image.deviceId));
  entry["className"] = named(names.deviceClass(image.classCode));
  entry["programmingInterfaceName"] = named(names.programmingInterface(image.classCode));
  entry["device"] = names.deviceText(image.vendorId, image.deviceId);
  entry["class"] = names.classText(image.classCode);
  if (image.efi) {
    entry["efi"] = {{"machineType", image.efi->machineType},
                    {"machine", image::efiMachineName(image.efi->machineType)},
                    {"subsystem", image.efi->subsystem},
                    {"compressed", image.efi->compression != 0}};
  } else {
    entry["efi"] = nullptr;
  }
  return entry;
}

json romJson(const OptionRomContents& rom, const image::PciNames& names) {
  json entry;
  // "error" is present for each ROM and null when there is none, so the set of keys is the same
  // for a ROM that failed.
  entry["error"] = rom.error ? json(*rom.error) : json(nullptr);
  json images = json::array();
  for (const image::RomImage& image : rom.images) images.push_back(imageJson(image, names));
  entry["images"] = images;
  json codeTypes = json::array();
  for (const image::RomImage& image : rom.images) {
    const std::string name = image::codeTypeName(image.codeType);
    // Keeps one entry per code type name, in order of first appearance: images named A, B, A give
    // [A, B].
    if (std::find(codeTypes.begin(), codeTypes.end(), name) == codeTypes.end()) {
      codeTypes.push_back(name);
    }
  }
  entry["codeTypes"] = codeTypes;
  // The device of the ROM: its first image's.
  const image::RomImage* first = rom.images.empty() ? nullptr : &rom.images.front();
  // The null test has to come first, since a ROM that failed to decode has no images. Its device
  // fields then all become null, as they do when the first image has no PCI data.
  const bool identified = first != nullptr && first->hasPciData;
  entry["vendorId"] = identified ? json(formatText("%04x", first->vendorId)) : json(nullptr);
  entry["deviceId"] = identified ? json(formatText("%04x", first->deviceId)) : json(nullptr);
  entry["classCode"] = identified ? json(formatText("%06x", first->classCode)) : json(nullptr);
  entry["device"] =
      identified ? json(names.deviceText(first->vendorId, first->deviceId)) : json(nullptr);
  entry["class"] = identified ? json(names.classText(first->classCode)) : json(nullptr);
  return entry;
}

// These keys are shared by the listed records and the unlisted ones, so a key added here shows up
// in both lists of the document.
json microcodeDetail(const chain::MicrocodeRecord& record) {
  const chain::CpuSignature cpu = chain::decodeCpuSignature(record.processorSignature);
  return {{"family", cpu.family},
          {"model", cpu.model},
          {"stepping", cpu.stepping},
          {"processorType", cpu.processorType},
          {"cpu", chain::cpuSignatureText(cpu)},
          {"revision", record.updateRevision},
          {"headerVersion", record.headerVersion},
          {"loaderRevision", record.loaderRevision},
          {"platformIds", chain::platformIds(record.processorFlags)},
          {"checksumOk", record.checksumOk}};
}

}  // namespace

// ROMs come out in the report's component order, with the boot-block ROM last. Components without
// a slot are passed over.
std::vector<OptionRomContents> optionRomContents(const ImageReport& report) {
  std::vector<OptionRomContents> roms;
  for (const ComponentEntry& entry : report.components) {
    if (!entry.slot) continue;
    OptionRomContents rom;
    rom.component = entry.index;
    rom.offset = entry.member.offset;
    const DecodedMember decoded = decodeMember(*report.view, entry.member, true);
    // A member that can't be decoded is kept with its error and doesn't stop the loop, so the
    // other ROMs are still reported.
    if (decoded.error) {
      rom.error = "can't be decoded: " + *decoded.error;
    } else {
      rom.images = image::romImages(decoded.data);
      // The error set here keeps insideNamesText from taking the first image of an empty list.
      if (rom.images.empty()) rom.error = "no 55 AA signature at offset 0";
    }
    roms.push_back(std::move(rom));
  }
  if (report.bootVga && report.bootVga->present) {
    OptionRomContents rom;
    rom.offset = report.bootVga->offset;
    const std::span<const uint8_t> bytes = report.view->bytes();
    // The room's end is cut to the bytes that exist. Together with the test below, this keeps the
    // subtraction from wrapping and the span inside the image: offset 0x20 with end 0x80 gives
    // 0x60 bytes.
    const size_t end = std::min<size_t>(report.view->bootVgaRoomEnd, bytes.size());
    if (rom.offset < end) {
      rom.images =
          image::romImages(std::span<const uint8_t>(bytes).subspan(rom.offset, end - rom.offset));
    }
    roms.push_back(std::move(rom));
  }
  return roms;
}

image::PciNames loadPciNames(const platform::Environment& environment, CliOutput& output) {
  const std::optional<std::string> chosen = environmentValue(environment, "TORVA_PCI_IDS");
  // A variable that is set but empty counts as not set.
  const std::string path = chosen && !chosen->empty() ? *chosen : image::PCI_IDS_PATH;
  const platform::SmallFile file = platform::readSmallFile(path, MAX_DATABASE_SIZE);
  if (!file.content) {
    // No content and no problem text means the file isn't there, which passes silently. Either way
    // the caller gets an empty set of names and needs no special case.
    if (!file.problem.empty() && !output.quiet()) {
      output.warning("the PCI ID database " + file.problem + "; devices are shown by their IDs");
    }
    return image::PciNames();
  }
  return image::PciNames::parse(*file.content);
}

std::string insideNamesText(const ImageReport& report, const std::vector<OptionRomContents>& roms,
                            const image::PciNames& names, const CliOutput& output) {
  // Each section brings its own leading blank line and is left out when it has nothing to show, so
  // the result can be empty.
  std::string text;
  if (!roms.empty()) {
    text += "\n" + output.styled("Option ROMs:", Style::Bold) + "\n";
    for (const OptionRomContents& rom : roms) {
      text += "  " + romLabel(report, rom);
      if (rom.error) {
        text += ": " + *rom.error + "\n";
        continue;
      }
      const image::RomImage& first = rom.images.front();
      // The ROM's own line carries the device of its first image; the lines below mention a device
      // only where it differs.
      text +=
          first.hasPciData ? ": " + deviceLine(first, names) + "\n" : ": no PCI data structure\n";
      for (size_t i = 0; i < rom.images.size(); ++i) {
        const image::RomImage& image = rom.images[i];
        text += formatText("    image %zu at 0x%05X, %u bytes: %s", i, image.offset,
                           image.hasPciData ? image.imageLength : image.sizeByte,
                           codeText(image).c_str());
        // The first image is compared with itself and so never repeats its device. With a first
        // image of 8086:0001, a second of 8086:0002 gets its own device text, and one with equal
        // vendor, device and class gets none.
        if (image.hasPciData &&
            (image.vendorId != first.vendorId || image.deviceId != first.deviceId ||
             image.classCode != first.classCode)) {
          text += "; " + deviceLine(image, names);
        }
        text += "\n";
      }
    }
  }
  if (!report.microcode.empty()) {
    text += "\n" + output.styled("Microcode records:", Style::Bold) + "\n";
    text +=
        "  Source        Offset    CPUID     Family-Model-Stepping  Revision  Date        "
        "Platforms  Checksum\n";
    // All records are listed here, including those whose `shown` is false.
    for (const MicrocodeEntry& entry : report.microcode) {
      const chain::MicrocodeRecord& record = entry.record;
      // The offset printed beside the source counts from the start of the component for "#n
      // cpucode" and from the start of the image for "boot block".
      const std::string source = entry.source == chain::MicrocodeSource::Component
                                     ? formatText("#%zu cpucode", entry.component)
                                     : std::string("boot block");
      std::string platforms;
      for (unsigned id : chain::platformIds(record.processorFlags)) {
        // IDs 0, 1 and 4 become "0,1,4"; an empty list becomes "none" so that the column isn't
        // blank.
        platforms += (platforms.empty() ? "" : ",") + std::to_string(id);
      }
      if (platforms.empty()) platforms = "none";
      // The widths must match the heading above. The checksum comes last and has no width, so
      // styling around the word can't shift another column.
      text += formatText(
          "  %-12s  0x%06X  %08X  %-21s  %08X  %s  %-9s  %s\n", source.c_str(), entry.offset,
          record.processorSignature,
          chain::cpuSignatureText(chain::decodeCpuSignature(record.processorSignature)).c_str(),
          record.updateRevision, microcodeDate(record.date).c_str(), platforms.c_str(),
          record.checksumOk ? output.styled("correct", Style::Good).c_str()
                            : output.styled("wrong", Style::Bad).c_str());
    }
  }
  return text;
}

void addInsideNames(json& document, const ImageReport& report,
                    const std::vector<OptionRomContents>& roms, const image::PciNames& names) {
  for (const OptionRomContents& rom : roms) {
    if (rom.component) {
      // The component is found by its "index" value, not by its place in the array; a ROM whose
      // index isn't in the document adds nothing.
      for (json& component : document["components"]) {
        if (component["index"] == *rom.component) component["optionRom"] = romJson(rom, names);
      }
    } else if (document["bootBlockVga"].is_object()) {
      document["bootBlockVga"]["optionRom"] = romJson(rom, names);
    }
  }
  // "microcode" holds the records the listing shows, in order; the rest are listed apart.
  json& shown = document["microcode"];
  // `next` moves on only for shown records. If the report holds shown, hidden, shown, then items 0
  // and 1 of the document receive the first and third record.
  size_t next = 0;
  json unlisted = json::array();
  for (const MicrocodeEntry& entry : report.microcode) {
    if (entry.shown) {
      // update() overwrites keys of the same name, such as "revision", and leaves the item's other
      // keys alone. The bounds test skips records beyond the end of the document's list.
      if (next < shown.size()) shown[next++].update(microcodeDetail(entry.record));
      continue;
    }
    const bool fromComponent = entry.source == chain::MicrocodeSource::Component;
    json record = microcodeDetail(entry.record);
    record["source"] = fromComponent ? "component" : "boot-block-area";
    // One of the two offsets is a number and the other null, depending on the source; "component"
    // is null for a record outside the components.
    record["component"] = fromComponent ? json(entry.component) : json(nullptr);
    record["offsetInComponent"] = fromComponent ? json(entry.offset) : json(nullptr);
    record["offsetInImage"] = fromComponent ? json(nullptr) : json(entry.offset);
    record["cpuid"] = entry.record.processorSignature;
    record["date"] = microcodeDate(entry.record.date);
    record["size"] = entry.record.size;
    record["processorFlags"] = entry.record.processorFlags;
    unlisted.push_back(record);
  }
  // Written even when it is empty, so the key can be relied on.
  document["microcodeUnlisted"] = unlisted;
}

}  // namespace torva::cli
