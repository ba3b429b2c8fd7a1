// Components that arrive wrapped in a DOS executable ("MZ" file), and the ACPI table file.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "platform/file.h"

namespace torva::adding {

inline constexpr const char* ACPI_TABLE_FILE = "ACPITBL.BIN";
inline constexpr const char* DSDT_FILE = "DSDT.AML";

enum class LoadModule {
  Extracted,
  BadHeader,  // the header size field is missing or points past the end of the file
  ReadFailed,
  WriteFailed,
};

// Copies the load module of `executable` (everything from its header size, in 16-byte
// paragraphs at bytes 8 and 9 of `head`, to the end of the file, so data appended after the load
// image comes along) to the current position of `target`. `head` holds the executable's first
// bytes as read, at most the file's length.
LoadModule extractLoadModule(platform::File& executable, platform::File& target,
                             std::span<const uint8_t> head);

// The same load module into memory.
LoadModule extractLoadModule(platform::File& executable, std::vector<uint8_t>& module,
                             std::span<const uint8_t> head);

enum class AcpiTable {
  Built,         // the DSDT now follows the table bytes
  TableMissing,  // the table file cannot be opened; nothing was made
  TableEmpty,    // the table file is empty and stays so
  DsdtMissing,   // no DSDT to append; the table file keeps its content
  WriteFailed,
};

// Appends the whole of `dsdtPath` to the table file `tablePath` (which is not created).
AcpiTable buildAcpiTable(const std::string& tablePath = ACPI_TABLE_FILE,
                         const std::string& dsdtPath = DSDT_FILE);

}  // namespace torva::adding
