/*
 * Gives the fuzz targets a scratch directory, helpers for the files in it, and a way to run the
 * command line inside the process with its output captured. The file helpers use names relative to
 * the current directory, so enterWorkDirectory has to come first; otherwise removeAllBut would
 * empty whatever directory the process was started in. Both runTool forms go through runWith and
 * differ only in the image store they hand it. Broken setup and failed checks end in abort, not in
 * an exception.
 */
#include "fuzz_support.h"

#include <sys/resource.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <system_error>

#include "driver/command_line.h"
#include "engine/image_store.h"
#include "platform/console.h"
#include "platform/environment.h"
#include "platform/input.h"
#include "platform/platform.h"

namespace torva::fuzz {
namespace {

namespace fs = std::filesystem;

// Removed at normal process exit; a crash leaves it for inspection.
class WorkDirectory {
 public:
  WorkDirectory() {
    std::string base;
    if (const char* chosen = std::getenv("TORVA_FUZZ_DIR")) {
      base = chosen;
    } else if (fs::is_directory("/dev/shm")) {
      base = "/dev/shm";
    } else {
      base = fs::temp_directory_path().string();
    }
    std::string pattern = base + "/torva-fuzz-XXXXXX";
    // mkdtemp writes the chosen name over the six X characters in place, so chdir and path_ see
    // the real directory.
    if (::mkdtemp(pattern.data()) == nullptr || ::chdir(pattern.c_str()) != 0) {
      std::perror("torva fuzz: working directory");
      std::abort();
    }
    path_ = pattern;
  }
  ~WorkDirectory() {
    std::error_code ignored;
    // Step out of the directory before deleting it. The error_code overloads report failure
    // without throwing, which a destructor must not do.
    fs::current_path("/", ignored);
    fs::remove_all(path_, ignored);
  }
  WorkDirectory(const WorkDirectory&) = delete;
  WorkDirectory& operator=(const WorkDirectory&) = delete;

 private:
  std::string path_;
};

}  // namespace

void enterWorkDirectory() {
  static WorkDirectory directory;
  static const bool limited = [] {
    // Soft and hard limit are both 1 MiB (1 << 20 = 1048576 bytes).
    rlimit limit{FILE_SIZE_LIMIT, FILE_SIZE_LIMIT};
    if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) {
      std::perror("torva fuzz: file size limit");
      std::abort();
    }
    return true;
  }();
  (void)limited;
  std::signal(SIGXFSZ, SIG_IGN);
}

void writeFile(const std::string& name, const uint8_t* data, size_t size) {
  std::ofstream file(name, std::ios::binary | std::ios::trunc);
  file.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  if (!file) {
    std::fprintf(stderr, "torva fuzz: can't write %s\n", name.c_str());
    std::abort();
  }
}

std::vector<uint8_t> readFile(const std::string& name) {
  std::ifstream file(name, std::ios::binary);
  // A file that can't be opened gives an empty vector, just as an empty file does.
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(file), {});
}

std::set<std::string> entries() {
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(".")) {
    names.insert(entry.path().filename().string());
  }
  return names;
}

void removeAllBut(const std::set<std::string>& keep) {
  // entries() has finished its listing before the first removal, so nothing is deleted under a
  // live directory iterator.
  for (const std::string& name : entries()) {
    if (keep.count(name) != 0) continue;
    std::error_code ignored;
    // Entries made from stored names may be read-only; the directory is ours.
    fs::permissions(name, fs::perms::owner_all, fs::perm_options::add, ignored);
    fs::remove_all(name, ignored);
  }
}

std::string leftoverTemporary() {
  for (const std::string& name : entries()) {
    // rfind with position 0 can match only at the start, so this is a prefix test.
    if (name.rfind(".torva-", 0) == 0 || name.rfind("torva-member-", 0) == 0) return name;
  }
  return "";
}

namespace {

ToolRun runWith(const std::vector<std::string>& arguments, const std::string& answers,
                engine::ImageStore& store) {
  platform::StringStream out;
  platform::StringStream err;
  platform::Console console(out, err, false);
  platform::StringInput input(answers);
  platform::FixedEnvironment environment({}, "torva");
  platform::Platform platform{console, input, environment};
  ToolRun run;
  run.status = driver::runCommandLine(arguments, platform, store);
  // Flush before taking the texts, so that nothing the console may still hold is missing from
  // them.
  console.flush();
  run.out = out.text();
  run.err = err.text();
  return run;
}

}  // namespace

ToolRun runTool(const std::vector<std::string>& arguments, const std::string& answers) {
  engine::FileStore store;
  return runWith(arguments, answers, store);
}

ToolRun runTool(const std::vector<std::string>& arguments, const std::string& answers,
                std::vector<uint8_t>& image) {
  // The store owns the bytes during the run; the caller's vector gets them back only once runWith
  // has returned.
  engine::MemoryStore store(std::move(image));
  ToolRun run = runWith(arguments, answers, store);
  image = std::move(store.bytes);
  return run;
}

// The captured output is printed here because it went to string streams during the run.
void require(bool condition, const char* what, const ToolRun* run) {
  if (condition) return;
  std::fprintf(stderr, "torva fuzz finding: %s\n", what);
  if (run != nullptr) {
    std::fprintf(stderr, "status %d\n--- standard output\n%s\n--- standard error\n%s\n",
                 run->status, run->out.c_str(), run->err.c_str());
  }
  std::abort();
}

}  // namespace torva::fuzz
