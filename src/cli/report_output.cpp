#include "cli/report_output.h"

#include <nlohmann/json.hpp>

#include "image/sha256.h"
#include "platform/console.h"

namespace torva::cli {
namespace {

using nlohmann::json;
using platform::formatText;

std::string loadAddress(const MemberView& member) {
  return formatText("%04X:%04X", member.typeCode, member.loadOffset);
}

const char* chainEndName(ChainEnd end) {
  switch (end) {
    case ChainEnd::FreeSpace:
      return "free-space";
    case ChainEnd::NotAHeader:
      return "not-a-header";
    case ChainEnd::AreaExhausted:
      return "area-exhausted";
  }
  return "unknown";
}

std::string kilobytes(int64_t bytes) { return formatText("%.2fK", bytes / 1024.0); }

const ComponentEntry* componentAt(const ImageReport& report, std::optional<size_t> index) {
  if (!index || *index >= report.components.size()) return nullptr;
  return &report.components[*index];
}

std::string problemLine(const ImageReport& report, const Problem& problem) {
  std::string line = platform::printableText(report.view->path) + ": ";
  if (const ComponentEntry* entry = componentAt(report, problem.component)) {
    line += componentLabel(*entry) + ": ";
  }
  return line + problem.message;
}

std::string checkedSummary(const ImageReport& report, const Verification& verification) {
  const auto counted = [](size_t count, const char* one, const char* many) {
    return formatText("%zu %s", count, count == 1 ? one : many);
  };
  return counted(report.components.size(), "component", "components") + ", " +
         counted(verification.membersDecoded, "member decoded", "members decoded") + ", " +
         counted(verification.optionRomsChecked, "option ROM", "option ROMs") + ", " +
         counted(verification.microcodeRecordsChecked, "microcode record", "microcode records");
}

json microcodeJson(const MicrocodeEntry& entry) {
  const chain::MicrocodeRecord& record = entry.record;
  const bool fromComponent = entry.source == chain::MicrocodeSource::Component;
  json result;
  result["source"] = fromComponent ? "component" : "boot-block-area";
  result["component"] = fromComponent ? json(entry.component) : json(nullptr);
  // A record of a component lies in its decoded data; one of the boot-block area in the image.
  result["offsetInComponent"] = fromComponent ? json(entry.offset) : json(nullptr);
  result["offsetInImage"] = fromComponent ? json(nullptr) : json(entry.offset);
  result["updateId"] = record.updateRevision;
  result["cpuid"] = record.processorSignature;
  result["date"] = microcodeDate(record.date);
  result["size"] = record.size;
  result["processorFlags"] = record.processorFlags;
  result["package"] = microcodePackage(record.processorFlags);
  return result;
}

}  // namespace

std::string microcodePackage(uint32_t processorFlags) {
  switch (processorFlags & 0xFF) {
    case 0x02:
    case 0x08:
      return "MOBILE";
    case 0x04:
      return "SLOT2";
    case 0x10:
      return "PPGA";
    default:
      return "SLOT1";
  }
}

std::string listingText(const ImageReport& report, const CliOutput& output) {
  const ImageView& view = *report.view;
  std::string text = output.styled(platform::printableText(view.path), Style::Bold) +
                     formatText(": %u bytes (%s)\n\n", view.image.imageSize,
                                kilobytes(view.image.imageSize).c_str());
  text += output.styled(
      "  No.  Offset    Kind        Type  Load       Method    Packed  Original     Space  Name",
      Style::Bold);
  text += "\n";
  for (const ComponentEntry& entry : report.components) {
    const MemberView& m = entry.member;
    text += formatText("  %3zu  0x%06X  %-10s  %04X  %s  %-6s %9u %9u %9u  %s\n", entry.index,
                       m.offset, kindSelector(entry).c_str(), m.typeCode, loadAddress(m).c_str(),
                       m.method.c_str(), m.packedSize, m.originalSize, entry.space,
                       m.storedName.c_str());
  }
  if (view.chainEnd == ChainEnd::NotAHeader) {
    text += formatText("  The chain ends at 0x%06X with bytes that are no component header.\n",
                       view.chainEndOffset);
  }

  const chain::SpaceFigures& space = report.space;
  text +=
      formatText("\nSpace: %u bytes (%s) for components, %u (%s) used, %d (%s) left\n", space.space,
                 kilobytes(space.space).c_str(), space.used, kilobytes(space.used).c_str(),
                 space.remaining, kilobytes(space.remaining).c_str());

  if (report.checksum) {
    const ChecksumState& checksum = *report.checksum;
    const bool correct = checksum.stored == checksum.computed;
    text +=
        formatText("Checksum: bytes at 0x%06X hold %02X %02X; the compressed area sums to %02X: ",
                   checksum.firstByte, checksum.stored, checksum.storedSecond, checksum.computed);
    text += correct ? output.styled("correct", Style::Good) : output.styled("stale", Style::Bad);
    text += "\n";
  } else {
    text += "Checksum: no checksum page (no usable \"*BBSS*\" boot-block record)\n";
  }

  if (report.bootVga && report.bootVga->present) {
    text += formatText("Boot-block VGA ROM: at 0x%06X, %u bytes (room of %u bytes)\n",
                       report.bootVga->offset, report.bootVga->romSize, report.bootVga->roomSize);
  } else if (report.bootVga) {
    text += formatText("Boot-block VGA ROM: none (room of %u bytes at 0x%06X)\n",
                       report.bootVga->roomSize, report.bootVga->offset);
  } else {
    text += "Boot-block VGA ROM: no room\n";
  }

  text += "\n";
  text += output.styled("Microcode updates:", Style::Bold);
  text += "\n";
  bool any = false;
  for (const MicrocodeEntry& entry : report.microcode) {
    if (!entry.shown) continue;
    if (!any) text += "  Source        Offset    Update ID  CPUID     Date        Size   Package\n";
    any = true;
    const chain::MicrocodeRecord& record = entry.record;
    const std::string source = entry.source == chain::MicrocodeSource::Component
                                   ? formatText("#%zu cpucode", entry.component)
                                   : std::string("boot block");
    text += formatText("  %-12s  0x%06X  %-9s  %08X  %s  %-5u  %s\n", source.c_str(), entry.offset,
                       formatText("%02X", record.updateRevision).c_str(), record.processorSignature,
                       microcodeDate(record.date).c_str(), record.size,
                       microcodePackage(record.processorFlags).c_str());
  }
  if (!any) text += "  none\n";
  for (const MicrocodeEnding& ending : report.microcodeEndings) {
    text += "  " + ending.warning + "\n";
  }
  for (const auto& [index, reason] : report.undecodedMicrocode) {
    text += formatText("  #%zu cpucode can't be decoded: %s\n", index, reason.c_str());
  }
  return text;
}

nlohmann::json jsonDocument(const char* document, int formatVersion) {
  json result = json::object();
  result["document"] = document;
  result["formatVersion"] = formatVersion;
  return result;
}

std::string failureJson(std::optional<std::string> command, int status, const std::string& code,
                        const std::string& text) {
  json document = jsonDocument("failure", FAILURE_FORMAT_VERSION);
  document["command"] = command ? json(*command) : json(nullptr);
  document["status"] = status;
  document["errors"] = json::array(
      {{{"severity", "error"}, {"code", code}, {"operation", nullptr}, {"text", text}}});
  return jsonText(document);
}

std::string versionJson(const std::string& version) {
  json document = jsonDocument("version", VERSION_FORMAT_VERSION);
  document["version"] = version;
  return jsonText(document);
}

std::string helpJson(const std::string& scripting, const std::string& legacy) {
  json document = jsonDocument("help", HELP_FORMAT_VERSION);
  document["scripting"] = scripting;
  document["legacy"] = legacy;
  return jsonText(document);
}

DataDigest digestComponent(const ImageView& view, const ComponentEntry& entry) {
  DataDigest digest;
  if (!entry.member.isMember) return digest;
  const DecodedMember decoded = decodeMember(view, entry.member, true);
  digest.storedCrc = decoded.storedCrc;
  if (decoded.error) {
    digest.error = *decoded.error;
    return digest;
  }
  digest.computedCrc = decoded.computedCrc;
  digest.sha256 = image::digestText(image::sha256(decoded.data));
  return digest;
}

nlohmann::json componentJson(const ComponentEntry& entry, const DataDigest& digest) {
  const MemberView& m = entry.member;
  const auto optional = [](const auto& value) { return value ? json(*value) : json(nullptr); };
  return {
      {"index", entry.index},
      {"offset", m.offset},
      {"kind", entry.kind},
      {"selector", kindSelector(entry)},
      {"name", entry.listingName},
      {"typeCode", m.typeCode},
      {"slot", entry.slot ? json(std::string(1, *entry.slot)) : json(nullptr)},
      {"loadAddress", loadAddress(m)},
      {"storedName", m.storedName},
      {"method", m.method},
      {"packedSize", m.packedSize},
      {"originalSize", m.originalSize},
      {"space", entry.space},
      {"dataCrc",
       {{"stored", optional(digest.storedCrc)}, {"computed", optional(digest.computedCrc)}}},
      {"sha256", optional(digest.sha256)},
      {"decodeError", optional(digest.error)},
  };
}

std::string jsonText(const nlohmann::json& document) {
  // DEL and the C1 controls (U+0080 to U+009F) are escaped too, as the dump does C0: a document
  // shown on a terminal must not drive it. In the dump's UTF-8 they can only stand in strings.
  const std::string dumped = document.dump(2, ' ', false, json::error_handler_t::replace);
  std::string text;
  text.reserve(dumped.size() + 1);
  for (size_t i = 0; i < dumped.size(); ++i) {
    const auto c = static_cast<unsigned char>(dumped[i]);
    const auto next = i + 1 < dumped.size() ? static_cast<unsigned char>(dumped[i + 1]) : 0u;
    if (c == 0x7F) {
      text += "\\u007f";
    } else if (c == 0xC2 && next >= 0x80 && next <= 0x9F) {
      text += formatText("\\u%04x", next);
      ++i;
    } else {
      text.push_back(static_cast<char>(c));
    }
  }
  return text + "\n";
}

std::string listingJson(const ImageReport& report) { return jsonText(listingDocument(report)); }

nlohmann::json listingDocument(const ImageReport& report) {
  const ImageView& view = *report.view;
  const image::BiosImage& regions = view.image;
  json document = jsonDocument("list", LIST_FORMAT_VERSION);
  document["image"] = view.path;
  document["size"] = regions.imageSize;
  document["regions"] = {
      {"topBase", regions.topBase},
      {"areaStart", regions.areaStart},
      {"chainStart", regions.chainStart},
      {"areaLimit", regions.areaLimit},
      {"systemBiosOffset", regions.systemBiosOffset},
      {"largeImage", regions.isLargeImage},
      {"bankedBootBlock", regions.bankedBootBlock},
  };
  json components = json::array();
  for (const ComponentEntry& entry : report.components) {
    components.push_back(componentJson(entry, digestComponent(view, entry)));
  }
  document["components"] = components;
  document["chain"] = {{"end", chainEndName(view.chainEnd)}, {"endOffset", view.chainEndOffset}};
  document["space"] = {{"total", report.space.space},
                       {"used", report.space.used},
                       {"remaining", report.space.remaining}};
  if (report.checksum) {
    const ChecksumState& checksum = *report.checksum;
    document["checksum"] = {{"page", checksum.page},
                            {"offset", checksum.firstByte},
                            {"stored", {checksum.stored, checksum.storedSecond}},
                            {"computed", checksum.computed},
                            {"correct", checksum.stored == checksum.computed}};
  } else {
    document["checksum"] = nullptr;
  }
  if (report.bootVga) {
    document["bootBlockVga"] = {{"offset", report.bootVga->offset},
                                {"roomSize", report.bootVga->roomSize},
                                {"present", report.bootVga->present},
                                {"romSize", report.bootVga->romSize}};
  } else {
    document["bootBlockVga"] = nullptr;
  }
  json microcode = json::array();
  for (const MicrocodeEntry& entry : report.microcode) {
    if (entry.shown) microcode.push_back(microcodeJson(entry));
  }
  document["microcode"] = microcode;
  return document;
}

std::string verificationText(const ImageReport& report, const Verification& verification,
                             const CliOutput& output) {
  std::string text;
  for (const Problem& problem : verification.problems) {
    text += output.styled(problemLine(report, problem), Style::Bad) + "\n";
  }
  if (output.quiet()) return text;
  const std::string path = platform::printableText(report.view->path);
  const size_t count = verification.problems.size();
  if (count == 0) {
    text += path + ": " + output.styled("intact", Style::Good) + " (" +
            checkedSummary(report, verification) + ")\n";
  } else {
    text +=
        path + ": " +
        output.styled(formatText("%zu problem%s found", count, count == 1 ? "" : "s"), Style::Bad) +
        " (" + checkedSummary(report, verification) + ")\n";
  }
  return text;
}

std::string verificationJson(const ImageReport& report, const Verification& verification) {
  json document = jsonDocument("verify", VERIFY_FORMAT_VERSION);
  document["image"] = report.view->path;
  document["intact"] = verification.problems.empty();
  json problems = json::array();
  for (const Problem& problem : verification.problems) {
    json entry;
    entry["check"] = checkName(problem.check);
    const ComponentEntry* component = componentAt(report, problem.component);
    entry["component"] = component ? json(component->index) : json(nullptr);
    entry["componentLabel"] = component ? json(componentLabel(*component)) : json(nullptr);
    entry["offset"] = problem.offset;
    entry["message"] = problem.message;
    problems.push_back(entry);
  }
  document["problems"] = problems;
  document["checked"] = {{"components", report.components.size()},
                         {"membersDecoded", verification.membersDecoded},
                         {"optionRoms", verification.optionRomsChecked},
                         {"microcodeRecords", verification.microcodeRecordsChecked}};
  return jsonText(document);
}

}  // namespace torva::cli
