/*
 * Turns a manifest's text into checked records, then compares them with an image's components to
 * decide what to release and what to add. Each record claims at most one component, by type code,
 * and its file is compared with the component's decoded data; equal ones stay untouched. Records
 * that differ or claim nothing become adds, and components left unclaimed become releases. Both
 * stages stop at the first error and return its text. Nothing is written here, and files are
 * reached only through the caller's reader.
 */
#include "cli/manifest_plan.h"

#include <algorithm>
#include <nlohmann/json.hpp>

#include "adding/logo_bitmap.h"
#include "image/option_rom.h"
#include "image/option_table.h"
#include "platform/console.h"

namespace torva::cli {
namespace {

using nlohmann::json;
using platform::formatText;

// Takes one to four hex digits in either case, with no prefix, sign or space: "C000" gives 0xC000,
// while "0x10" fails at the "x". The length limit is what keeps the value within 16 bits.
std::optional<uint16_t> hexWord(std::string_view text) {
  if (text.empty() || text.size() > 4) return std::nullopt;
  uint16_t value = 0;
  for (const char c : text) {
    int digit = -1;
    if (c >= '0' && c <= '9') digit = c - '0';
    if (c >= 'a' && c <= 'f') digit = c - 'a' + 10;
    if (c >= 'A' && c <= 'F') digit = c - 'A' + 10;
    if (digit < 0) return std::nullopt;
    value = static_cast<uint16_t>(value << 4 | digit);
  }
  return value;
}

// A file name that stays in the folder: no directory, not "." or "..", not empty.
bool plainName(const std::string& name) {
  // The colon shuts out names with a drive letter, and a NUL could end the name early in a C file
  // call.
  return !name.empty() && name != "." && name != ".." &&
         name.find_first_of("/\\:") == std::string::npos && name.find('\0') == std::string::npos;
}

std::string recordName(const ManifestRecord& record) {
  // Positions count from 0, but messages count from 1.
  return formatText("record %zu (%s %s)", record.position + 1, record.kind.c_str(),
                    record.file.c_str());
}

// The add of `record` as --add would run it: its kind and, for "other" and "isa", the address.
std::variant<AddRequest, std::string> addOf(const ManifestRecord& record,
                                            const std::string& folder) {
  std::string text = record.kind + "=file";
  // An isa record passes an address on only for slot numbers 0x20 to 0x23 with a nonzero load
  // offset, and that offset then becomes the segment: 0xD000 gives "isa=file@D000:0".
  const bool isa = record.kind == "isa";
  if (record.kind == "other") {
    if (!record.segment) return recordName(record) + ": other needs its load address";
    text += formatText("@%X:%X", *record.segment, record.loadOffset);
  } else if (isa && record.segment && image::slotNumber(*record.segment) >= 0x20 &&
             image::slotNumber(*record.segment) < 0x24 && record.loadOffset != 0) {
    // Slots A to D carry their ISA segment in the load offset.
    text += formatText("@%X:0", record.loadOffset);
  }
  std::variant<AddRequest, std::string> parsed = parseAddition(text);
  if (std::holds_alternative<std::string>(parsed)) {
    return recordName(record) + ": no component kind is called \"" + record.kind + "\"";
  }
  AddRequest add = std::get<AddRequest>(std::move(parsed));
  add.file = folder.empty() ? record.file : folder + "/" + record.file;
  add.text = record.kind + "=" + add.file;
  return add;
}

}  // namespace

std::variant<std::vector<ManifestRecord>, std::string> readManifest(std::string_view text) {
  // The last argument turns exceptions off, so malformed text comes back as a discarded value,
  // tested next.
  const json document = json::parse(text, nullptr, false);
  if (document.is_discarded() || !document.is_object()) return std::string("not a JSON object");
  const auto components = document.find("components");
  if (components == document.end() || !components->is_array()) {
    return std::string("no \"components\" list");
  }
  std::vector<ManifestRecord> records;
  for (size_t i = 0; i < components->size(); ++i) {
    const json& item = (*components)[i];
    const std::string where = formatText("record %zu", i + 1);
    if (!item.is_object()) return where + " is not an object";
    ManifestRecord record;
    record.position = i;
    // A missing key and a value that is no string both come out as none. A required key of the
    // wrong type is therefore reported as absent, and an optional one is ignored.
    const auto text = [&item](const char* key) -> std::optional<std::string> {
      const auto it = item.find(key);
      if (it == item.end() || !it->is_string()) return std::nullopt;
      return it->get<std::string>();
    };
    const std::optional<std::string> kind = text("kind");
    const std::optional<std::string> file = text("file");
    if (!kind || kind->empty()) return where + " has no \"kind\"";
    if (!file) return where + " has no \"file\"";
    record.kind = *kind;
    record.file = *file;
    if (!plainName(record.file)) {
      return where + ": \"" + record.file + "\" is no plain file name in the manifest's folder";
    }
    if (const auto bitmap = text("bitmap")) {
      if (!plainName(*bitmap)) {
        return where + ": \"" + *bitmap + "\" is no plain file name in the manifest's folder";
      }
      record.bitmap = *bitmap;
    }
    record.storedName = text("storedName");
    const auto typeCode = item.find("typeCode");
    if (typeCode != item.end()) {
      // Negative numbers, fractions and strings fail the first test. The range is checked on 64
      // bits before narrowing, so 65536 is refused and doesn't wrap to 0.
      if (!typeCode->is_number_unsigned() || typeCode->get<uint64_t>() > 0xFFFF) {
        return where + ": \"typeCode\" is no 16-bit number";
      }
      record.typeCode = static_cast<uint16_t>(typeCode->get<uint64_t>());
      // The type code serves as the load segment until a "loadAddress" below replaces it.
      record.segment = record.typeCode;
    }
    if (const auto address = text("loadAddress")) {
      // Without a colon the whole text is the segment and the offset is 0, so "C000" means C000:0.
      // "C000:" is refused, because hexWord takes no empty text.
      const size_t colon = address->find(':');
      const auto segment = hexWord(std::string_view(*address).substr(0, colon));
      const auto offset = colon == std::string::npos
                              ? std::optional<uint16_t>(0)
                              : hexWord(std::string_view(*address).substr(colon + 1));
      if (!segment || !offset) return where + ": \"" + *address + "\" is no SEGMENT:OFFSET";
      record.segment = segment;
      record.loadOffset = *offset;
    }
    records.push_back(std::move(record));
  }
  return records;
}

// Needs at least one component, with the system BIOS at index 0. Records are matched first, then
// the unclaimed components are released, device conflicts are refused, and last the steps are put
// in order.
std::variant<ApplyPlan, std::string> planApply(const std::vector<ManifestRecord>& records,
                                               const ImageReport& report, const std::string& folder,
                                               const FolderReader& read) {
  const std::vector<ComponentEntry>& components = report.components;
  // Marks components already claimed by a record, so that none is claimed twice or released as
  // left over.
  std::vector<bool> matched(components.size(), false);
  // The device of each VGA and PCI ROM that stays, and of each ROM an add brings.
  std::vector<std::optional<image::PciIdentity>> staying(components.size());
  std::vector<std::pair<size_t, image::PciIdentity>> added;
  ApplyPlan plan;
  std::vector<ApplyStep> releases;
  // The system BIOS needs no record when the image has no member of it.
  if (!components[0].member.isMember) matched[0] = true;
  for (const ManifestRecord& record : records) {
    // A system record keeps this empty string: each of its paths below returns or continues before
    // the AddRequest is taken out.
    std::variant<AddRequest, std::string> add = std::string();
    if (record.kind != "system") {
      add = addOf(record, folder);
      if (auto* error = std::get_if<std::string>(&add)) return *error;
    }
    std::string problem;
    const std::optional<std::vector<uint8_t>> bytes = read(record.file, problem);
    if (!bytes) return recordName(record) + ": " + problem;
    // The component the record was extracted from: the first one left of its type code.
    std::optional<size_t> from;
    // A record without a type code matches nothing and counts as new. Two records of one type code
    // take the first and second component of that code, in order. The system record can match only
    // index 0, whose type code isn't compared.
    for (size_t i = 0; i < components.size() && record.typeCode; ++i) {
      const bool system = i == 0;
      if (matched[i] || system != (record.kind == "system")) continue;
      if (!system && components[i].member.typeCode != *record.typeCode) continue;
      from = i;
      break;
    }
    if (record.kind == "system" && !from) {
      return recordName(record) + ": the system BIOS can't be added";
    }
    ApplyStep step;
    step.kind = StepKind::Add;
    step.record = record.position;
    step.storedName = record.storedName;
    if (!from) {
      step.add = std::get<AddRequest>(add);
      step.reason = "new";
      const image::SlotFamily family = image::optionRow(step.add.optionKind).family;
      // Only VGA and PCI ROMs are replaced by device, so only these enter the conflict check at
      // the end. A ROM with no readable identity is left out of it.
      if (family == image::SlotFamily::Vga || family == image::SlotFamily::Pci) {
        if (const auto identity = image::pciIdentity(*bytes)) {
          added.emplace_back(record.position, *identity);
        }
      }
      plan.steps.push_back(step);
      continue;
    }
    matched[*from] = true;
    const ComponentEntry& entry = components[*from];
    const DecodedMember decoded = decodeMember(*report.view, entry.member, true);
    if (decoded.error) {
      return recordName(record) + ": " + componentLabel(entry) +
             " can't be decoded to compare: " + *decoded.error;
    }
    std::optional<std::string> source;  // the file to add, when the record's data changed
    if (*bytes != decoded.data) source = record.file;
    if (record.bitmap) {
      // The bitmap is made from the image's data, not from the record's file, so a difference
      // means that the bitmap file itself was changed. Data that gives no bitmap leaves the bitmap
      // file without effect.
      const std::optional<std::vector<uint8_t>> bitmap = adding::logoToBitmap(decoded.data);
      std::string bitmapProblem;
      const std::optional<std::vector<uint8_t>> edited = read(*record.bitmap, bitmapProblem);
      // A bitmap that was deleted leaves the data file to speak.
      if (bitmap && edited && *edited != *bitmap) {
        // With both files changed there is no telling which should win. With only the bitmap
        // changed, it becomes the file to add.
        if (source) {
          return recordName(record) + ": both " + record.file + " and " + *record.bitmap +
                 " were changed; keep one of them as it was";
        }
        source = *record.bitmap;
      }
    }
    const image::SlotFamily family = image::slotFamilyOf(entry.member.typeCode);
    const bool identified = family == image::SlotFamily::Vga || family == image::SlotFamily::Pci;
    if (!source) {
      // Only a ROM that stays untouched is noted here; one being replaced must not block its own
      // replacement.
      if (identified) staying[*from] = image::pciIdentity(decoded.data);
      ++plan.kept;
      continue;
    }
    if (record.kind == "system") {
      return recordName(record) + ": the system BIOS can't be replaced";
    }
    step.add = std::get<AddRequest>(add);
    // addOf named the data file, but the changed file may be the bitmap, so path and text are set
    // again.
    step.add.file = folder.empty() ? *source : folder + "/" + *source;
    step.add.text = record.kind + "=" + step.add.file;
    step.component = *from;
    step.reason = "changed";
    // An add replaces a VGA or PCI ROM of the same device, or a component of the same type
    // code; any other ROM in the slot is released first, so that it does not stay beside it.
    bool releaseFirst = family == image::SlotFamily::Isa;
    if (identified) {
      const std::optional<std::vector<uint8_t>> replacement =
          *source == record.file ? bytes : read(*source, problem);
      const auto before = image::pciIdentity(decoded.data);
      const auto after = replacement ? image::pciIdentity(*replacement) : std::nullopt;
      // The release is skipped only when both identities are known and equal, since the add then
      // replaces the ROM itself. A change from device 0001 to 0002, or an identity that can't be
      // read, needs the release.
      releaseFirst = !before || !after || *before != *after;
      if (after) added.emplace_back(record.position, *after);
    }
    if (releaseFirst) {
      ApplyStep release;
      release.kind = StepKind::Release;
      release.component = *from;
      release.reason = "replaced by " + *source;
      releases.push_back(release);
    }
    plan.steps.push_back(step);
  }
  for (size_t i = 0; i < components.size(); ++i) {
    // What is still unclaimed has no record. At index 0 that is an error, since the system BIOS
    // can't be released.
    if (matched[i]) continue;
    if (i == 0)
      return std::string("the manifest has no record of the system BIOS, which can't be released");
    ApplyStep release;
    release.kind = StepKind::Release;
    release.component = i;
    release.reason = "not in the manifest";
    releases.push_back(release);
  }
  // An add takes the place of any ROM of its device: one that the manifest keeps would be lost.
  for (const auto& [position, identity] : added) {
    for (size_t i = 0; i < components.size(); ++i) {
      // A component that is released or replaced has no value in `staying` and is passed over.
      if (!staying[i] || *staying[i] != identity) continue;
      return recordName(records[position]) + ": its ROM is for the same device as " +
             componentLabel(components[i]) +
             ", which adding it would replace; keep one of the two records";
    }
  }
  // Each release has its component set, and no component is released twice. Releases of 2, 5 and 3
  // become 5, 3, 2, so removing one doesn't move those still to come.
  std::sort(releases.begin(), releases.end(),
            [](const ApplyStep& a, const ApplyStep& b) { return *a.component > *b.component; });
  // Putting the releases in front also means that a ROM is gone before its replacement is added.
  plan.steps.insert(plan.steps.begin(), releases.begin(), releases.end());
  return plan;
}

}  // namespace torva::cli
