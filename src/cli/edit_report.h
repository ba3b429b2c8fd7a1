// The JSON document of an edit (--json with --extract, --release, --add or --extract-all): each
// operation with its outcome and messages, the warnings and errors of the run, the layout the
// image has (or would have) after it, and the files it writes (or would write). It is printed for
// a failed run too, with the same exit status.
#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "chain/messages.h"
#include "cli/cli_options.h"

namespace torva::cli {

inline constexpr int EDIT_FORMAT_VERSION = 1;

class EditReport {
 public:
  explicit EditReport(const CliOptions& options);

  // The operation whose messages follow (0-based), or none for the run's own messages.
  void beginOperation(size_t index);
  void endOperation(bool succeeded);
  void noOperation() { current_.reset(); }
  // The operations of the run once they are planned from the image (--apply); `options` must
  // outlive the report.
  void planned(const CliOptions& options);

  // A message of the current operation (or of the run); `code` names its kind ("no-room",
  // "option-rom-sum", ...).
  void record(chain::Severity severity, const std::string& code, const std::string& text);

  // What the run leaves: the layout after the operations, and the files and the image written
  // or, in a dry run, that would be.
  void setLayout(nlohmann::json layout) { layout_ = std::move(layout); }
  void addFile(const std::string& path, size_t size) { files_.push_back({path, size, false}); }
  void setFilesWritten(size_t count);
  void setOutput(std::optional<std::string> path) { output_ = std::move(path); }
  void setOutputWritten() { outputWritten_ = true; }

  std::string document(int status) const;

 private:
  struct Note {
    chain::Severity severity;
    std::string code;
    std::string text;
    std::optional<size_t> operation;
  };
  struct File {
    std::string path;
    size_t size = 0;
    bool written = false;
  };

  const CliOptions* options_;
  std::vector<std::string> outcomes_;  // "done", "failed", "not-run", per operation
  std::vector<Note> notes_;
  std::optional<size_t> current_;
  nlohmann::json layout_ = nullptr;
  std::vector<File> files_;
  std::optional<std::string> output_;
  bool outputWritten_ = false;
};

// The kebab-case name of a message code of the engine ("input-rejected", "no-room", ...).
std::string messageCodeName(chain::MessageCode code);

}  // namespace torva::cli
