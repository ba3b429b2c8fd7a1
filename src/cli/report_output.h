// The texts of --list and --verify: a table for people, or one JSON document.
#pragma once

#include <nlohmann/json.hpp>
#include <string>

#include "cli/cli_output.h"
#include "cli/image_report.h"
#include "cli/verification.h"

namespace torva::cli {

std::string listingText(const ImageReport& report, const CliOutput& output);
std::string listingJson(const ImageReport& report);
// The document that listingJson prints, for callers that add to it.
nlohmann::json listingDocument(const ImageReport& report);
// The --list --json record of one component.
nlohmann::json componentJson(const ComponentEntry& entry);
// A JSON document as the interface prints it: indented, invalid text replaced, a line end.
std::string jsonText(const nlohmann::json& document);

// One line per problem, then the summary (which `quiet` leaves out).
std::string verificationText(const ImageReport& report, const Verification& verification,
                             const CliOutput& output);
std::string verificationJson(const ImageReport& report, const Verification& verification);

// "SLOT1 ", "MOBILE", ... as the listing names the package of a microcode update, unpadded.
std::string microcodePackage(uint32_t processorFlags);

}  // namespace torva::cli
