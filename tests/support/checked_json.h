// For the end-to-end tests: a JSON document the tool printed, parsed once it has been held
// against its schema (a problem fails the test, and the document is still parsed).
#pragma once

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>

#include "support/json_contract.h"

namespace torva::testing {

inline nlohmann::json checkedJson(const std::string& document, const std::string& text) {
  const std::string problems = schemaProblems(document, text);
  if (!problems.empty()) {
    ADD_FAILURE() << "the " << document << " document breaks its schema:\n" << problems;
  }
  return nlohmann::json::parse(text);
}

}  // namespace torva::testing
