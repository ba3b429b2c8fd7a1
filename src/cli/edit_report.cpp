/*
 * Collects what happens during an edit run and turns it into one JSON document at the end. Calls
 * arrive in run order: an operation is begun, its messages are recorded, it is ended, and later
 * the layout, files and output are set. The current operation is shared state, and it decides
 * where each recorded message belongs. Rendering reads the options through a pointer, so they must
 * still be alive then. A run that stops early still renders, with the initial values standing for
 * whatever was not reached.
 */
#include "cli/edit_report.h"

#include <variant>

#include "cli/report_output.h"

namespace torva::cli {
namespace {

using nlohmann::json;

const char* severityName(chain::Severity severity) {
  switch (severity) {
    case chain::Severity::Info:
      return "info";
    case chain::Severity::Warning:
      return "warning";
    case chain::Severity::Error:
      return "error";
  }
  // Reached only by a value outside the enumerators, which is then reported as the gravest
  // severity.
  return "error";
}

// Picks the name by the request's variant alternative; a new alternative without an overload here
// fails to compile.
const char* operationType(const Operation& operation) {
  struct Name {
    const char* operator()(const ExtractRequest&) const { return "extract"; }
    const char* operator()(const ReleaseRequest&) const { return "release"; }
    const char* operator()(const AddRequest&) const { return "add"; }
    const char* operator()(const ExtractAllRequest&) const { return "extract-all"; }
  };
  return std::visit(Name{}, operation.request);
}

}  // namespace

// Each outcome starts as "not-run", so the operations after a failed one keep that value without
// further calls.
EditReport::EditReport(const CliOptions& options)
    : options_(&options), outcomes_(options.operations.size(), "not-run") {}

// Resets the outcomes to match the new operation list, since document() indexes both with the same
// number. Notes already recorded are kept.
void EditReport::planned(const CliOptions& options) {
  options_ = &options;
  outcomes_.assign(options.operations.size(), "not-run");
}

void EditReport::beginOperation(size_t index) { current_ = index; }

void EditReport::endOperation(bool succeeded) {
  if (current_ && *current_ < outcomes_.size()) {
    outcomes_[*current_] = succeeded ? "done" : "failed";
  }
  // Messages recorded from here on belong to the run, so an operation's failure must be recorded
  // before this call.
  current_.reset();
}

void EditReport::record(chain::Severity severity, const std::string& code,
                        const std::string& text) {
  notes_.push_back({severity, code, text, current_});
}

// Marks a prefix: with three files added and a count of 2, the first two become written. Files
// must therefore be added in the order they are put in place.
void EditReport::setFilesWritten(size_t count) {
  for (size_t i = 0; i < files_.size() && i < count; ++i) files_[i].written = true;
}

std::string EditReport::document(int status) const {
  json document = jsonDocument("edit", EDIT_FORMAT_VERSION);
  document["image"] = options_->image;
  document["dryRun"] = options_->dryRun;
  document["strict"] = options_->strict;
  document["status"] = status;
  const auto message = [](const Note& note) {
    // Operation numbers are 1-based in the document: stored index 0 prints as 1, and a message of
    // the run prints null.
    return json{{"severity", severityName(note.severity)},
                {"code", note.code},
                {"operation", note.operation ? json(*note.operation + 1) : json(nullptr)},
                {"text", note.text}};
  };
  json operations = json::array();
  for (size_t i = 0; i < options_->operations.size(); ++i) {
    json messages = json::array();
    for (const Note& note : notes_) {
      // An empty optional equals no index, so messages of the run are left out here.
      if (note.operation == i) messages.push_back(message(note));
    }
    operations.push_back({{"index", i + 1},
                          {"operation", options_->operations[i].text},
                          {"type", operationType(options_->operations[i])},
                          {"outcome", outcomes_[i]},
                          {"messages", messages}});
  }
  document["operations"] = operations;
  json warnings = json::array();
  json errors = json::array();
  for (const Note& note : notes_) {
    // A warning or error of an operation appears twice, under its operation and in these run-wide
    // lists; an Info note appears only under its operation.
    if (note.severity == chain::Severity::Warning) warnings.push_back(message(note));
    if (note.severity == chain::Severity::Error) errors.push_back(message(note));
  }
  document["warnings"] = warnings;
  document["errors"] = errors;
  document["layout"] = layout_;
  json files = json::array();
  for (const File& file : files_) {
    files.push_back({{"path", file.path}, {"size", file.size}, {"written", file.written}});
  }
  document["files"] = files;
  // A path with "written" false is what a dry run or a failed commit leaves.
  document["output"] = {{"path", output_ ? json(*output_) : json(nullptr)},
                        {"written", outputWritten_}};
  return jsonText(document);
}

// The editor also records some of these strings as literals, such as "checksum-not-written", so a
// name changed here must change there too.
std::string messageCodeName(chain::MessageCode code) {
  using C = chain::MessageCode;
  switch (code) {
    case C::InputMissing:
      return "input-missing";
    case C::InputRejected:
      return "input-rejected";
    case C::InputUnwritable:
      return "input-unwritable";
    case C::ColoursLost:
      return "colours-lost";
    case C::DamagedData:
      return "damaged-data";
    case C::IncompleteData:
      return "incomplete-data";
    case C::NotAMember:
      return "not-a-member";
    case C::NoRoom:
      return "no-room";
    case C::SlotTaken:
      return "slot-taken";
    case C::ImageWriteFailed:
      return "image-write-failed";
    case C::ReleaseRefused:
      return "release-refused";
    case C::ComponentNotFound:
      return "component-not-found";
    case C::MicrocodeNotShown:
      return "microcode-not-shown";
    case C::MicrocodeTableEnds:
      return "microcode-table-ends";
    case C::WorkFilesUnwritten:
      return "work-files-unwritten";
    case C::ChecksumNotWritten:
      return "checksum-not-written";
    case C::NoBootBlockRoom:
      return "no-boot-block-room";
    case C::OperandRefused:
      return "operand-refused";
    case C::IsaAddressMalformed:
      return "isa-address-malformed";
    case C::DefaultUnopened:
      return "default-unopened";
    case C::DefaultUnreadable:
      return "default-unreadable";
    case C::Combined:
      return "combined";
    case C::BootBlockVgaAdding:
      return "boot-block-vga-adding";
    case C::BootBlockVgaAdded:
      return "boot-block-vga-added";
  }
  return "unknown";
}

}  // namespace torva::cli
