#include "support/tool_runner.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <stdexcept>

namespace torva::testing {
namespace fs = std::filesystem;

std::string makeTemporaryDirectory(const std::string& prefix) {
  std::random_device seed;
  std::mt19937 generator(seed());
  static const char LETTERS[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string name = prefix;
    for (int i = 0; i < 8; ++i) name.push_back(LETTERS[generator() % (sizeof LETTERS - 1)]);
    const fs::path path = fs::temp_directory_path() / name;
    std::error_code error;
    if (fs::create_directory(path, error)) return path.string();
    if (error) throw std::runtime_error("cannot make a temporary directory: " + error.message());
  }
  throw std::runtime_error("cannot make a temporary directory: every name taken");
}

ScratchDir::ScratchDir() : path_(makeTemporaryDirectory("torva-test-")) {}

ScratchDir::~ScratchDir() {
  std::error_code ignored;
  fs::permissions(path_, fs::perms::owner_all, fs::perm_options::add, ignored);
  fs::remove_all(path_, ignored);
}

std::string ScratchDir::file(const std::string& name) const { return path_ + "/" + name; }

void ScratchDir::write(const std::string& name, const std::vector<uint8_t>& bytes) const {
  std::ofstream out(file(name), std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + file(name));
}

void ScratchDir::write(const std::string& name, const std::string& text) const {
  write(name, std::vector<uint8_t>(text.begin(), text.end()));
}

std::vector<uint8_t> ScratchDir::read(const std::string& name) const {
  std::ifstream in(file(name), std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + file(name));
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool ScratchDir::exists(const std::string& name) const { return fs::exists(file(name)); }

std::vector<std::string> ScratchDir::entries() const {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(path_))
    names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

bool makeSymbolicLink(const std::string& target, const std::string& link) {
  std::error_code error;
  fs::create_symlink(target, link, error);
  return !error;
}

std::vector<std::string> toolCommand(const std::string& binary) {
  const char* tool = std::getenv("TORVA_TOOL");
  const std::string name = fs::path(binary).filename().string();
  if (tool == nullptr || *tool == '\0' || (name != "torva" && name != "torva.exe")) return {binary};
  std::vector<std::string> words;
  std::string text = tool;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find(' ', start);
    if (end == std::string::npos) end = text.size();
    if (end > start) words.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return words;
}

bool toolIsWindowsProgram(const std::string& binary) {
  const std::vector<std::string> command = toolCommand(binary);
  const std::string& last = command.back();
  return last.size() >= 4 && last.compare(last.size() - 4, 4, ".exe") == 0;
}

}  // namespace torva::testing
