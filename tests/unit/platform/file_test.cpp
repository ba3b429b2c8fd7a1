/*
 * Checks how names are sorted by the kind of thing they lead to, that regular files alone are
 * opened as inputs, and that exclusive creation takes a free name. The refusal check and the
 * opening word their reason alike. A missing name gets no reason from either, so callers have to
 * report that case themselves.
 */
#include "platform/file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "support/tool_runner.h"

namespace torva::platform {
namespace {

using torva::testing::ScratchDir;

TEST(OperandRefusalTest, OnlyRegularFilesAreInputs) {
  ScratchDir dir;
  dir.write("rom.bin", std::string("\x55\xAA", 2));
  ASSERT_EQ(::mkfifo(dir.file("fifo").c_str(), 0600), 0);
  ASSERT_EQ(::symlink("fifo", dir.file("to-fifo").c_str()), 0);
  ASSERT_EQ(::symlink("rom.bin", dir.file("to-rom").c_str()), 0);

  EXPECT_EQ(operandRefusal(dir.file("rom.bin")), std::nullopt);
  // For an input the kind of the link's target counts, so a link to a regular file is as good as
  // the file.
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
    // The text names the path as given: to-fifo is reported under its own name, not under that of
    // the FIFO it leads to.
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
  // The reason still holds the /dev/zero text here, so the empty string expected below shows that
  // a missing file clears it.
  EXPECT_FALSE(File::openRegular(dir.file("missing"), reason).has_value());
  EXPECT_EQ(reason, "");
}

TEST(PathKindTest, LinksAreReportedOrFollowedAsAsked) {
  ScratchDir dir;
  ASSERT_EQ(::symlink("/dev/null", dir.file("null").c_str()), 0);
  ASSERT_EQ(::symlink("nothing", dir.file("dangling").c_str()), 0);
  // pathKind looks at the name itself and targetKind at what it leads to, so a dangling link is a
  // link to the first and missing to the second.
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
  // The link counts as an existing name. Following it would open victim, whose content is compared
  // below.
  EXPECT_FALSE(File::createExclusive(dir.file("link")).has_value());
  EXPECT_EQ(dir.read("victim"), std::vector<uint8_t>({'k', 'e', 'e', 'p'}));
  EXPECT_TRUE(File::createExclusive(dir.file("new")).has_value());
  EXPECT_TRUE(dir.exists("new"));
}

}  // namespace
}  // namespace torva::platform
