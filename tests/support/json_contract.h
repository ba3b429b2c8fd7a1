// The JSON contract held against what the tool prints: documents validated against the schemas
// of schemas/ (<document>.schema.json) by tests/schemas/validate_documents.py.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace torva::testing {

// The problems the schemas find in `documents` (each the schema's document name, such as "list",
// and the text the tool printed), one line each; empty when every document is valid. All are
// checked in one run of the validator. Where the validator cannot run (no python3 or no
// jsonschema module) the result is empty, except under CI=true, where that is the problem.
std::string schemaProblems(const std::vector<std::pair<std::string, std::string>>& documents);
std::string schemaProblems(const std::string& document, const std::string& text);

}  // namespace torva::testing
