// Faults from outside: an interrupt in the middle of an add, a disk that fills up, an image or a
// directory that may not be written. Each time the image must stay byte for byte as it was, the
// run must say what went wrong and end with a non-zero status, and no temporary file may stay.
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "support/image_builder.h"
#include "support/tool_runner.h"

namespace torva::testing {
namespace {

using Bytes = std::vector<uint8_t>;

const char* const IMAGE = "bios.bin";
constexpr uid_t NOBODY = 65534;

// Bytes that do not compress, so that compressing them takes a while and gives a large archive.
Bytes noise(size_t size) {
  Bytes bytes(size);
  uint64_t state = 0x9E3779B97F4A7C15u;
  for (auto& byte : bytes) {
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    byte = static_cast<uint8_t>(state >> 32);
  }
  return bytes;
}

std::string readText(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(file), {});
}

// Output with the console's line ends taken out, for finding a message wherever it wrapped.
std::string joined(std::string text) {
  std::erase(text, '\n');
  return text;
}

// How the child is set up before it runs the tool.
struct ChildSetup {
  std::optional<rlim_t>
      fileSizeLimit;          // bytes; SIGXFSZ is ignored, so writes fail as on a full disk
  std::optional<uid_t> user;  // run as this user and group
};

// Runs the tool in `dir` with standard input empty and output in `logs`. While the child runs,
// `whileRunning` is called with its pid and the paths of its output (it may signal the child).
ToolRun runChild(const std::string& dir, const std::vector<std::string>& args,
                 const ChildSetup& setup, const ScratchDir& logs,
                 const std::function<void(pid_t, const std::string&, const std::string&)>&
                     whileRunning = nullptr) {
  const std::string outPath = logs.file("out");
  const std::string errPath = logs.file("err");
  std::vector<std::string> argv = {TORVA_BINARY};
  argv.insert(argv.end(), args.begin(), args.end());
  std::vector<char*> pointers;
  for (auto& arg : argv) pointers.push_back(arg.data());
  pointers.push_back(nullptr);

  pid_t pid = ::fork();
  if (pid == 0) {
    int in = ::open("/dev/null", O_RDONLY);
    int out = ::open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
    int err = ::open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
    if (in < 0 || out < 0 || err < 0 || ::dup2(in, 0) < 0 || ::dup2(out, 1) < 0 ||
        ::dup2(err, 2) < 0 || ::chdir(dir.c_str()) != 0) {
      ::_exit(126);
    }
    ::signal(SIGINT, SIG_DFL);
    if (setup.fileSizeLimit) {
      ::signal(SIGXFSZ, SIG_IGN);
      rlimit limit{*setup.fileSizeLimit, *setup.fileSizeLimit};
      if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) ::_exit(126);
    }
    if (setup.user && (::setgroups(0, nullptr) != 0 || ::setgid(*setup.user) != 0 ||
                       ::setuid(*setup.user) != 0)) {
      ::_exit(126);
    }
    ::execv(pointers[0], pointers.data());
    ::_exit(127);
  }
  ToolRun run;
  if (pid < 0) return run;
  if (whileRunning) whileRunning(pid, outPath, errPath);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  run.out = readText(outPath);
  run.err = readText(errPath);
  return run;
}

// No working copy or member-writer temporary, and nothing else new, in `dir`.
void expectOnlyEntries(const ScratchDir& dir, const std::vector<std::string>& allowed) {
  for (const std::string& entry : dir.entries()) {
    EXPECT_NE(std::find(allowed.begin(), allowed.end(), entry), allowed.end())
        << "left behind: " << entry;
  }
}

TEST(Fault, InterruptWhileCompressingLeavesTheImageAsItWas) {
  ScratchDir dir;
  ScratchDir logs;
  const Bytes original = usualImage();
  dir.write(IMAGE, original);
  dir.write("big.bin", noise(16u << 20));

  // The release changes the working copy first; the interrupt must leave none of it behind.
  bool interrupted = false;
  ToolRun run = runChild(dir.path(), {IMAGE, "/logo", "release", "/oem0", "big.bin"}, {}, logs,
                         [&](pid_t pid, const std::string& out, const std::string&) {
                           // "Adding" is on standard output once compression has begun and the
                           // first dots are out.
                           auto deadline =
                               std::chrono::steady_clock::now() + std::chrono::seconds(20);
                           while (readText(out).find("Adding big.bin") == std::string::npos &&
                                  std::chrono::steady_clock::now() < deadline) {
                             std::this_thread::sleep_for(std::chrono::milliseconds(5));
                           }
                           interrupted = ::kill(pid, SIGINT) == 0;
                         });

  ASSERT_TRUE(interrupted);
  EXPECT_EQ(run.status, 128 + SIGINT) << run.out << run.err;
  EXPECT_EQ(dir.read(IMAGE), original);
  // The member writer's temporary and the working copy are gone; "bios.rom" was never made.
  expectOnlyEntries(dir, {IMAGE, "big.bin"});
}

struct FullDiskCase {
  const char* name;
  rlim_t limit;
  std::vector<std::string> args;
  const char* says;
};

class FullDisk : public ::testing::TestWithParam<FullDiskCase> {};

TEST_P(FullDisk, LeavesTheImageAsItWasAndSaysSo) {
  const FullDiskCase& c = GetParam();
  ScratchDir dir;
  ScratchDir logs;
  const Bytes original = usualImage();
  dir.write(IMAGE, original);
  dir.write("big.bin", noise(1u << 20));

  ToolRun run =
      runChild(dir.path(), c.args, {.fileSizeLimit = c.limit, .user = std::nullopt}, logs);

  EXPECT_NE(run.status, 0) << run.out << run.err;
  EXPECT_LT(run.status, 128) << "ended by a signal\n" << run.out << run.err;
  EXPECT_NE(joined(run.out).find(c.says), std::string::npos) << run.out << run.err;
  EXPECT_EQ(dir.read(IMAGE), original);
  expectOnlyEntries(dir, {IMAGE, "big.bin"});
}

INSTANTIATE_TEST_SUITE_P(
    Limits, FullDisk,
    ::testing::Values(
        // No room for the working copy of the 256 KB image.
        FullDiskCase{"NoRoomForTheWorkingCopy",
                     100 * 1024,
                     {IMAGE, "/logo", "release"},
                     "the image was not changed"},
        // Room for the working copy, none for the member archive of a 1 MB input.
        FullDiskCase{"NoRoomForTheMemberArchive",
                     600 * 1024,
                     {IMAGE, "/logo", "release", "/oem0", "big.bin"},
                     "Unable to write"}),
    [](const auto& info) { return std::string(info.param.name); });

// A member may claim an original size of up to 4 GB; its data ends long before that, so the
// extract ends as soon as decoding needs bits past it, saying the member is damaged, well before
// the disk could fill up, and the image stays as it was.
TEST(Fault, MemberClaimingGigabytesEndsAsDamagedBeforeTheDiskIsFull) {
  ScratchDir dir;
  ScratchDir logs;
  const Bytes archive = compressedMember(0x4000, "logo.bmp", sampleData(3000));
  const Bytes packed(archive.begin() + archive[0] + 2, archive.end() - 1);
  ImageBuilder b(0x40000);
  b.systemBios(0x9000).rawComponent(
      memberBytes("-lh5-", 0x4000, 0, "logo.bmp", packed, 0xC0000000u));
  const Bytes original = b.build();
  dir.write(IMAGE, original);

  ToolRun run = runChild(dir.path(), {IMAGE, "/logo", "extract"},
                         {.fileSizeLimit = 1u << 20, .user = std::nullopt}, logs);

  EXPECT_EQ(run.status, 1) << run.out << run.err;
  EXPECT_NE(run.out.find("Damaged member"), std::string::npos) << run.out << run.err;
  EXPECT_EQ(dir.read(IMAGE), original);
  expectOnlyEntries(dir, {IMAGE});
}

// A file system of `size` bytes mounted on dir/mount in a mount namespace of the child's own, so
// that nothing outlives the test. False when this machine does not allow it.
bool mountsInPrivateNamespace() {
  if (::geteuid() != 0 || !haveProgram("unshare")) return false;
  ScratchDir probe;
  ToolRun run = runShell(probe, "mkdir m && unshare -m sh -c 'mount -t tmpfs -o size=64k tmpfs m'");
  return run.status == 0;
}

struct FullFileSystemCase {
  const char* name;
  const char* size;  // of the tmpfs
  const char* args;  // after the image name
  const char* says;
};

class FullFileSystem : public ::testing::TestWithParam<FullFileSystemCase> {};

TEST_P(FullFileSystem, LeavesTheImageAsItWasAndSaysSo) {
  if (!mountsInPrivateNamespace()) GTEST_SKIP() << "no private tmpfs mounts here (needs root)";
  const FullFileSystemCase& c = GetParam();
  ScratchDir dir;
  const Bytes original = usualImage();
  dir.write("original.bin", original);
  dir.write("big.bin", noise(1u << 20));
  // Inside the namespace: copy the image and the input in, run the tool there, copy the image
  // and the directory listing out.
  const std::string script = std::string("mkdir m && unshare -m sh -c '") +
                             "mount -t tmpfs -o size=" + c.size + " tmpfs m && cp original.bin m/" +
                             IMAGE + " && ln -s ../big.bin m/big.bin && cd m && { " + TORVA_BINARY +
                             " " + IMAGE + " " + c.args +
                             " > ../out 2> ../err; echo $? > ../status; } ; ls -A > ../left;" +
                             " cp " + IMAGE + " ../after.bin'";
  ToolRun shell = runShell(dir, script);
  ASSERT_EQ(shell.status, 0) << shell.out << shell.err;

  const std::string out = readText(dir.file("out"));
  EXPECT_NE(readText(dir.file("status")), "0\n") << out;
  EXPECT_NE(joined(out).find(c.says), std::string::npos) << out << readText(dir.file("err"));
  EXPECT_EQ(dir.read("after.bin"), original);
  EXPECT_EQ(readText(dir.file("left")), std::string("big.bin\n") + IMAGE + "\n");
}

INSTANTIATE_TEST_SUITE_P(Tmpfs, FullFileSystem,
                         ::testing::Values(
                             // Holds the 256 KB image but not its working copy.
                             FullFileSystemCase{"NoRoomForTheWorkingCopy", "300k", "/logo release",
                                                "the image was not changed"},
                             // Holds image and copy, not the member archive of a 1 MB input.
                             FullFileSystemCase{"NoRoomForTheMemberArchive", "700k",
                                                "/logo release /oem0 big.bin", "Unable to write"}),
                         [](const auto& info) { return std::string(info.param.name); });

// The identity comparison with the ROM already in the image decodes that ROM in memory, so a disk
// with room only for the member archive and the committed copy still tells the same ROM: it
// replaces the old one and does not go into a second slot. With no room for the copy, the commit
// fails and the image stays as it was.
TEST(Fault, FullDiskDuringTheIdentityComparisonNeverTakesASecondSlot) {
  if (!mountsInPrivateNamespace()) GTEST_SKIP() << "no private tmpfs mounts here (needs root)";
  for (const char* size : {"520k", "260k"}) {
    SCOPED_TRACE(size);
    const bool roomForTheCopy = std::string(size) == "520k";
    ScratchDir dir;
    const Bytes original = usualImage();
    dir.write("original.bin", original);
    dir.write("vga.rom", optionRom(4));
    const std::string script =
        std::string("mkdir m && unshare -m sh -c '") + "mount -t tmpfs -o size=" + size +
        " tmpfs m && cp original.bin m/" + IMAGE + " && ln -s ../vga.rom m/vga.rom && cd m && { " +
        TORVA_BINARY + " /err " + IMAGE + " /vga vga.rom > ../out 2> ../err;" +
        " echo $? > ../status; } ; ls -A > ../left; cp " + IMAGE + " ../after.bin'";
    ToolRun shell = runShell(dir, script);
    ASSERT_EQ(shell.status, 0) << shell.out << shell.err;

    const std::string out = readText(dir.file("out"));
    EXPECT_EQ(readText(dir.file("left")), std::string(IMAGE) + "\nbios.rom\nvga.rom\n");
    if (!roomForTheCopy) {
      EXPECT_EQ(readText(dir.file("status")), "1\n") << out;
      EXPECT_NE(joined(out).find("the image was not changed."), std::string::npos) << out;
      EXPECT_EQ(dir.read("after.bin"), original);
      continue;
    }
    EXPECT_EQ(readText(dir.file("status")), "0\n") << out << readText(dir.file("err"));
    dir.write("listed.bin", dir.read("after.bin"));
    const ToolRun listing = runTool(TORVA_BINARY, dir, {"listed.bin", "/D"});
    EXPECT_NE(listing.out.find("VGA ROM[1]"), std::string::npos) << listing.out;
    EXPECT_EQ(listing.out.find("VGA ROM[2]"), std::string::npos) << listing.out;
  }
}

// Read-only cases run the tool as an ordinary user: root writes through file modes.
struct ReadOnlyCase {
  const char* name;
  mode_t imageMode;
  mode_t directoryMode;
  const char* says;
};

class ReadOnly : public ::testing::TestWithParam<ReadOnlyCase> {};

TEST_P(ReadOnly, RefusesWithAClearMessage) {
  const ReadOnlyCase& c = GetParam();
  std::optional<uid_t> user;
  if (::geteuid() == 0) user = NOBODY;
  ScratchDir dir;
  ScratchDir logs;
  const Bytes original = usualImage();
  dir.write(IMAGE, original);
  ASSERT_EQ(::chmod(dir.file(IMAGE).c_str(), c.imageMode), 0);
  ASSERT_EQ(::chmod(dir.path().c_str(), c.directoryMode), 0);
  ASSERT_EQ(::chmod(logs.path().c_str(), 0777), 0);

  ToolRun run = runChild(dir.path(), {IMAGE, "/logo", "release"},
                         {.fileSizeLimit = std::nullopt, .user = user}, logs);
  ::chmod(dir.path().c_str(), 0700);

  EXPECT_NE(run.status, 0) << run.out << run.err;
  EXPECT_LT(run.status, 126) << "the child could not start\n" << run.out << run.err;
  EXPECT_NE(joined(run.out).find(c.says), std::string::npos) << run.out;
  EXPECT_EQ(run.out.find("file not found"), std::string::npos) << run.out;
  EXPECT_EQ(dir.read(IMAGE), original);
  expectOnlyEntries(dir, {IMAGE});
}

INSTANTIATE_TEST_SUITE_P(
    Modes, ReadOnly,
    ::testing::Values(ReadOnlyCase{"Image", 0444, 0777, "can't be opened for writing"},
                      ReadOnlyCase{"Directory", 0666, 0555, "Can't make a working copy"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Fault, AReadOnlyImageCanStillBeListed) {
  std::optional<uid_t> user;
  if (::geteuid() == 0) user = NOBODY;
  ScratchDir dir;
  ScratchDir logs;
  const Bytes original = usualImage();
  dir.write(IMAGE, original);
  ASSERT_EQ(::chmod(dir.file(IMAGE).c_str(), 0444), 0);
  ASSERT_EQ(::chmod(dir.path().c_str(), 0777), 0);
  ASSERT_EQ(::chmod(logs.path().c_str(), 0777), 0);

  ToolRun run =
      runChild(dir.path(), {IMAGE, "/D"}, {.fileSizeLimit = std::nullopt, .user = user}, logs);
  ::chmod(dir.path().c_str(), 0700);

  EXPECT_EQ(run.status, 0) << run.out << run.err;
  EXPECT_NE(run.out.find("System BIOS"), std::string::npos) << run.out;
  EXPECT_EQ(dir.read(IMAGE), original);
}

// A run that changes nothing writes nothing beside the image, so a writable image in a directory
// the user may not write can be listed and extracted from (the work files go to the current
// directory).
TEST(Fault, AWritableImageInAReadOnlyDirectoryCanBeListedAndExtracted) {
  std::optional<uid_t> user;
  if (::geteuid() == 0) user = NOBODY;
  ScratchDir dir;
  ScratchDir work;
  ScratchDir logs;
  const Bytes original = usualImage();
  dir.write(IMAGE, original);
  ASSERT_EQ(::chmod(dir.file(IMAGE).c_str(), 0666), 0);
  ASSERT_EQ(::chmod(dir.path().c_str(), 0555), 0);
  ASSERT_EQ(::chmod(work.path().c_str(), 0777), 0);
  ASSERT_EQ(::chmod(logs.path().c_str(), 0777), 0);
  const ChildSetup setup{.fileSizeLimit = std::nullopt, .user = user};

  ToolRun listed = runChild(work.path(), {dir.file(IMAGE), "/D"}, setup, logs);
  EXPECT_EQ(listed.status, 0) << listed.out << listed.err;
  EXPECT_NE(listed.out.find("System BIOS"), std::string::npos) << listed.out;
  ToolRun extracted = runChild(work.path(), {dir.file(IMAGE), "/logo", "extract"}, setup, logs);
  ::chmod(dir.path().c_str(), 0700);

  EXPECT_EQ(extracted.status, 0) << extracted.out << extracted.err;
  EXPECT_NE(extracted.out.find("[Logo] ROM is extracted to logo.bmp"), std::string::npos)
      << extracted.out;
  EXPECT_EQ(work.read("logo.bmp"), sampleData(3000));
  EXPECT_EQ(dir.read(IMAGE), original);
  expectOnlyEntries(dir, {IMAGE});
}

TEST(Fault, ReadOnlyFileSystemRefusesEvenForRoot) {
  if (!mountsInPrivateNamespace()) GTEST_SKIP() << "no private mounts here (needs root)";
  ScratchDir dir;
  const Bytes original = usualImage();
  ::mkdir(dir.file("ro").c_str(), 0755);
  dir.write("ro/" + std::string(IMAGE), original);
  const std::string script = std::string("unshare -m sh -c '") +
                             "mount --bind ro ro && mount -o remount,bind,ro ro && cd ro && { " +
                             TORVA_BINARY + " " + IMAGE +
                             " /logo release > ../out; echo $? > ../status; }'";
  ToolRun shell = runShell(dir, script);
  ASSERT_EQ(shell.status, 0) << shell.out << shell.err;

  const std::string out = readText(dir.file("out"));
  EXPECT_NE(readText(dir.file("status")), "0\n") << out;
  EXPECT_NE(joined(out).find("can't be opened for writing"), std::string::npos) << out;
  EXPECT_EQ(dir.read("ro/" + std::string(IMAGE)), original);
}

}  // namespace
}  // namespace torva::testing
