/*
 * Compares two images and gives what differs as text or as one JSON document. runDiff() builds a
 * report of each image, imageFacts() reduces each report to facts with decoded data and digests,
 * chain::compareImages() pairs the two sets, and diffText() or diffJson() renders the outcome. The
 * comparison names a component by its position among the facts, so the renderers find it again
 * through comparedEntries(), which has to filter and order the entries just as imageFacts() does.
 * The renderers also read paths and components through report.view, so the opened views have to
 * outlive them.
 */
#include "cli/image_diff.h"

#include <algorithm>
#include <nlohmann/json.hpp>
#include <span>
#include <variant>

#include "cli/dispatch.h"
#include "cli/report_output.h"
#include "image/option_table.h"
#include "platform/console.h"

namespace torva::cli {
namespace {

using chain::ComponentChange;
using nlohmann::json;
using platform::formatText;

// Length taken for a boot-block VGA ROM whose size is given as 0, so that its first bytes still
// take part in the comparison.
constexpr uint32_t ROM_BLOCK = 512;

// The variant is looked at first: a string is quoted, and anything else has to be a uint64_t, or
// std::get throws. The field then picks the base: 134 prints as 0086 for a type code or load
// offset, but as 134 for a size.
std::string fieldText(chain::Field field, const chain::FieldValue& value) {
  if (const auto* text = std::get_if<std::string>(&value)) return "\"" + *text + "\"";
  const uint64_t number = std::get<uint64_t>(value);
  switch (field) {
    case chain::Field::TypeCode:
    case chain::Field::LoadOffset:
      return formatText("%04llX", static_cast<unsigned long long>(number));
    default:
      return formatText("%llu", static_cast<unsigned long long>(number));
  }
}

// Wording for the text output alone. diffJson() takes its names from chain::fieldName(), so a
// change here leaves the JSON document as it was.
const char* fieldLabel(chain::Field field) {
  switch (field) {
    case chain::Field::TypeCode:
      return "type code";
    case chain::Field::LoadOffset:
      return "load offset";
    case chain::Field::Method:
      return "method";
    case chain::Field::PackedSize:
      return "packed size";
    case chain::Field::OriginalSize:
      return "original size";
    case chain::Field::StoredName:
      return "stored name";
  }
  return "field";
}

// These words head the text lines and are also the "change" values of the JSON document, so a new
// wording changes what readers of the JSON see. The longest has seven letters and fits the eight
// columns diffText() pads to.
const char* changeName(ComponentChange change) {
  switch (change) {
    case ComponentChange::Added:
      return "added";
    case ComponentChange::Removed:
      return "removed";
    case ComponentChange::Moved:
      return "moved";
    case ComponentChange::Changed:
      return "changed";
  }
  return "changed";
}

// A missing digest reads as a failed decode, which is right for component data only. Where it
// means that there is nothing to digest, as with the boot-block VGA ROM, the caller has to handle
// that before calling.
std::string digestLine(const std::optional<chain::DataDigest>& digest) {
  if (!digest) return "can't be decoded";
  return formatText("%llu bytes, CRC-16 %04X, SHA-256 %s",
                    static_cast<unsigned long long>(digest->size), digest->crc16,
                    image::digestText(digest->sha256).c_str());
}

// Null stands for data without a digest: for a component it could not be decoded, for the
// boot-block VGA ROM there is none.
json digestJson(const std::optional<chain::DataDigest>& digest) {
  if (!digest) return nullptr;
  return {{"size", digest->size},
          {"crc16", digest->crc16},
          {"sha256", image::digestText(digest->sha256)}};
}

// A good checksum goes unmentioned and a wrong one is added after the flags. The offset is printed
// as the record's facts give it, with the source beside it to tell which place it belongs to.
std::string microcodeLine(const chain::MicrocodeFacts& facts) {
  const chain::MicrocodeRecord& r = facts.record;
  return formatText(
      "CPUID %08X revision %08X %s, platform flags %02X%s, %s at 0x%06X", r.processorSignature,
      r.updateRevision, microcodeDate(r.date).c_str(), r.processorFlags,
      r.checksumOk ? "" : ", checksum wrong",
      facts.source == chain::MicrocodeSource::Component ? "in the component" : "in the boot block",
      facts.offset);
}

// Numbers stay numbers, so what the text output shows in hex appears in decimal here: a processor
// signature of 00000665 becomes 1637. Only the date is formatted, by the same function as in
// microcodeLine().
json microcodeJson(const chain::MicrocodeFacts& facts) {
  const chain::MicrocodeRecord& r = facts.record;
  return {{"source",
           facts.source == chain::MicrocodeSource::Component ? "component" : "boot-block-area"},
          {"offset", facts.offset},
          {"cpuid", r.processorSignature},
          {"revision", r.updateRevision},
          {"date", microcodeDate(r.date)},
          {"processorFlags", r.processorFlags},
          {"size", r.size},
          {"checksumOk", r.checksumOk}};
}

// An image without checksum bytes gives "none", so a checksum that appears or disappears still
// makes a readable line.
std::string checksumText(const std::optional<std::array<uint8_t, 2>>& bytes) {
  return bytes ? formatText("%02X %02X", (*bytes)[0], (*bytes)[1]) : std::string("none");
}

// Two numbers in braces make a JSON array, so the bytes 12 34 of the text output become [18, 52]
// here.
json checksumJson(const std::optional<std::array<uint8_t, 2>>& bytes) {
  return bytes ? json({(*bytes)[0], (*bytes)[1]}) : json(nullptr);
}

// Components as the comparison indexes them: those that are members, in listing order.
std::vector<const ComponentEntry*> comparedEntries(const ImageReport& report) {
  std::vector<const ComponentEntry*> entries;
  for (const ComponentEntry& entry : report.components) {
    // Skipping an entry shifts the positions after it: if entry 1 of three is no member, position
    // 1 is entry 2. The pointers lead into the report, which has to stay alive and unchanged while
    // they are used.
    if (entry.member.isMember) entries.push_back(&entry);
  }
  return entries;
}

}  // namespace

// Members are decoded and hashed here, once for each, so that the comparison can work on facts
// alone. A component that fails to decode is kept with its error instead of being dropped, because
// dropping it would shift the positions that comparedEntries() relies on.
chain::ImageFacts imageFacts(const ImageReport& report) {
  const ImageView& view = *report.view;
  const std::span<const uint8_t> bytes = view.bytes();
  chain::ImageFacts facts;
  facts.bytes = bytes;
  facts.areaStart = view.image.areaStart;
  facts.areaLimit = view.image.areaLimit;
  for (const ComponentEntry& entry : report.components) {
    const MemberView& member = entry.member;
    if (!member.isMember) continue;
    chain::ComponentFacts component;
    component.offset = member.offset;
    // The first entry of the listing is the system BIOS. Its type code is not looked up as a slot
    // below, so it gets the family None and no PCI identity.
    component.systemBios = entry.index == 0;
    component.typeCode = member.typeCode;
    component.loadOffset = member.loadOffset;
    component.method = member.method;
    component.packedSize = member.packedSize;
    component.originalSize = member.originalSize;
    component.storedName = member.storedName;
    component.family =
        component.systemBios ? image::SlotFamily::None : image::slotFamilyOf(member.typeCode);
    DecodedMember decoded = decodeMember(view, member, true);
    if (decoded.error) {
      component.decodeError = *decoded.error;
    } else {
      // Only VGA and PCI components are asked for a PCI identity, which lets the comparison match
      // the same device. It has to be read before the data is moved into the component below.
      if (component.family == image::SlotFamily::Vga ||
          component.family == image::SlotFamily::Pci) {
        component.identity = image::pciIdentity(decoded.data);
      }
      component.data = std::move(decoded.data);
    }
    // The sum is made in 64 bits so that it can't wrap, then cut at the end of the image. A member
    // at 0x3FF00 of length 0x200 in an image of 0x40000 bytes is hashed over its 0x100 bytes that
    // exist.
    const uint64_t end =
        std::min<uint64_t>(uint64_t{member.offset} + member.memberLength, bytes.size());
    // An offset past the end is pulled back to it, which makes the span empty instead of the
    // length negative.
    const uint64_t start = std::min<uint64_t>(member.offset, end);
    // This digest covers the stored bytes, packed as they are, and is taken even when decoding
    // failed. It is what can tell two packings of the same data apart.
    component.memberDigest = image::sha256(std::span<const uint8_t>(bytes).subspan(
        static_cast<size_t>(start), static_cast<size_t>(end - start)));
    facts.components.push_back(std::move(component));
  }
  if (report.checksum) facts.checksumOffset = report.checksum->firstByte;
  facts.freeSpace = report.space.remaining;
  if (report.bootVga) {
    const BootBlockVga& vga = *report.bootVga;
    // The pair is start and end, with the end just past the room, not start and length.
    facts.bootVgaRoom = std::make_pair(vga.offset, vga.offset + vga.roomSize);
    if (vga.present) {
      // The ROM's own size is not enough to go by: the copy is also held to the room and to the
      // bytes left in the image. A size of 0 in a room of 0x8000 bytes gives 512 bytes, and a size
      // of 0x9000 there gives 0x8000.
      const uint64_t length =
          std::min<uint64_t>({uint64_t{vga.romSize == 0 ? ROM_BLOCK : vga.romSize}, vga.roomSize,
                              bytes.size() - vga.offset});
      facts.bootVgaRom =
          std::vector<uint8_t>(bytes.begin() + vga.offset,
                               bytes.begin() + static_cast<std::ptrdiff_t>(vga.offset + length));
    }
  }
  for (const MicrocodeEntry& entry : report.microcode) {
    facts.microcode.push_back({entry.source, entry.offset, entry.record});
  }
  return facts;
}

// Writes one block for each component difference, then a line or two for each difference of the
// image as a whole, and a summary last. The comparison has to come from the facts of these two
// reports in this order, since its positions are used as indexes without a check.
std::string diffText(const ImageReport& before, const ImageReport& after,
                     const chain::ImageComparison& comparison, const CliOutput& output) {
  const std::vector<const ComponentEntry*> old = comparedEntries(before);
  const std::vector<const ComponentEntry*> now = comparedEntries(after);
  std::string text;
  for (const chain::ComponentDifference& d : comparison.components) {
    const ComponentEntry* a = d.before ? old[*d.before] : nullptr;
    const ComponentEntry* b = d.after ? now[*d.after] : nullptr;
    // The word is padded before it is styled, so whatever styled() puts around it does not count
    // towards the eight columns.
    const std::string head = output.styled(formatText("%-8s", changeName(d.change)),
                                           d.change == ComponentChange::Removed ? Style::Bad
                                           : d.change == ComponentChange::Added ? Style::Good
                                                                                : Style::Bold);
    // An added component has only b and a removed one only a, while moved and changed ones need
    // both. The first three are complete in one line and go on to the next difference; only a
    // changed one reaches the details below.
    switch (d.change) {
      case ComponentChange::Added:
        text += formatText("%s %s at 0x%06X, %u bytes\n", head.c_str(), componentLabel(*b).c_str(),
                           b->member.offset, b->space);
        continue;
      case ComponentChange::Removed:
        text += formatText("%s %s (was at 0x%06X, %u bytes)\n", head.c_str(),
                           componentLabel(*a).c_str(), a->member.offset, a->space);
        continue;
      case ComponentChange::Moved:
        text += formatText("%s %s 0x%06X -> 0x%06X\n", head.c_str(), componentLabel(*b).c_str(),
                           a->member.offset, b->member.offset);
        continue;
      case ComponentChange::Changed:
        break;
    }
    text += formatText("%s %s", head.c_str(), componentLabel(*b).c_str());
    // A changed component may have moved as well, and then both offsets are shown on its one line.
    text += a->member.offset == b->member.offset
                ? formatText(" at 0x%06X", b->member.offset)
                : formatText(" 0x%06X -> 0x%06X", a->member.offset, b->member.offset);
    // A match by identity can join components with different labels, so the old label is given
    // too; the line began with the new one.
    if (d.matchedBy == chain::MatchedBy::PciIdentity) {
      text += " (the same device, from " + componentLabel(*a) + ")";
    }
    text += "\n";
    for (const chain::FieldChange& field : d.fields) {
      text += formatText("           %s %s -> %s\n", fieldLabel(field.field),
                         fieldText(field.field, field.before).c_str(),
                         fieldText(field.field, field.after).c_str());
    }
    if (d.data) {
      text += "           data was " + digestLine(d.data->before) + "\n";
      text += "           data is  " + digestLine(d.data->after) + "\n";
      // The count and the first offset are printed only when there is a first difference to point
      // at; without one the two digest lines have to suffice.
      if (d.data->firstDifference) {
        text += formatText("           %llu byte%s differ, the first at 0x%llX\n",
                           static_cast<unsigned long long>(d.data->differingBytes),
                           d.data->differingBytes == 1 ? "" : "s",
                           static_cast<unsigned long long>(*d.data->firstDifference));
      }
    }
    if (d.memberBytesDiffer) text += "           the same data, packed in other bytes\n";
  }
  if (comparison.size) {
    text += formatText("image    size %llu -> %llu bytes\n",
                       static_cast<unsigned long long>(comparison.size->before),
                       static_cast<unsigned long long>(comparison.size->after));
  }
  if (comparison.checksum) {
    text += "image    checksum bytes " + checksumText(comparison.checksum->before) + " -> " +
            checksumText(comparison.checksum->after) + "\n";
  }
  if (comparison.freeSpace) {
    text += formatText("image    free space %lld -> %lld bytes\n",
                       static_cast<long long>(comparison.freeSpace->before),
                       static_cast<long long>(comparison.freeSpace->after));
  }
  if (comparison.bootVga) {
    // No ROM is an ordinary state of the room, so it is caught here before digestLine() would
    // report a failed decode.
    const auto vgaLine = [](const std::optional<chain::DataDigest>& digest) {
      return digest ? digestLine(digest) : std::string("none");
    };
    text += "image    boot-block VGA ROM was " + vgaLine(comparison.bootVga->before) + "\n";
    text += "         boot-block VGA ROM is  " + vgaLine(comparison.bootVga->after) + "\n";
  }
  for (const chain::MicrocodeFacts& record : comparison.microcodeRemoved) {
    text += "image    microcode record removed: " + microcodeLine(record) + "\n";
  }
  for (const chain::MicrocodeFacts& record : comparison.microcodeAdded) {
    text += "image    microcode record added: " + microcodeLine(record) + "\n";
  }
  // The range is stored as offset and length but printed with its last byte: offset 0x1000 and
  // length 0x100 read 0x001000-0x0010FF.
  for (const chain::ByteRange& range : comparison.outsideArea) {
    text +=
        formatText("image    bytes 0x%06X-0x%06X outside the compressed area: %u of %u differ\n",
                   range.offset, range.offset + range.length - 1, range.differing, range.length);
  }
  if (comparison.same()) {
    text += before.view->path + " and " + after.view->path + ": " +
            output.styled("the same", Style::Good) + "\n";
  } else {
    // Each component counts once however many of its fields changed, and so does each microcode
    // record and each range. One changed component, a new checksum and two ranges make 4
    // differences. A new kind of difference has to be added to this sum as well as printed above.
    const size_t count = comparison.components.size() + (comparison.size ? 1 : 0) +
                         (comparison.checksum ? 1 : 0) + (comparison.freeSpace ? 1 : 0) +
                         (comparison.bootVga ? 1 : 0) + comparison.microcodeAdded.size() +
                         comparison.microcodeRemoved.size() + comparison.outsideArea.size();
    text +=
        before.view->path + " and " + after.view->path + ": " +
        output.styled(formatText("%zu difference%s", count, count == 1 ? "" : "s"), Style::Bad) +
        formatText(" (%zu component%s the same)\n", comparison.unchanged,
                   comparison.unchanged == 1 ? "" : "s");
  }
  return text;
}

// Every key is written whether or not its part differs, with null or an empty array where there is
// nothing to tell, so a reader need not test for missing keys. A new or renamed key touches the
// format that DIFF_FORMAT_VERSION numbers.
std::string diffJson(const ImageReport& before, const ImageReport& after,
                     const chain::ImageComparison& comparison) {
  const std::vector<const ComponentEntry*> old = comparedEntries(before);
  const std::vector<const ComponentEntry*> now = comparedEntries(after);
  json document = jsonDocument("diff", DIFF_FORMAT_VERSION);
  document["old"] = before.view->path;
  document["new"] = after.view->path;
  document["same"] = comparison.same();
  json components = json::array();
  for (const chain::ComponentDifference& d : comparison.components) {
    json record;
    record["change"] = changeName(d.change);
    // The side that lacks the component is null: "old" for an added one, "new" for a removed one.
    // Each side is digested from its own view, so the report and the view must belong together.
    record["old"] =
        d.before ? componentJson(*old[*d.before], digestComponent(*before.view, *old[*d.before]))
                 : json(nullptr);
    record["new"] =
        d.after ? componentJson(*now[*d.after], digestComponent(*after.view, *now[*d.after]))
                : json(nullptr);
    // Null covers a component that was matched in neither of the two ways.
    record["matchedBy"] = d.matchedBy == chain::MatchedBy::Slot          ? json("slot")
                          : d.matchedBy == chain::MatchedBy::PciIdentity ? json("pci-identity")
                                                                         : json(nullptr);
    json fields = json::array();
    for (const chain::FieldChange& field : d.fields) {
      // Keeps the type of the value: a string stays a string and a number a plain number, without
      // the quotes and hex digits of fieldText().
      const auto value = [](const chain::FieldValue& v) {
        if (const auto* text = std::get_if<std::string>(&v)) return json(*text);
        return json(std::get<uint64_t>(v));
      };
      fields.push_back({{"field", chain::fieldName(field.field)},
                        {"old", value(field.before)},
                        {"new", value(field.after)}});
    }
    record["fields"] = fields;
    if (d.data) {
      record["data"] = {{"old", digestJson(d.data->before)},
                        {"new", digestJson(d.data->after)},
                        {"firstDifference",
                         d.data->firstDifference ? json(*d.data->firstDifference) : json(nullptr)},
                        {"differingBytes", d.data->differingBytes}};
    } else {
      record["data"] = nullptr;
    }
    record["memberBytesDiffer"] = d.memberBytesDiffer;
    components.push_back(record);
  }
  document["components"] = components;
  document["unchangedComponents"] = comparison.unchanged;
  json imageDocument;
  // Pairs that begin with a string make a JSON object, so this is {"old": ..., "new": ...}; the
  // same form is used for the three values after it.
  imageDocument["size"] =
      comparison.size ? json({{"old", comparison.size->before}, {"new", comparison.size->after}})
                      : json(nullptr);
  imageDocument["checksum"] = comparison.checksum
                                  ? json({{"old", checksumJson(comparison.checksum->before)},
                                          {"new", checksumJson(comparison.checksum->after)}})
                                  : json(nullptr);
  imageDocument["freeSpace"] =
      comparison.freeSpace
          ? json({{"old", comparison.freeSpace->before}, {"new", comparison.freeSpace->after}})
          : json(nullptr);
  imageDocument["bootBlockVga"] = comparison.bootVga
                                      ? json({{"old", digestJson(comparison.bootVga->before)},
                                              {"new", digestJson(comparison.bootVga->after)}})
                                      : json(nullptr);
  json added = json::array();
  for (const auto& record : comparison.microcodeAdded) added.push_back(microcodeJson(record));
  json removed = json::array();
  for (const auto& record : comparison.microcodeRemoved) removed.push_back(microcodeJson(record));
  imageDocument["microcode"] = {{"added", added}, {"removed", removed}};
  json ranges = json::array();
  for (const chain::ByteRange& range : comparison.outsideArea) {
    ranges.push_back(
        {{"offset", range.offset}, {"length", range.length}, {"differingBytes", range.differing}});
  }
  imageDocument["outsideArea"] = ranges;
  document["image"] = imageDocument;
  return jsonText(document);
}

// The old image is opened first and a failure returns at once, so when neither can be used only
// the old one is named. No output goes to the result until both are open.
int runDiff(const CliOptions& options, CliOutput& output) {
  std::variant<ImageView, UnusableImage> oldOpened = openImageView(options.image);
  if (const auto* unusable = std::get_if<UnusableImage>(&oldOpened)) {
    output.error(unusable->message);
    return STATUS_UNUSABLE_IMAGE;
  }
  std::variant<ImageView, UnusableImage> newOpened = openImageView(options.newImage);
  if (const auto* unusable = std::get_if<UnusableImage>(&newOpened)) {
    output.error(unusable->message);
    return STATUS_UNUSABLE_IMAGE;
  }
  // The reports are built on the views held in the two variants above, which therefore stay in
  // scope to the end of the function.
  const ImageReport before = buildReport(std::get<ImageView>(oldOpened));
  const ImageReport after = buildReport(std::get<ImageView>(newOpened));
  const chain::ImageComparison comparison =
      chain::compareImages(imageFacts(before), imageFacts(after));
  output.result(options.json ? diffJson(before, after, comparison)
                             : diffText(before, after, comparison, output));
  // Here STATUS_FAILED says that the images differ, not that something went wrong; an image that
  // can't be read has returned its own status above.
  return comparison.same() ? STATUS_DONE : STATUS_FAILED;
}

}  // namespace torva::cli
