#include "platform/file.h"

#include <gtest/gtest.h>
#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <set>
#include <string>
#include <vector>

#include "support/tool_runner.h"

namespace torva::platform {
namespace {

using torva::testing::ScratchDir;

#ifndef _WIN32  // FIFOs and symbolic links; left out under Wine (see tests/wine_exclusions.txt)
TEST(OperandRefusalTest, OnlyRegularFilesAreInputs) {
  ScratchDir dir;
  dir.write("rom.bin", std::string("\x55\xAA", 2));
  ASSERT_EQ(::mkfifo(dir.file("fifo").c_str(), 0600), 0);
  ASSERT_EQ(::symlink("fifo", dir.file("to-fifo").c_str()), 0);
  ASSERT_EQ(::symlink("rom.bin", dir.file("to-rom").c_str()), 0);

  EXPECT_EQ(operandRefusal(dir.file("rom.bin")), std::nullopt);
  EXPECT_EQ(operandRefusal(dir.file("to-rom")), std::nullopt);
  EXPECT_EQ(operandRefusal(dir.file("missing")), std::nullopt);  // the caller's own message
  const struct {
    std::string path;
    std::string kind;
  } refused[] = {
      {dir.file("fifo"), "a FIFO"},
      {dir.file("to-fifo"), "a FIFO"},
      {"/dev/zero", "a character device"},
      {dir.path(), "a directory"},
  };
  for (const auto& r : refused) {
    EXPECT_EQ(operandRefusal(r.path), r.path + " is " + r.kind + ", not a regular file");
  }
}

TEST(OpenRegularTest, OpensRegularFilesAndRefusesOthersWithoutBlocking) {
  ScratchDir dir;
  dir.write("rom.bin", std::string("ROM"));
  ASSERT_EQ(::mkfifo(dir.file("fifo").c_str(), 0600), 0);
  std::string reason;

  std::optional<File> rom = File::openRegular(dir.file("rom.bin"), reason);
  ASSERT_TRUE(rom.has_value());
  char text[3];
  EXPECT_EQ(rom->read(text, 3), 3u);
  EXPECT_EQ(std::string(text, 3), "ROM");

  // A FIFO with no writer: an ordinary open would wait here for good.
  EXPECT_FALSE(File::openRegular(dir.file("fifo"), reason).has_value());
  EXPECT_EQ(reason, dir.file("fifo") + " is a FIFO, not a regular file");
  EXPECT_FALSE(File::openRegular("/dev/zero", reason).has_value());
  EXPECT_EQ(reason, "/dev/zero is a character device, not a regular file");
  EXPECT_FALSE(File::openRegular(dir.file("missing"), reason).has_value());
  EXPECT_EQ(reason, "");
}

TEST(PathKindTest, LinksAreReportedOrFollowedAsAsked) {
  ScratchDir dir;
  ASSERT_EQ(::symlink("/dev/null", dir.file("null").c_str()), 0);
  ASSERT_EQ(::symlink("nothing", dir.file("dangling").c_str()), 0);
  EXPECT_EQ(pathKind(dir.file("null")), PathKind::SymbolicLink);
  EXPECT_EQ(targetKind(dir.file("null")), PathKind::CharacterDevice);
  EXPECT_EQ(pathKind(dir.file("dangling")), PathKind::SymbolicLink);
  EXPECT_EQ(targetKind(dir.file("dangling")), PathKind::Missing);
  EXPECT_EQ(pathKind(dir.path()), PathKind::Directory);
}

TEST(CreateExclusiveTest, NeverOpensAnExistingNameOrALink) {
  ScratchDir dir;
  dir.write("victim", std::string("keep"));
  ASSERT_EQ(::symlink("victim", dir.file("link").c_str()), 0);
  EXPECT_FALSE(File::createExclusive(dir.file("victim")).has_value());
  EXPECT_FALSE(File::createExclusive(dir.file("link")).has_value());
  EXPECT_EQ(dir.read("victim"), std::vector<uint8_t>({'k', 'e', 'e', 'p'}));
  EXPECT_TRUE(File::createExclusive(dir.file("new")).has_value());
  EXPECT_TRUE(dir.exists("new"));
}
#endif

std::string textOf(const ScratchDir& dir, const std::string& name) {
  const std::vector<uint8_t> bytes = dir.read(name);
  return std::string(bytes.begin(), bytes.end());
}

TEST(FileTest, BytesAreWrittenAndReadWithoutLineEndTranslation) {
  ScratchDir dir;
  const std::string path = dir.file("data.bin");
  {
    auto file = File::open(path, OpenMode::Create);
    ASSERT_TRUE(file.has_value());
    const char bytes[] = {'a', '\n', '\r', '\n', 0x1A, 'z'};
    ASSERT_EQ(file->write(bytes, sizeof bytes), sizeof bytes);
    EXPECT_EQ(file->size(), sizeof bytes);
    ASSERT_TRUE(file->close());
  }
  EXPECT_EQ(textOf(dir, "data.bin"), std::string("a\n\r\n\x1Az", 6));
  auto file = File::open(path, OpenMode::Read);
  ASSERT_TRUE(file.has_value());
  char back[8] = {};
  EXPECT_EQ(file->read(back, sizeof back), 6u);  // 0x1A does not end the file
  EXPECT_EQ(std::string(back, 6), std::string("a\n\r\n\x1Az", 6));
  EXPECT_FALSE(File::open(dir.file("absent.bin"), OpenMode::Read).has_value());
  EXPECT_FALSE(File::open(dir.file("absent.bin"), OpenMode::ReadWrite).has_value());
}

TEST(FileTest, SameFileTellsFilesApartAndSeesThroughSpellings) {
  ScratchDir dir;
  dir.write("a.bin", std::string("same"));
  dir.write("b.bin", std::string("same"));
  EXPECT_TRUE(sameFile(dir.file("a.bin"), dir.file("a.bin")));
  EXPECT_TRUE(sameFile(dir.file("a.bin"), dir.path() + "/./a.bin"));
  EXPECT_FALSE(sameFile(dir.file("a.bin"), dir.file("b.bin")));
  EXPECT_FALSE(sameFile(dir.file("a.bin"), dir.file("absent.bin")));
  EXPECT_FALSE(sameFile(dir.file("absent.bin"), dir.file("absent.bin")));

  const std::string resolved = resolvePath(dir.file("a.bin"));
  EXPECT_TRUE(sameFile(resolved, dir.file("a.bin"))) << resolved;
  EXPECT_EQ(resolvePath(dir.file("absent.bin")), dir.file("absent.bin"));
}

TEST(FileTest, FileInfoTellsFilesFromDirectories) {
  ScratchDir dir;
  dir.write("a.bin", std::string("12345"));
  auto file = fileInfo(dir.file("a.bin"));
  ASSERT_TRUE(file.has_value());
  EXPECT_TRUE(file->regular);
  EXPECT_FALSE(file->directory);
  EXPECT_EQ(file->size, 5u);
  auto directory = fileInfo(dir.path());
  ASSERT_TRUE(directory.has_value());
  EXPECT_FALSE(directory->regular);
  EXPECT_TRUE(directory->directory);
  EXPECT_FALSE(fileInfo(dir.file("absent.bin")).has_value());
}

TEST(FileTest, RenamingAndDurableReplaceTakeThePlaceOfAnExistingFile) {
  ScratchDir dir;
  dir.write("old.bin", std::string("old"));
  dir.write("new.bin", std::string("new"));
  ASSERT_TRUE(renameFile(dir.file("new.bin"), dir.file("old.bin")));
  EXPECT_EQ(dir.entries(), std::vector<std::string>{"old.bin"});
  EXPECT_EQ(textOf(dir, "old.bin"), "new");

  dir.write("copy.bin", std::string("copy"));
  ASSERT_TRUE(replaceFileDurably(dir.file("copy.bin"), dir.file("old.bin")));
  EXPECT_EQ(dir.entries(), std::vector<std::string>{"old.bin"});
  EXPECT_EQ(textOf(dir, "old.bin"), "copy");
  EXPECT_FALSE(replaceFileDurably(dir.file("absent.bin"), dir.file("old.bin")));
  EXPECT_EQ(textOf(dir, "old.bin"), "copy");

  EXPECT_TRUE(removeFile(dir.file("old.bin")));
  EXPECT_FALSE(removeFile(dir.file("old.bin")));
  EXPECT_TRUE(dir.entries().empty());
}

TEST(FileTest, FreshFilesGetNamesNoFileBears) {
  ScratchDir dir;
  std::set<std::string> names;
  for (int i = 0; i < 5; ++i) {
    auto path = createFreshFile(dir.path(), ".work-");
    ASSERT_TRUE(path.has_value());
    EXPECT_TRUE(sameFile(directoryOf(*path), dir.path())) << *path;
    EXPECT_TRUE(names.insert(*path).second) << *path;
  }
  EXPECT_EQ(dir.entries().size(), 5u);
  EXPECT_FALSE(createFreshFile(dir.file("absent"), ".work-").has_value());
}

TEST(FileTest, DirectoryOfAPath) {
  struct Case {
    const char* path;
    const char* directory;
  };
  const std::vector<Case> cases = {
      {"image.bin", "."},
      {"dir/image.bin", "dir"},
      {"/image.bin", "/"},
      {"/a/b/image.bin", "/a/b"},
#ifdef _WIN32
      {"i:\\eprom\\D4LOGO.BMP", "i:\\eprom"},
      {"C:\\image.bin", "C:\\"},
      {"C:image.bin", "C:"},
      {"\\image.bin", "\\"},
      {"dir\\image.bin", "dir"},
      {"\\\\server\\share\\image.bin", "\\\\server\\share\\"},
#endif
  };
  for (const Case& c : cases) EXPECT_EQ(directoryOf(c.path), c.directory) << c.path;
}

}  // namespace
}  // namespace torva::platform
