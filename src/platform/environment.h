// The process environment, entry by entry, and the program's path as started.
#pragma once

#include <string>
#include <vector>

namespace torva::platform {

class Environment {
 public:
  virtual ~Environment() = default;
  // "NAME=value" entries in the order the process holds them.
  virtual std::vector<std::string> entries() const = 0;
  virtual std::string programPath() const = 0;
  // True when bright text is to be rendered: standard output is a terminal and NO_COLOR is unset.
  virtual bool brightShown() const = 0;
};

class ProcessEnvironment final : public Environment {
 public:
  explicit ProcessEnvironment(std::string programPath) : programPath_(std::move(programPath)) {}
  std::vector<std::string> entries() const override;
  std::string programPath() const override { return programPath_; }
  bool brightShown() const override;

 private:
  std::string programPath_;
};

// A fixed environment, for tests.
class FixedEnvironment final : public Environment {
 public:
  FixedEnvironment(std::vector<std::string> entries, std::string programPath)
      : entries_(std::move(entries)), programPath_(std::move(programPath)) {}
  std::vector<std::string> entries() const override { return entries_; }
  std::string programPath() const override { return programPath_; }
  bool brightShown() const override { return false; }

 private:
  std::vector<std::string> entries_;
  std::string programPath_;
};

}  // namespace torva::platform
