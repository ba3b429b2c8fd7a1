/*
 * Draws the layout of an image as a text bar with a list and, on request, as an SVG picture.
 * runMap() opens the image and builds its report, layoutInput() reduces that to positions, and
 * chain::layoutRegions() turns these into the regions that mapText() and mapSvg() both draw. The
 * two share keyOf() and describe(), so a key or label means the same in both. The picture is
 * written before the text is output, and a failure to write it ends the run without the text.
 */
#include "cli/image_map.h"

#include <algorithm>
#include <variant>

#include "cli/dispatch.h"
#include "image/image_layout.h"
#include "platform/console.h"
#include "platform/file.h"
#include "platform/work_file.h"

namespace torva::cli {
namespace {

using chain::LayoutRegion;
using chain::RegionKind;
using platform::formatText;

constexpr uint32_t BANK_SIZE = 0x10000;
constexpr const char* COMPONENT_KEYS = "123456789abcdefghijklmnopqrstuvwxyz";
constexpr const char* RESET = "\x1b[0m";

// The key for the bar, the list and the picture. Component 1 is '1', 10 is 'a' and 35 is 'z'; from
// 36 on they share '+', as does a region without an index. None of the keys is a markup character,
// which lets mapSvg() print them unescaped.
char keyOf(const LayoutRegion& region) {
  switch (region.kind) {
    case RegionKind::Other:
      return '-';
    case RegionKind::SystemBios:
      return 'S';
    case RegionKind::Component: {
      const size_t index = region.component.value_or(0);
      const std::string_view keys = COMPONENT_KEYS;
      return index >= 1 && index <= keys.size() ? keys[index - 1] : '+';
    }
    case RegionKind::FreeSpace:
      return '.';
    case RegionKind::MicrocodeArea:
      return 'M';
    case RegionKind::BootVgaRoom:
      return 'V';
    case RegionKind::ChecksumPage:
      return 'C';
    case RegionKind::BootBlock:
      return 'B';
  }
  return '?';
}

// Background colours on the terminal; components take turns so that neighbours stand apart.
const char* escapeOf(const LayoutRegion& region) {
  switch (region.kind) {
    case RegionKind::Other:
      return "\x1b[2m";
    case RegionKind::SystemBios:
      return "\x1b[30;44m";
    case RegionKind::Component:
      // Odd indexes are green and even ones yellow, the same turns as in fillOf(), so terminal and
      // picture agree.
      return region.component.value_or(0) % 2 == 1 ? "\x1b[30;42m" : "\x1b[30;43m";
    case RegionKind::FreeSpace:
      // An empty string means no colour, and mapText() tests for it so that it adds no reset code
      // either.
      return "";
    case RegionKind::MicrocodeArea:
      return "\x1b[30;45m";
    case RegionKind::BootVgaRoom:
      return "\x1b[30;46m";
    case RegionKind::ChecksumPage:
      return "\x1b[30;41m";
    case RegionKind::BootBlock:
      return "\x1b[30;47m";
  }
  return "";
}

// Fill colours of the picture.
const char* fillOf(const LayoutRegion& region) {
  switch (region.kind) {
    case RegionKind::Other:
      return "#d9d9d9";
    case RegionKind::SystemBios:
      return "#6b8fd6";
    case RegionKind::Component:
      return region.component.value_or(0) % 2 == 1 ? "#7cc47c" : "#e8c25a";
    case RegionKind::FreeSpace:
      return "#ffffff";
    case RegionKind::MicrocodeArea:
      return "#c47cc4";
    case RegionKind::BootVgaRoom:
      return "#6cc9c9";
    case RegionKind::ChecksumPage:
      return "#e06666";
    case RegionKind::BootBlock:
      return "#9e9e9e";
  }
  return "#ffffff";
}

// The component index of a region is used as a position in report.components, which has to be the
// report the regions were made from and has to hold the system BIOS at position 0.
std::string describe(const ImageReport& report, const LayoutRegion& region) {
  switch (region.kind) {
    case RegionKind::Other:
      return "other bytes";
    case RegionKind::SystemBios: {
      const std::string& name = report.components[0].member.storedName;
      return name.empty() ? "system BIOS" : "system BIOS (" + name + ")";
    }
    case RegionKind::Component:
      return componentLabel(report.components[region.component.value_or(0)]);
    case RegionKind::FreeSpace:
      return "free space";
    case RegionKind::MicrocodeArea:
      return "boot-block microcode area";
    case RegionKind::BootVgaRoom:
      // An empty room is still a region of its own, so the label has to tell whether a ROM is in
      // it.
      return report.bootVga && report.bootVga->present
                 ? formatText("boot-block VGA room, a ROM of %u bytes", report.bootVga->romSize)
                 : std::string("boot-block VGA room, empty");
    case RegionKind::ChecksumPage:
      // The two checksum bytes are the last of a 4 KB page, so a page at 0xD000 names 0x00DFFE.
      return formatText("checksum page (bytes at 0x%06X)", region.offset + 0xFFE);
    case RegionKind::BootBlock:
      return "boot block";
  }
  return "";
}

// Text for XML: markup characters escaped, bytes outside ASCII as the characters of their
// values, control characters as '?'.
std::string xmlText(const std::string& text) {
  std::string out;
  for (const char c : text) {
    // Taken as unsigned, a byte such as 0xE9 compares as 233 and prints as &#xE9;. As a signed
    // char it would be negative, fail the test for 0x80 and count as a control character.
    const auto byte = static_cast<unsigned char>(c);
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      case '\'':
        out += "&apos;";
        break;
      default:
        // What comes out is plain ASCII whatever the stored name held, so it fits the UTF-8
        // declaration of the picture. Tabs and line ends become '?' too. Text must pass through
        // once only, or &amp; would turn into &amp;amp;.
        if (byte >= 0x80) {
          out += formatText("&#x%X;", byte);
        } else if (byte < 0x20 || byte == 0x7F) {
          out += '?';
        } else {
          out += c;
        }
    }
  }
  return out;
}

}  // namespace

// Gathers the parts of the report that have a place in the image; a part that is absent stays
// unset. Overlaps are not settled here but left to chain::layoutRegions().
chain::LayoutInput layoutInput(const ImageReport& report) {
  const ImageView& view = *report.view;
  const image::BiosImage& image = view.image;
  chain::LayoutInput input;
  input.imageSize = image.imageSize;
  const ComponentEntry& system = report.components[0];
  if (system.member.isMember) {
    // Without a chain the system BIOS stands at topBase alone, as long as its member.
    const uint64_t length = image.chainStart == 0 ? system.member.memberLength : system.space;
    // The second value is a length, cut at the end of the image: 0x9000 bytes from 0x38000 in an
    // image of 0x40000 bytes become 0x8000. The pairs for free space and the microcode area below
    // hold a start and an end instead.
    input.systemBios = std::make_pair(
        system.member.offset,
        static_cast<uint32_t>(std::min<uint64_t>(length, image.imageSize - system.member.offset)));
  }
  for (size_t i = 1; i < report.components.size(); ++i) {
    const ComponentEntry& entry = report.components[i];
    // The index travels with the region and leads describe() back to the entry, so it has to equal
    // the entry's position in the report. Holding the length to the image size keeps the cast to
    // 32 bits from losing anything.
    input.components.push_back(
        {entry.index, entry.member.offset,
         static_cast<uint32_t>(std::min<uint64_t>(entry.member.memberLength, image.imageSize))});
  }
  // What follows the chain counts as free only when the chain ended there in free space, and only
  // up to the area's limit; any other ending leaves it unmarked.
  if (view.chainEnd == ChainEnd::FreeSpace && view.chainEndOffset < image.areaLimit) {
    input.freeSpace = std::make_pair(view.chainEndOffset, image.areaLimit);
  }
  // The start begins at the highest value and the end at 0, so without records in the boot-block
  // area the test below fails and no area is set. Records of 0x800 bytes at 0x3C000 and 0x3D000
  // give one area from 0x3C000 to 0x3D800, with the gap between them included.
  uint64_t microcodeFrom = UINT64_MAX;
  uint64_t microcodeTo = 0;
  for (const MicrocodeEntry& entry : report.microcode) {
    if (entry.source != chain::MicrocodeSource::BootBlockArea) continue;
    microcodeFrom = std::min<uint64_t>(microcodeFrom, entry.offset);
    microcodeTo = std::max<uint64_t>(microcodeTo, uint64_t{entry.offset} + entry.record.size);
  }
  if (microcodeTo > microcodeFrom) {
    input.microcodeArea =
        std::make_pair(static_cast<uint32_t>(microcodeFrom), static_cast<uint32_t>(microcodeTo));
  }
  if (view.bootVgaRoom) input.bootVgaRoom = std::make_pair(*view.bootVgaRoom, view.bootVgaRoomEnd);
  if (report.checksum) input.checksumPage = report.checksum->page;
  input.hasBootBlock = image.imageSize >= image::TOP_AREA_SIZE;
  return input;
}

// The regions must not be empty, as the list prints the last byte of each. The output is asked
// only for its colour and styling; the caller prints the text.
std::string mapText(const ImageReport& report, const std::vector<LayoutRegion>& regions,
                    const CliOutput& output) {
  const uint32_t size = report.view->image.imageSize;
  const bool colour = output.outColour();
  std::string text =
      output.styled(report.view->path, Style::Bold) +
      formatText(": %u bytes (%.2fK), a column for about %u bytes\n", size, size / 1024.0,
                 static_cast<uint32_t>((size + MAP_BAR_WIDTH - 1) / MAP_BAR_WIDTH));
  const std::vector<size_t> cells = chain::apportionCells(regions, MAP_BAR_WIDTH);
  text += "[";
  for (size_t i = 0; i < regions.size(); ++i) {
    // A region too small for a cell is missing from the bar but still has its line in the list
    // below.
    if (cells[i] == 0) continue;
    const std::string run(cells[i], keyOf(regions[i]));
    const char* escape = escapeOf(regions[i]);
    text += colour && *escape != '\0' ? escape + run + RESET : run;
  }
  text += "]\n";
  const std::string last = formatText("0x%06X", size);
  // The spaces make this line as long as the bar with its two brackets, so the size ends under the
  // closing one. That holds only while the cells add up to MAP_BAR_WIDTH.
  text += "0x000000" + std::string(MAP_BAR_WIDTH + 2 - 8 - last.size(), ' ') + last + "\n\n";
  for (const LayoutRegion& region : regions) {
    std::string key(1, keyOf(region));
    const char* escape = escapeOf(region);
    // Colour codes would upset a padded column, so the key is printed with a plain %s and the
    // padding is in the fixed text around it.
    if (colour && *escape != '\0') key = escape + key + RESET;
    text += formatText("  %s  0x%06X-0x%06X %8u  ", key.c_str(), region.offset,
                       static_cast<uint32_t>(region.end() - 1), region.length) +
            describe(report, region) + "\n";
  }
  return text;
}

std::string mapSvg(const ImageReport& report, const std::vector<LayoutRegion>& regions) {
  constexpr int LEFT = 120;        // room for the bank labels
  constexpr int ROW_WIDTH = 1024;  // 64 bytes a pixel
  constexpr int ROW_HEIGHT = 36;
  constexpr int ROW_GAP = 10;
  constexpr int TOP = 40;
  constexpr int LEGEND_LINE = 20;
  constexpr double CHARACTER_WIDTH = 6.5;  // of the 11-pixel labels, for telling what fits
  const uint32_t size = report.view->image.imageSize;
  // Rounded up, so a bank that is only partly filled gets a row: 0x30000 bytes make 3 rows and
  // 0x30001 make 4.
  const uint32_t banks = (size + BANK_SIZE - 1) / BANK_SIZE;
  // With 4 banks the rows end at 40 + 4 * 46 = 224; 10 regions then make the picture 224 + 20 +
  // 200 + 10 = 454 high. The legend below starts from the same rowsEnd, so the two sums have to
  // change together.
  const int rowsEnd = TOP + static_cast<int>(banks) * (ROW_HEIGHT + ROW_GAP);
  const int height = rowsEnd + 20 + static_cast<int>(regions.size()) * LEGEND_LINE + 10;
  const int width = LEFT + ROW_WIDTH + 20;
  // Takes offsets from 0 up to and including the bank size: 0 is at 120, 0x8000 at 632 and 0x10000
  // at 1144, the right edge of the row.
  const auto x = [](uint64_t offsetInBank) {
    return LEFT + static_cast<double>(offsetInBank) * ROW_WIDTH / BANK_SIZE;
  };
  std::string svg = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
  svg += formatText(
      "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"%d\" height=\"%d\" viewBox=\"0 0 %d "
      "%d\" font-family=\"sans-serif\" font-size=\"11\">\n",
      width, height, width, height);
  svg += "<title>" + xmlText(report.view->path) + formatText(": %u bytes</title>\n", size);
  svg += "<rect x=\"0\" y=\"0\" width=\"100%\" height=\"100%\" fill=\"#fafafa\"/>\n";
  svg += formatText(
      "<text x=\"10\" y=\"24\" font-size=\"15\" font-weight=\"bold\">%s: %u bytes, "
      "one row per 64 KB bank</text>\n",
      xmlText(report.view->path).c_str(), size);
  for (uint32_t bank = 0; bank < banks; ++bank) {
    const int y = TOP + static_cast<int>(bank) * (ROW_HEIGHT + ROW_GAP);
    svg += formatText("<text x=\"10\" y=\"%d\">bank %u 0x%06X</text>\n", y + ROW_HEIGHT / 2 + 4,
                      bank, bank * BANK_SIZE);
  }
  for (size_t n = 0; n < regions.size(); ++n) {
    const LayoutRegion& region = regions[n];
    const std::string label = describe(report, region);
    // A component's id follows its index and so does not depend on the regions around it; other
    // ids follow the place in the list and shift when a region comes or goes before them.
    const std::string id = region.kind == RegionKind::Component
                               ? formatText("component-%zu", region.component.value_or(0))
                               : formatText("region-%zu", n);
    const char* cls = region.kind == RegionKind::Component ? "component" : "region";
    svg += formatText("<g id=\"%s\" class=\"%s\" aria-label=\"%s\">\n", id.c_str(), cls,
                      xmlText(label).c_str());
    svg += "<title>" +
           xmlText(formatText("0x%06X-0x%06X, %u bytes: ", region.offset,
                              static_cast<uint32_t>(region.end() - 1), region.length) +
                   label) +
           "</title>\n";
    // One rectangle per bank the region touches; the label goes into the widest.
    uint64_t at = region.offset;
    double widest = 0;
    double labelX = 0;
    int labelY = 0;
    while (at < region.end()) {
      // A region from 0x18000 to 0x28000 is drawn as the right half of bank 1 and the left half of
      // bank 2, 512 pixels each. On such a tie the first part keeps the label, since a later one
      // must be wider to take it.
      const uint64_t bank = at / BANK_SIZE;
      const uint64_t bankEnd = std::min<uint64_t>((bank + 1) * BANK_SIZE, region.end());
      const double left = x(at - bank * BANK_SIZE);
      const double right = x(bankEnd - bank * BANK_SIZE);
      const int y = TOP + static_cast<int>(bank) * (ROW_HEIGHT + ROW_GAP);
      // A few bytes would be too thin to see, so half a pixel is the least width drawn; 16 bytes
      // are really a quarter. The label below still goes by the true width.
      svg += formatText(
          "<rect x=\"%.2f\" y=\"%d\" width=\"%.2f\" height=\"%d\" fill=\"%s\" stroke=\"#333333\" "
          "stroke-width=\"0.5\"/>\n",
          left, y, std::max(right - left, 0.5), ROW_HEIGHT, fillOf(region));
      if (right - left > widest) {
        widest = right - left;
        labelX = left;
        labelY = y;
      }
      at = bankEnd;
    }
    const std::string shortLabel =
        region.kind == RegionKind::Component ? std::string(1, keyOf(region)) : std::string();
    std::string shown = label;
    // A label of 20 characters needs 136 pixels, which is 8704 bytes in one bank. If it doesn't
    // fit, a component falls back to its key, which needs 10.5 pixels, and other regions go
    // without text; the title and the legend still name them. The length is measured before
    // escaping, as the reader sees it.
    if (shown.size() * CHARACTER_WIDTH + 6 > widest) shown = shortLabel;
    if (!shown.empty() && shown.size() * CHARACTER_WIDTH + 4 <= widest) {
      svg += formatText("<text x=\"%.2f\" y=\"%d\">%s</text>\n", labelX + 3,
                        labelY + ROW_HEIGHT / 2 + 4, xmlText(shown).c_str());
    }
    svg += "</g>\n";
  }
  // The legend: every region with its colour, key, offsets and size.
  for (size_t n = 0; n < regions.size(); ++n) {
    const LayoutRegion& region = regions[n];
    const int y = rowsEnd + 20 + static_cast<int>(n) * LEGEND_LINE;
    svg += formatText(
        "<rect x=\"10\" y=\"%d\" width=\"14\" height=\"14\" fill=\"%s\" stroke=\"#333333\" "
        "stroke-width=\"0.5\"/>\n",
        y - 11, fillOf(region));
    svg += formatText("<text x=\"32\" y=\"%d\">%c  0x%06X-0x%06X  %u bytes  %s</text>\n", y,
                      keyOf(region), region.offset, static_cast<uint32_t>(region.end() - 1),
                      region.length, xmlText(describe(report, region)).c_str());
  }
  svg += "</svg>\n";
  return svg;
}

// The image comes from `store` when one is given, as with the edits. The text map is output with
// or without a picture.
int runMap(const CliOptions& options, CliOutput& output, engine::ImageStore* store) {
  std::variant<ImageView, UnusableImage> opened = openImageView(options.image, store);
  if (const auto* unusable = std::get_if<UnusableImage>(&opened)) {
    output.error(unusable->message);
    return STATUS_UNUSABLE_IMAGE;
  }
  const ImageReport report = buildReport(std::get<ImageView>(opened));
  const std::vector<LayoutRegion> regions = chain::layoutRegions(layoutInput(report));
  if (options.svg) {
    const std::string& path = *options.svg;
    // Checked before anything is drawn or written, because the picture would otherwise replace the
    // image it shows. Equal paths are enough; sameFile() is asked only when they are spelled
    // differently.
    if (path == options.image || platform::sameFile(path, options.image)) {
      output.error(path + " is the image itself; nothing was written");
      return STATUS_FAILED;
    }
    const std::string svg = mapSvg(report, regions);
    // The span only looks into the string, which therefore has to live until the call returns. A
    // value that comes back is the error message.
    if (std::optional<std::string> error = platform::writeAnswer(
            path,
            std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(svg.data()), svg.size()))) {
      output.error("can't write " + path + ": " + *error);
      return STATUS_FAILED;
    }
  }
  output.result(mapText(report, regions, output));
  return STATUS_DONE;
}

}  // namespace torva::cli
