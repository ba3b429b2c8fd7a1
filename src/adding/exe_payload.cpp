#include "adding/exe_payload.h"

#include <optional>
#include <vector>

#include "image/little_endian.h"

namespace torva::adding {
namespace {

constexpr size_t COPY_CHUNK = 0x8000;
constexpr size_t HEADER_SIZE_FIELD = 8;

// Copies `from` (from its current position to its end) to the current position of `to`.
LoadModule copyRest(platform::File& from, platform::File& to) {
  std::vector<uint8_t> chunk(COPY_CHUNK);
  for (;;) {
    size_t n = from.read(chunk.data(), chunk.size());
    if (n == 0) break;
    if (to.write(chunk.data(), n) != n) return LoadModule::WriteFailed;
  }
  return from.failed() ? LoadModule::ReadFailed : LoadModule::Extracted;
}

}  // namespace

LoadModule extractLoadModule(platform::File& executable, platform::File& target,
                             std::span<const uint8_t> head) {
  if (head.size() < HEADER_SIZE_FIELD + 2) return LoadModule::BadHeader;
  const uint64_t headerBytes =
      uint64_t{image::littleEndian16(head.data() + HEADER_SIZE_FIELD)} * 16;
  if (headerBytes > executable.size()) return LoadModule::BadHeader;
  if (!executable.seek(headerBytes)) return LoadModule::ReadFailed;
  return copyRest(executable, target);
}

AcpiTable buildAcpiTable(const std::string& tablePath, const std::string& dsdtPath) {
  std::optional<platform::File> table =
      platform::File::open(tablePath, platform::OpenMode::ReadWrite);
  if (!table) return AcpiTable::TableMissing;
  const uint64_t tableLength = table->size();
  if (tableLength == 0) return AcpiTable::TableEmpty;
  std::optional<platform::File> dsdt = platform::File::open(dsdtPath, platform::OpenMode::Read);
  if (!dsdt) return AcpiTable::DsdtMissing;
  if (!table->seek(tableLength)) return AcpiTable::WriteFailed;
  LoadModule copied = copyRest(*dsdt, *table);
  if (copied != LoadModule::Extracted || !table->close()) return AcpiTable::WriteFailed;
  return AcpiTable::Built;
}

}  // namespace torva::adding
