// The process environment, entry by entry, and the program's path as started.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace torva::platform {

class Environment {
 public:
  virtual ~Environment() = default;
  // "NAME=value" entries in the order the process holds them.
  virtual std::vector<std::string> entries() const = 0;
  virtual std::string programPath() const = 0;
  // True when the legacy console's bright text is to be rendered: colourShown with Auto for
  // standard output.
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

// The value of the entry `name`, or nullopt.
std::optional<std::string> environmentValue(const Environment& environment, std::string_view name);

// The one colour policy of both command lines: always or never as asked; with Auto, when the
// stream is a terminal, NO_COLOR is unset or empty, and TERM is not "dumb".
enum class ColourChoice { Auto, Always, Never };
bool colourShown(ColourChoice choice, bool isTerminal, const Environment& environment);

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
