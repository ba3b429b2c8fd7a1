// Two runs on one image at once: a run that may change the image waits for the other to commit
// and then works on the committed image, so no change is lost; a run that only reads never waits.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "support/image_builder.h"
#include "support/tool_runner.h"

namespace torva::testing {
namespace {

using Bytes = std::vector<uint8_t>;

const char* const IMAGE = "bios.bin";

Bytes smallImage() {
  ImageBuilder b(0x40000);
  b.systemBios(0x2000).component(0x4000, "logo.bmp", sampleData(800), Method::Compressed);
  return b.build();
}

std::string readText(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(file), {});
}

// The listing of the image in `dir`, to see which components it holds.
std::string listing(const ScratchDir& dir) { return runTool(TORVA_BINARY, dir, {IMAGE, "/D"}).out; }

// Runs 200 pairs of adds, each pair on an image of its own and both runs of a pair started
// together: `first` adds first.bin as oem0, `second` second.bin as oem1 (each the arguments
// after the tool's name, the image named IMAGE). Every run must end with status 0 and no add may
// be lost. Returns how many runs said they waited.
int runPairs(const std::string& first, const std::string& second) {
  constexpr int PAIRS = 200;
  constexpr int AT_ONCE = 8;
  std::vector<ScratchDir> dirs(PAIRS);
  const Bytes image = smallImage();
  for (const ScratchDir& dir : dirs) {
    dir.write(IMAGE, image);
    dir.write("first.bin", sampleData(600, 7));
    dir.write("second.bin", sampleData(700, 9));
  }
  // Pairs run AT_ONCE at a time; within a pair both runs start together.
  ScratchDir scripts;
  std::string script;
  for (int i = 0; i < PAIRS; ++i) {
    const std::string tool = std::string("'") + TORVA_BINARY + "' ";
    script += "(cd '" + dirs[i].path() + "' && { " + tool + first +
              " > out1 2>&1; echo $? > status1; } & " + "cd '" + dirs[i].path() + "' && { " + tool +
              second + " > out2 2>&1; echo $? > status2; } & wait) &\n";
    if ((i + 1) % AT_ONCE == 0) script += "wait\n";
  }
  script += "wait\n";
  scripts.write("pairs.sh", script);
  const ToolRun all = runShell(scripts, "sh pairs.sh");
  EXPECT_EQ(all.status, 0) << all.out << all.err;

  int waited = 0;
  for (int i = 0; i < PAIRS; ++i) {
    const ScratchDir& dir = dirs[i];
    EXPECT_EQ(readText(dir.file("status1")), "0\n") << i << ": " << readText(dir.file("out1"));
    EXPECT_EQ(readText(dir.file("status2")), "0\n") << i << ": " << readText(dir.file("out2"));
    const std::string listed = listing(dir);
    EXPECT_NE(listed.find("first.bin"), std::string::npos) << "pair " << i << " lost an add\n"
                                                           << listed;
    EXPECT_NE(listed.find("second.bin"), std::string::npos) << "pair " << i << " lost an add\n"
                                                            << listed;
    for (const char* out : {"out1", "out2"}) {
      if (readText(dir.file(out)).find("waiting for it to finish") != std::string::npos) ++waited;
    }
    if (::testing::Test::HasFailure()) break;
  }
  return waited;
}

TEST(ConcurrentRuns, TwoHundredPairsOfAddsStartedTogetherLoseNoUpdate) {
  const int waited =
      runPairs(std::string(IMAGE) + " /oem0 first.bin", std::string(IMAGE) + " /oem1 second.bin");
  RecordProperty("runs that waited", waited);
}

TEST(ConcurrentRuns, TwoHundredPairsOfScriptingAddsLoseNoUpdate) {
  const int waited = runPairs(std::string("--add oem0=first.bin ") + IMAGE,
                              std::string("--add oem1=second.bin ") + IMAGE);
  RecordProperty("runs that waited", waited);
}

TEST(ConcurrentRuns, TwoHundredPairsOfAScriptingAndALegacyAddLoseNoUpdate) {
  const int waited = runPairs(std::string("--add oem0=first.bin ") + IMAGE,
                              std::string(IMAGE) + " /oem1 second.bin");
  RecordProperty("runs that waited", waited);
}

// Holds the exclusive lock on a file as another run would, until released.
class HeldLock {
 public:
  explicit HeldLock(const std::string& path) : fd_(::open(path.c_str(), O_RDONLY | O_CLOEXEC)) {
    if (fd_ >= 0 && ::flock(fd_, LOCK_EX) != 0) release();
  }
  ~HeldLock() { release(); }
  bool held() const { return fd_ >= 0; }
  void release() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

 private:
  int fd_;
};

// Starts the tool in `dir` with output to `outPath`; returns its pid.
pid_t startTool(const ScratchDir& dir, const std::vector<std::string>& args,
                const std::string& outPath) {
  std::vector<std::string> argv = {TORVA_BINARY};
  argv.insert(argv.end(), args.begin(), args.end());
  std::vector<char*> pointers;
  for (std::string& arg : argv) pointers.push_back(arg.data());
  pointers.push_back(nullptr);
  const pid_t pid = ::fork();
  if (pid == 0) {
    const int in = ::open("/dev/null", O_RDONLY);
    const int out = ::open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (in < 0 || out < 0 || ::dup2(in, 0) < 0 || ::dup2(out, 1) < 0 || ::dup2(out, 2) < 0 ||
        ::chdir(dir.path().c_str()) != 0) {
      ::_exit(126);
    }
    ::execv(pointers[0], pointers.data());
    ::_exit(127);
  }
  return pid;
}

int waitFor(pid_t pid) {
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

bool eventually(const std::function<bool()>& condition) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

TEST(ConcurrentRuns, AWaitingRunSaysSoOnceAndThenWorksOnTheCommittedImage) {
  ScratchDir dir;
  ScratchDir logs;
  dir.write(IMAGE, smallImage());
  dir.write("second.bin", sampleData(700, 9));
  // What the other run will have committed: the image with its own add in it.
  ScratchDir other;
  other.write(IMAGE, smallImage());
  other.write("first.bin", sampleData(600, 7));
  ASSERT_EQ(runTool(TORVA_BINARY, other, {IMAGE, "/oem0", "first.bin"}).status, 0);

  auto lock = std::make_unique<HeldLock>(dir.file(IMAGE));
  ASSERT_TRUE(lock->held());
  const std::string out = logs.file("out");
  const pid_t pid = startTool(dir, {IMAGE, "/oem1", "second.bin"}, out);
  ASSERT_GT(pid, 0);
  ASSERT_TRUE(eventually([&] { return readText(out).find("waiting") != std::string::npos; }))
      << readText(out);
  // The other run commits as the tool does: a new file renamed over the image, then the lock
  // on the replaced file goes.
  other.write("copy.bin", other.read(IMAGE));
  ASSERT_EQ(::rename(other.file("copy.bin").c_str(), dir.file(IMAGE).c_str()), 0);
  lock.reset();

  EXPECT_EQ(waitFor(pid), 0) << readText(out);
  const std::string said = readText(out);
  EXPECT_NE(said.find("bios.bin is being changed by another run; waiting for it to finish.\n"),
            std::string::npos)
      << said;
  EXPECT_EQ(said.find("waiting"), said.rfind("waiting")) << "said more than once\n" << said;
  const std::string listed = listing(dir);
  EXPECT_NE(listed.find("first.bin"), std::string::npos) << listed;
  EXPECT_NE(listed.find("second.bin"), std::string::npos) << listed;
}

TEST(ConcurrentRuns, RunsThatOnlyReadTakeNoLock) {
  ScratchDir dir;
  dir.write(IMAGE, smallImage());
  HeldLock lock(dir.file(IMAGE));
  ASSERT_TRUE(lock.held());
  // With the lock held elsewhere these would wait for good if they took it.
  const ToolRun listed = runTool(TORVA_BINARY, dir, {IMAGE, "/D"});
  EXPECT_EQ(listed.status, 0) << listed.out;
  EXPECT_EQ(listed.out.find("waiting"), std::string::npos) << listed.out;
  const ToolRun extracted = runTool(TORVA_BINARY, dir, {IMAGE, "/logo", "extract"}, "\n");
  EXPECT_EQ(extracted.status, 0) << extracted.out;
  EXPECT_EQ(extracted.out.find("waiting"), std::string::npos) << extracted.out;
  EXPECT_EQ(dir.read("logo.bmp"), sampleData(800));
}

}  // namespace
}  // namespace torva::testing
