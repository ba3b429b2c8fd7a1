/*
 * Turns the facts gathered from two images into one ImageComparison, working on values in memory
 * without reading or writing an image. compareImages first has the components paired, then
 * measures each pair through differenceOf, which calls dataChange when the decoded data differ.
 * The used flags filled during pairing decide what is left to report as added or removed. After
 * the components come the facts of the whole image: size, checksum bytes, free space, boot VGA
 * ROM, microcode records and the bytes outside the area.
 */
#include "chain/image_comparison.h"

#include <algorithm>
#include <deque>
#include <map>
#include <optional>
#include <tuple>

#include "lzh/crc16.h"

namespace torva::chain {
namespace {

// Two indexes, one into each side's component vector, and the pass that joined them. An index
// appears in at most one pair, because both sides are marked used as soon as they are paired.
struct Pair {
  size_t before;
  size_t after;
  MatchedBy matchedBy;
};

// Pairs the components: system BIOS with system BIOS, then by type code in chain order, then
// option ROMs left over by their PCI identity within their family. Each pass keeps the old
// components waiting for a partner in a map, so that a chain of many members is paired in
// n log n.
std::vector<Pair> matchComponents(const std::vector<ComponentFacts>& before,
                                  const std::vector<ComponentFacts>& after,
                                  std::vector<bool>& usedBefore, std::vector<bool>& usedAfter) {
  std::vector<Pair> pairs;
  // Runs one pass. keyOf returns an optional key, and a component without a key sits the pass out
  // and stays free for a later one.
  const auto pairUp = [&](auto keyOf, MatchedBy by) {
    using Key = typename decltype(keyOf(before[0]))::value_type;
    std::map<Key, std::deque<size_t>> waiting;
    for (size_t i = 0; i < before.size(); ++i) {
      if (usedBefore[i]) continue;
      if (const auto key = keyOf(before[i])) waiting[*key].push_back(i);
    }
    for (size_t j = 0; j < after.size(); ++j) {
      if (usedAfter[j]) continue;
      const auto key = keyOf(after[j]);
      if (!key) continue;
      const auto it = waiting.find(*key);
      if (it == waiting.end() || it->second.empty()) continue;
      // The oldest waiting component goes first, so duplicates pair in chain order. With two old
      // members of one key and one new, the first old one is paired and the second stays unused.
      const size_t i = it->second.front();
      it->second.pop_front();
      usedBefore[i] = usedAfter[j] = true;
      pairs.push_back({i, j, by});
    }
  };
  if (before.empty() || after.empty()) return pairs;
  // Every system BIOS gets the same key, so a changed type code does not keep two of them apart;
  // it shows up later as a field difference.
  pairUp(
      [](const ComponentFacts& c) { return c.systemBios ? std::optional<int>(0) : std::nullopt; },
      MatchedBy::Slot);
  pairUp(
      [](const ComponentFacts& c) {
        return c.systemBios ? std::nullopt : std::optional<uint16_t>(c.typeCode);
      },
      MatchedBy::Slot);
  // Sees only what the type code pass left over. The family is part of the key, so the same PCI
  // identity in two different families does not pair. A ROM paired here has a new type code, so
  // differenceOf reports it as Changed rather than Moved.
  pairUp(
      [](const ComponentFacts& c) {
        using Key = std::pair<image::SlotFamily, image::PciIdentity>;
        if (c.systemBios || c.family == image::SlotFamily::None || !c.identity) {
          return std::optional<Key>();
        }
        return std::optional<Key>(Key{c.family, *c.identity});
      },
      MatchedBy::PciIdentity);
  return pairs;
}

DataChange dataChange(const ComponentFacts& a, const ComponentFacts& b) {
  DataChange change;
  if (a.data) change.before = digestOf(*a.data);
  if (b.data) change.after = digestOf(*b.data);
  // Offsets can be compared only when both sides decoded; otherwise firstDifference stays empty
  // and differingBytes stays 0.
  if (a.data && b.data) {
    const std::vector<uint8_t>& x = *a.data;
    const std::vector<uint8_t>& y = *b.data;
    const size_t common = std::min(x.size(), y.size());
    for (size_t i = 0; i < common; ++i) {
      if (x[i] == y[i]) continue;
      if (!change.firstDifference) change.firstDifference = i;
      ++change.differingBytes;
    }
    const size_t longer = std::max(x.size(), y.size());
    // The tail of the longer side counts as differing. For sizes 10 and 12 with the first 10 bytes
    // equal, firstDifference is 10 and differingBytes is 2.
    if (longer > common) {
      if (!change.firstDifference) change.firstDifference = common;
      change.differingBytes += longer - common;
    }
  }
  return change;
}

ComponentDifference differenceOf(const ComponentFacts& a, const ComponentFacts& b,
                                 const Pair& pair) {
  ComponentDifference difference;
  difference.before = pair.before;
  difference.after = pair.after;
  difference.matchedBy = pair.matchedBy;
  const auto field = [&difference](Field which, const FieldValue& x, const FieldValue& y) {
    if (x != y) difference.fields.push_back({which, x, y});
  };
  field(Field::TypeCode, uint64_t{a.typeCode}, uint64_t{b.typeCode});
  field(Field::LoadOffset, uint64_t{a.loadOffset}, uint64_t{b.loadOffset});
  field(Field::Method, a.method, b.method);
  field(Field::PackedSize, uint64_t{a.packedSize}, uint64_t{b.packedSize});
  field(Field::OriginalSize, uint64_t{a.originalSize}, uint64_t{b.originalSize});
  field(Field::StoredName, a.storedName, b.storedName);
  // Decoded data: compared when either side decodes; both undecodable is left to the bytes.
  if ((a.data || b.data) && (!a.data || !b.data || *a.data != *b.data)) {
    difference.data = dataChange(a, b);
  }
  // Set only when nothing more specific explains the difference. When neither side decodes,
  // difference.data is empty, so unequal packed bytes under equal fields show up here.
  difference.memberBytesDiffer =
      difference.fields.empty() && !difference.data && a.memberDigest != b.memberDigest;
  const bool changed =
      !difference.fields.empty() || difference.data || difference.memberBytesDiffer;
  // Moved here means only that the contents are equal, as offsets are not looked at; the caller
  // compares them and counts a pair at the same offset as unchanged.
  difference.change = changed ? ComponentChange::Changed : ComponentChange::Moved;
  return difference;
}

using MicrocodeKey = std::tuple<MicrocodeSource, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t,
                                uint32_t, uint32_t, bool>;

// The record's offset is left out, so a record that merely shifted is neither added nor removed.
// The source is included, so one that went from a component to the boot block area counts as both.
MicrocodeKey keyOf(const MicrocodeFacts& facts) {
  const MicrocodeRecord& r = facts.record;
  return {facts.source, r.headerVersion,  r.updateRevision, r.date,      r.processorSignature,
          r.checksum,   r.processorFlags, r.size,           r.checksumOk};
}

// The records of `from` that `other` has not, counting repeated records one by one.
std::vector<MicrocodeFacts> recordsMissingIn(const std::vector<MicrocodeFacts>& from,
                                             const std::vector<MicrocodeFacts>& other) {
  std::map<MicrocodeKey, size_t> present;
  for (const MicrocodeFacts& record : other) ++present[keyOf(record)];
  std::vector<MicrocodeFacts> missing;
  for (const MicrocodeFacts& record : from) {
    const auto it = present.find(keyOf(record));
    if (it != present.end() && it->second > 0) {
      // Each match uses up one copy: a record held twice in `from` and once in `other` is reported
      // missing once.
      --it->second;
    } else {
      missing.push_back(record);
    }
  }
  return missing;
}

bool outsideArea(const ImageFacts& facts, uint64_t offset) {
  if (offset >= facts.areaStart && offset < facts.areaLimit) return false;
  if (facts.checksumOffset && offset >= *facts.checksumOffset && offset < *facts.checksumOffset + 2)
    return false;
  if (facts.bootVgaRoom && offset >= facts.bootVgaRoom->first && offset < facts.bootVgaRoom->second)
    return false;
  return true;
}

std::vector<ByteRange> outsideRanges(const ImageFacts& a, const ImageFacts& b) {
  std::vector<ByteRange> ranges;
  const size_t common = std::min(a.bytes.size(), b.bytes.size());
  for (size_t i = 0; i < common; ++i) {
    // The offset must be outside in both images, so a byte that lies in either one's area,
    // checksum or VGA room is skipped.
    if (a.bytes[i] == b.bytes[i] || !outsideArea(a, i) || !outsideArea(b, i)) continue;
    const auto at = static_cast<uint32_t>(i);
    // With a range at 100 of length 1, a difference at 109 still joins (100 + 1 + 8 = 109), giving
    // length 10 with 2 differing; one at 110 starts a new range.
    if (!ranges.empty() && ranges.back().offset + ranges.back().length + RANGE_JOIN_GAP >= at) {
      ranges.back().length = at - ranges.back().offset + 1;
      ++ranges.back().differing;
    } else {
      ranges.push_back({at, 1, 1});
    }
  }
  return ranges;
}

std::optional<std::array<uint8_t, 2>> checksumBytes(const ImageFacts& facts) {
  // The sum is taken in 64 bits so that an offset near the 32-bit limit cannot wrap past the
  // check. Both bytes must lie inside the image.
  if (!facts.checksumOffset || uint64_t{*facts.checksumOffset} + 2 > facts.bytes.size()) {
    return std::nullopt;
  }
  return std::array<uint8_t, 2>{facts.bytes[*facts.checksumOffset],
                                facts.bytes[*facts.checksumOffset + 1]};
}

}  // namespace

DataDigest digestOf(std::span<const uint8_t> data) {
  lzh::Crc16 crc;
  // The table must be built before the update below uses it; it belongs to this call's own Crc16.
  lzh::buildCrcTable(crc);
  DataDigest digest;
  digest.size = data.size();
  digest.crc16 = lzh::crcUpdateBlock(crc, 0, data.data(), data.size());
  digest.sha256 = image::sha256(data);
  return digest;
}

ImageComparison compareImages(const ImageFacts& before, const ImageFacts& after) {
  ImageComparison result;
  std::vector<bool> usedBefore(before.components.size(), false);
  std::vector<bool> usedAfter(after.components.size(), false);
  std::vector<Pair> pairs =
      matchComponents(before.components, after.components, usedBefore, usedAfter);
  // Pairs arrive pass by pass, not in the new image's order. Sorting by `after` lets the loop
  // below take the next pair at each used component without searching.
  std::sort(pairs.begin(), pairs.end(),
            [](const Pair& x, const Pair& y) { return x.after < y.after; });
  size_t nextPair = 0;
  for (size_t j = 0; j < after.components.size(); ++j) {
    if (usedAfter[j]) {
      const Pair& pair = pairs[nextPair++];
      const ComponentFacts& a = before.components[pair.before];
      const ComponentFacts& b = after.components[j];
      ComponentDifference difference = differenceOf(a, b, pair);
      if (difference.change == ComponentChange::Moved && a.offset == b.offset) {
        ++result.unchanged;
        continue;
      }
      result.components.push_back(std::move(difference));
      continue;
    }
    ComponentDifference added;
    added.change = ComponentChange::Added;
    added.after = j;
    result.components.push_back(added);
  }
  for (size_t i = 0; i < before.components.size(); ++i) {
    if (usedBefore[i]) continue;
    ComponentDifference removed;
    removed.change = ComponentChange::Removed;
    removed.before = i;
    result.components.push_back(removed);
  }

  if (before.bytes.size() != after.bytes.size()) {
    result.size = Change<uint64_t>{before.bytes.size(), after.bytes.size()};
  }
  const auto checksumBefore = checksumBytes(before);
  const auto checksumAfter = checksumBytes(after);
  if (checksumBefore != checksumAfter) result.checksum = {checksumBefore, checksumAfter};
  if (before.freeSpace != after.freeSpace) result.freeSpace = {before.freeSpace, after.freeSpace};
  if (before.bootVgaRom != after.bootVgaRom) {
    BootVgaChange vga;
    if (before.bootVgaRom) vga.before = digestOf(*before.bootVgaRom);
    if (after.bootVgaRom) vga.after = digestOf(*after.bootVgaRom);
    result.bootVga = vga;
  }
  // The same helper serves both directions: what the new image has beyond the old is added, and
  // with the arguments swapped, removed.
  result.microcodeAdded = recordsMissingIn(after.microcode, before.microcode);
  result.microcodeRemoved = recordsMissingIn(before.microcode, after.microcode);
  result.outsideArea = outsideRanges(before, after);
  return result;
}

const char* fieldName(Field field) {
  switch (field) {
    case Field::TypeCode:
      return "typeCode";
    case Field::LoadOffset:
      return "loadOffset";
    case Field::Method:
      return "method";
    case Field::PackedSize:
      return "packedSize";
    case Field::OriginalSize:
      return "originalSize";
    case Field::StoredName:
      return "storedName";
  }
  // Reached only by a value that is none of the enumerators, since each case returns.
  return "unknown";
}

}  // namespace torva::chain
