// The manifest of an extracted folder read back, and the plan that makes an image hold exactly
// its components: which components to release and which files to add, as values.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "cli/image_report.h"
#include "cli/selector.h"

namespace torva::cli {

// One record of the manifest: one that --extract-all wrote names its component (type code, load
// address, stored name); one the user added has a kind and a file only.
struct ManifestRecord {
  size_t position = 0;  // in the manifest's list, from 0
  std::string kind;     // a kind as --add takes it, or "system"
  std::optional<uint16_t> typeCode;
  std::optional<uint16_t> segment;  // of the load address, when the record gives one
  uint16_t loadOffset = 0;
  std::optional<std::string> storedName;
  std::string file;                   // a plain name in the manifest's folder
  std::optional<std::string> bitmap;  // a logo's bitmap beside its data
};

// The records of a manifest's text, or why it is not one this tool can apply. A file must be a
// plain name: a record cannot have a file read from outside the manifest's folder.
std::variant<std::vector<ManifestRecord>, std::string> readManifest(std::string_view text);

enum class StepKind { Release, Add };

struct ApplyStep {
  StepKind kind = StepKind::Add;
  std::optional<size_t> component;  // the component released, or the one an add replaces
  std::optional<size_t> record;     // the record added, or none for a release
  AddRequest add;                   // for an add: the kind, the file in the folder, the address
  std::optional<std::string> storedName;  // the name the added component keeps
  std::string reason;                     // "changed", "new", "not in the manifest", ...
};

struct ApplyPlan {
  // The releases first, last component first (so that the listing's indexes stay valid), then
  // the adds in the manifest's order.
  std::vector<ApplyStep> steps;
  size_t kept = 0;  // records whose files hold what the image holds
};

// Reads a file of the folder: its bytes, or none with the reason.
using FolderReader = std::function<std::optional<std::vector<uint8_t>>(const std::string& name,
                                                                       std::string& problem)>;

// The plan for `report`'s image. `folder` is the manifest's directory ("" for the current one),
// put before each file name of the adds; `read` reads the files by their plain names.
std::variant<ApplyPlan, std::string> planApply(const std::vector<ManifestRecord>& records,
                                               const ImageReport& report, const std::string& folder,
                                               const FolderReader& read);

}  // namespace torva::cli
