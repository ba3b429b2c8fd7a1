// The files a scripting edit writes besides the image: the extract-all directory's files and its
// manifest are made fresh (a link, FIFO or device of such a name ends the run before anything is
// written, with one line naming it), every file of an edit goes in place only after the image or
// --output is committed (a failure or a signal before leaves none of them, not even a directory
// made for them), one file is written by one operation, and the manifest names each file exactly
// as it was written.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "support/image_builder.h"
#include "support/tool_runner.h"

namespace torva::testing {
namespace {

using Bytes = std::vector<uint8_t>;

const char* const IMAGE = "img.bin";

// A decodable system BIOS, a logo, a VGA ROM and an OEM component whose stored name holds the
// byte 0xFF (no UTF-8).
Bytes editImage() {
  ImageBuilder b(0x40000);
  b.systemBiosMember(compressedMember(0x5000, "bios.bin", sampleData(0x8000, 2)))
      .component(0x4000, "logo.bmp", sampleData(3000), Method::Compressed)
      .component(0x4080, "vga.rom", optionRom(4), Method::Compressed)
      .component(0x4012, "bad\xff.bin", sampleData(500, 3));
  return b.build();
}

std::string text(const Bytes& bytes) { return std::string(bytes.begin(), bytes.end()); }

size_t lineCount(const std::string& text) {
  size_t lines = 0;
  for (char c : text) lines += c == '\n' ? 1 : 0;
  return lines;
}

struct EditDir {
  ScratchDir dir;
  ScratchDir outside;
  EditDir() {
    dir.write(IMAGE, editImage());
    dir.write("oem.bin", sampleData(400, 9));
    outside.write("victim", std::string("keep me"));
    EXPECT_EQ(::mkdir(dir.file("parts").c_str(), 0777), 0);
  }
};

TEST(EditFiles, ANameInTheDirectoryHeldByALinkAFifoOrADeviceEndsTheRunFirst) {
  const struct {
    const char* name;
    const char* kind;
  } names[] = {{"manifest.json", "link"},
               {"01-logo-logo.bmp", "link"},
               {"02-vga1-vga.rom", "device link"},
               {"manifest.json", "fifo"},
               {"00-system-bios.bin", "fifo"}};
  for (const auto& n : names) {
    SCOPED_TRACE(std::string(n.name) + " " + n.kind);
    EditDir e;
    const std::string held = e.dir.file(std::string("parts/") + n.name);
    const std::string kind = n.kind;
    if (kind == "link") {
      ASSERT_EQ(::symlink((e.outside.path() + "/victim").c_str(), held.c_str()), 0);
    } else if (kind == "device link") {
      ASSERT_EQ(::symlink("/dev/null", held.c_str()), 0);
    } else {
      ASSERT_EQ(::mkfifo(held.c_str(), 0600), 0);
    }
    const std::vector<std::string> before = e.dir.entries();
    const ToolRun run = runTool(
        TORVA_BINARY, e.dir,
        {"--extract", "vga=vga.out", "--add", "oem0=oem.bin", "--extract-all", "parts", IMAGE});
    EXPECT_EQ(run.status, 1) << run.out << run.err;
    EXPECT_EQ(lineCount(run.err), 1u) << run.err;
    EXPECT_NE(run.err.find(std::string("parts/") + n.name), std::string::npos) << run.err;
    EXPECT_EQ(e.outside.read("victim"), Bytes({'k', 'e', 'e', 'p', ' ', 'm', 'e'}));
    EXPECT_EQ(e.dir.read(IMAGE), editImage());
    EXPECT_EQ(e.dir.entries(), before);
    EXPECT_FALSE(e.dir.exists("vga.out"));
  }
}

TEST(EditFiles, TheDirectoryItselfMayBeALinkToADirectory) {
  EditDir e;
  ASSERT_EQ(::mkdir(e.dir.file("real").c_str(), 0777), 0);
  ASSERT_EQ(::symlink("real", e.dir.file("alias").c_str()), 0);
  const ToolRun run = runTool(TORVA_BINARY, e.dir, {"--extract-all", "alias", IMAGE});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_TRUE(e.dir.exists("real/manifest.json"));
  EXPECT_TRUE(e.dir.exists("real/02-vga1-vga.rom"));
}

TEST(EditFiles, AnAnswerThatIsAFifoWithoutAReaderDoesNotHang) {
  EditDir e;
  ASSERT_EQ(::mkfifo(e.dir.file("pipe").c_str(), 0600), 0);
  const auto start = std::chrono::steady_clock::now();
  const ToolRun run = runTool(TORVA_BINARY, e.dir, {"--extract", "vga=pipe", IMAGE});
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30));
  EXPECT_EQ(run.status, 1) << run.err;
  EXPECT_NE(run.err.find("pipe is a FIFO that no process reads"), std::string::npos) << run.err;
}

// Every way the run can end after the extracted data is ready and before it is in place: a
// signal while the files are staged, and a commit whose copy cannot be made. A signal during the
// renames after the commit waits until they are done.
TEST(EditFiles, AFailingCommitLeavesNoExtractedFileAndNoDirectory) {
  const std::vector<std::string> edit = {"--extract",     "vga=vga.out", "--add", "oem0=oem.bin",
                                         "--extract-all", "new-parts",   IMAGE};
  {
    EditDir e;
    const std::vector<std::string> before = e.dir.entries();
    const ToolRun run =
        runTool(TORVA_BINARY, e.dir, edit, "", {"TORVA_FAULT_SIGNAL=create-work-file:15"});
    EXPECT_EQ(run.status, 128 + 15) << run.out << run.err;
    EXPECT_EQ(e.dir.read(IMAGE), editImage());
    EXPECT_EQ(e.dir.entries(), before);
  }
  {
    EditDir e;
    const ToolRun run =
        runTool(TORVA_BINARY, e.dir, edit, "", {"TORVA_FAULT_SIGNAL=rename-staged:15"});
    EXPECT_EQ(run.status, 0) << run.out << run.err;
    EXPECT_NE(e.dir.read(IMAGE), editImage());
    EXPECT_TRUE(e.dir.exists("vga.out"));
    EXPECT_TRUE(e.dir.exists("new-parts/manifest.json"));
  }
  {
    // A directory the user may not write: the image's copy cannot be made there.
    EditDir e;
    ASSERT_EQ(::mkdir(e.dir.file("ro").c_str(), 0555), 0);
    e.dir.write("ro-image.bin", editImage());
    const std::vector<std::string> before = e.dir.entries();
    const ToolRun run = runShell(
        e.dir,
        std::string("chown -R 65534 . && setpriv --reuid=65534 --regid=65534 --clear-groups ") +
            "'" + TORVA_BINARY + "' --extract vga=vga.out --extract-all new-parts " +
            "--output ro/out.bin " + IMAGE);
    EXPECT_EQ(run.status, 1) << run.out << run.err;
    EXPECT_NE(run.err.find("nothing was written"), std::string::npos) << run.err;
    EXPECT_EQ(e.dir.entries(), before);
  }
}

TEST(EditFiles, OnAFullFileSystemNothingOfTheEditStays) {
  ScratchDir probe;
  if (::geteuid() != 0 || !haveProgram("unshare") ||
      runShell(probe, "mkdir m && unshare -m sh -c 'mount -t tmpfs -o size=64k tmpfs m'").status !=
          0) {
    if (std::getenv("CI") != nullptr) FAIL() << "CI needs private tmpfs mounts";
    GTEST_SKIP() << "no private tmpfs mounts here (needs root)";
  }
  ScratchDir dir;
  dir.write("original.bin", editImage());
  dir.write("oem.bin", sampleData(400, 9));
  // 300 KB holds the image and the extracted files, not the image's working copy too.
  const std::string script =
      std::string("mkdir m && unshare -m sh -c 'mount -t tmpfs -o size=300k tmpfs m && ") +
      "cp original.bin m/" + IMAGE + " && cp oem.bin m/ && cd m && { " + TORVA_BINARY +
      " --extract vga=vga.out --add oem0=oem.bin --extract-all parts " + IMAGE +
      " > ../out 2> ../err; echo $? > ../status; } ; ls -A > ../left; cp " + IMAGE +
      " ../after.bin'";
  const ToolRun shell = runShell(dir, script);
  ASSERT_EQ(shell.status, 0) << shell.out << shell.err;
  EXPECT_EQ(text(dir.read("status")), "1\n") << text(dir.read("err"));
  EXPECT_EQ(text(dir.read("left")), std::string(IMAGE) + "\noem.bin\n");
  EXPECT_EQ(dir.read("after.bin"), editImage());
}

TEST(EditFiles, TheManifestNamesEveryFileExactlyAsItWasWritten) {
  EditDir e;
  const ToolRun run = runTool(TORVA_BINARY, e.dir, {"--extract-all", "parts", IMAGE});
  ASSERT_EQ(run.status, 0) << run.err;
  const nlohmann::json manifest = nlohmann::json::parse(text(e.dir.read("parts/manifest.json")));
  std::vector<std::string> named;
  for (const auto& component : manifest["components"]) {
    const std::string file = component["file"].get<std::string>();
    named.push_back(file);
    EXPECT_TRUE(e.dir.exists("parts/" + file)) << file;
  }
  EXPECT_NE(std::find(named.begin(), named.end(), "03-oem0-bad%FF.bin"), named.end());
  named.push_back("manifest.json");
  std::sort(named.begin(), named.end());
  std::vector<std::string> written;
  for (const auto& entry : std::filesystem::directory_iterator(e.dir.file("parts"))) {
    written.push_back(entry.path().filename().string());
  }
  std::sort(written.begin(), written.end());
  EXPECT_EQ(written, named);
}

TEST(EditFiles, TwoSpellingsOfOneTargetAreRefusedBeforeAnythingIsWritten) {
  const std::vector<std::vector<std::string>> edits = {
      {"--extract", "logo=x", "--extract", "vga=./x", IMAGE},
      {"--extract", "logo=x", "--extract", "vga=parts/../x", IMAGE},
      {"--extract-all", "parts", "--extract-all", "./parts", IMAGE},
      {"--extract", "vga=parts/02-vga1-vga.rom", "--extract-all", "parts", IMAGE},
  };
  for (const auto& edit : edits) {
    SCOPED_TRACE(edit[1] + " " + edit[3]);
    EditDir e;
    const std::vector<std::string> before = e.dir.entries();
    const ToolRun run = runTool(TORVA_BINARY, e.dir, edit);
    EXPECT_EQ(run.status, 1) << run.out << run.err;
    EXPECT_EQ(lineCount(run.err), 1u) << run.err;
    EXPECT_EQ(e.dir.entries(), before);
    EXPECT_TRUE(e.dir.exists("parts"));
  }
}

}  // namespace
}  // namespace torva::testing
