#include "support/json_contract.h"

#include "support/test_material.h"
#include "support/tool_runner.h"

namespace torva::testing {
namespace {

// `text` as one word of a shell command line.
std::string quoted(const std::string& text) {
  std::string result(1, '\'');
  for (const char c : text) {
    if (c == '\'') {
      result.append("'\\''");
    } else {
      result.push_back(c);
    }
  }
  result.push_back('\'');
  return result;
}

}  // namespace

std::string schemaProblems(const std::vector<std::pair<std::string, std::string>>& documents) {
  if (documents.empty()) return "";
  const ScratchDir dir;
  std::string command = "python3 ";
  command.append(quoted(TORVA_SCHEMA_VALIDATOR)).append(" ").append(quoted(TORVA_SCHEMA_DIR));
  for (size_t i = 0; i < documents.size(); ++i) {
    const std::string name = "document" + std::to_string(i) + ".json";
    dir.write(name, documents[i].second);
    command.append(" ").append(quoted(documents[i].first)).append(" ").append(name);
  }
  const ToolRun run = runShell(dir, command);
  if (run.status == 0) return "";
  if (run.status == 1) return run.out;
  // The validator could not run at all.
  return materialRequired() ? "the schema validator did not run: " + run.err : "";
}

std::string schemaProblems(const std::string& document, const std::string& text) {
  return schemaProblems({{document, text}});
}

}  // namespace torva::testing
