/*
 * Strips the DOS header from an executable, leaving its load module in a file or in memory, and
 * joins an ACPI table with its DSDT in one file. Both extractLoadModule overloads take the header
 * size from the caller's `head`, seek past it and read chunks until nothing comes. copyRest is the
 * shared loop for the file-to-file cases and works from the current positions, so the seek has to
 * come first.
 */
#include "adding/exe_payload.h"

#include <optional>
#include <vector>

#include "image/little_endian.h"
#include "platform/work_file.h"

namespace torva::adding {
namespace {

constexpr size_t COPY_CHUNK = 0x8000;
// Offset of the 16-bit header size; reading it needs 10 bytes of `head`.
constexpr size_t HEADER_SIZE_FIELD = 8;

// Copies `from` (from its current position to its end) to the current position of `to`.
LoadModule copyRest(platform::File& from, platform::File& to) {
  std::vector<uint8_t> chunk(COPY_CHUNK);
  for (;;) {
    // A count of 0 ends the loop on a failed read as well as at the end of the file; failed()
    // tells the two apart afterwards.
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
  // A field of 0x0020 gives 0x20 * 16 = 512 bytes to skip. A header exactly as long as the file
  // passes the next check and yields an empty module.
  const uint64_t headerBytes =
      uint64_t{image::littleEndian16(head.data() + HEADER_SIZE_FIELD)} * 16;
  if (headerBytes > executable.size()) return LoadModule::BadHeader;
  if (!executable.seek(headerBytes)) return LoadModule::ReadFailed;
  return copyRest(executable, target);
}

LoadModule extractLoadModule(platform::File& executable, std::vector<uint8_t>& module,
                             std::span<const uint8_t> head) {
  if (head.size() < HEADER_SIZE_FIELD + 2) return LoadModule::BadHeader;
  const uint64_t headerBytes =
      uint64_t{image::littleEndian16(head.data() + HEADER_SIZE_FIELD)} * 16;
  const uint64_t size = executable.size();
  if (headerBytes > size) return LoadModule::BadHeader;
  if (!executable.seek(headerBytes)) return LoadModule::ReadFailed;
  // Old content is dropped only once the header and the seek are good, so BadHeader leaves
  // `module` as it was. A read that fails later leaves the bytes gathered so far.
  module.clear();
  std::vector<uint8_t> chunk(COPY_CHUNK);
  for (;;) {
    const size_t n = executable.read(chunk.data(), chunk.size());
    if (n == 0) break;
    module.insert(module.end(), chunk.begin(), chunk.begin() + static_cast<std::ptrdiff_t>(n));
  }
  return executable.failed() ? LoadModule::ReadFailed : LoadModule::Extracted;
}

AcpiTable buildAcpiTable(const std::string& tablePath, const std::string& dsdtPath) {
  // The table file is a work file: its name is never opened for writing. The table and the DSDT
  // go to a fresh file that is then renamed over it.
  std::string reason;
  std::optional<platform::File> table = platform::File::openRegular(tablePath, reason);
  if (!table) return AcpiTable::TableMissing;
  if (table->size() == 0) return AcpiTable::TableEmpty;
  std::optional<platform::File> dsdt = platform::File::openRegular(dsdtPath, reason);
  if (!dsdt) return AcpiTable::DsdtMissing;
  std::optional<platform::WorkFile> work = platform::WorkFile::create(tablePath, reason);
  if (!work) return AcpiTable::WriteFailed;
  // The table goes first, so the DSDT lands directly behind it. A failed read of either input is
  // also reported as WriteFailed.
  if (copyRest(*table, work->file()) != LoadModule::Extracted ||
      copyRest(*dsdt, work->file()) != LoadModule::Extracted) {
    return AcpiTable::WriteFailed;
  }
  // Closes the old table before the fresh file takes its name, as some systems refuse to replace
  // an open file.
  table.reset();
  std::optional<platform::TempFileGuard> placed = work->putInPlace(reason);
  if (!placed) return AcpiTable::WriteFailed;
  placed->keep();  // the table file stays, as it always did
  return AcpiTable::Built;
}

}  // namespace torva::adding
