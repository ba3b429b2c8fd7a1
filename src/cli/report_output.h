// The texts of --list and --verify: a table for people, or one JSON document.
#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "cli/cli_output.h"
#include "cli/image_report.h"
#include "cli/verification.h"

namespace torva::cli {

std::string listingText(const ImageReport& report, const CliOutput& output);
std::string listingJson(const ImageReport& report);
// The document of a run with --json that failed before its command's own document could be made
// (a wrong command line, an image --list or --verify cannot use, an internal error): `command`
// ("list", "verify", ...; none when the command line was not understood), the exit status and the
// message, which standard error shows too.
std::string failureJson(std::optional<std::string> command, int status, const std::string& code,
                        const std::string& text);
std::string versionJson(const std::string& version);
std::string helpJson(const std::string& scripting, const std::string& legacy);

// The versions of the JSON documents the interface prints. Each document carries its name and
// version ("document", "formatVersion"), and schemas/<document>.schema.json describes it: a change
// to a document's fields needs a new version here and in its schema.
inline constexpr int LIST_FORMAT_VERSION = 1;
inline constexpr int VERIFY_FORMAT_VERSION = 1;
inline constexpr int MANIFEST_FORMAT_VERSION = 1;
inline constexpr int FAILURE_FORMAT_VERSION = 1;
inline constexpr int VERSION_FORMAT_VERSION = 1;
inline constexpr int HELP_FORMAT_VERSION = 1;

// A JSON object with a document's name and format version, for the document's other members.
nlohmann::json jsonDocument(const char* document, int formatVersion);

// What a component record says of its data: the CRC-16 the header stores, the CRC-16 and the
// SHA-256 of the data as it decodes, or why it does not decode.
struct DataDigest {
  std::optional<uint16_t> storedCrc;  // none where no member header stands
  std::optional<uint16_t> computedCrc;
  std::optional<std::string> sha256;
  std::optional<std::string> error;
};
DataDigest digestComponent(const ImageView& view, const ComponentEntry& entry);

// The document that listingJson prints, for callers that add to it.
nlohmann::json listingDocument(const ImageReport& report);
// The --list --json record of one component.
nlohmann::json componentJson(const ComponentEntry& entry, const DataDigest& digest);
// A JSON document as the interface prints it: indented, invalid text replaced, a line end.
std::string jsonText(const nlohmann::json& document);

// One line per problem, then the summary (which `quiet` leaves out).
std::string verificationText(const ImageReport& report, const Verification& verification,
                             const CliOutput& output);
std::string verificationJson(const ImageReport& report, const Verification& verification);

// "SLOT1 ", "MOBILE", ... as the listing names the package of a microcode update, unpadded.
std::string microcodePackage(uint32_t processorFlags);

}  // namespace torva::cli
