/*
 * Checks that a set of file names recognises other spellings of a name it holds and answers with
 * the spelling it was given. A file on disk is matched however it is reached, while a name not
 * made yet is matched by its directory and last part. The tests work on real directories, since
 * the answers depend on what exists.
 */
#include "platform/file_set.h"

#include <gtest/gtest.h>

#include "platform/file.h"
#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <string>
#include <vector>

#include "support/tool_runner.h"

namespace torva::platform {
namespace {

using torva::testing::ScratchDir;

TEST(FileSetTest, SpellingsOfOneNameAreFoundAsOne) {
  ScratchDir dir;
  dir.write("old.bin", std::string("here"));
  // The directory has to exist for sub/../new.bin to lead back to the root.
  ASSERT_TRUE(makeDirectory(dir.file("sub")));
  const std::string root = dir.path();
  const FileSet set(std::vector<std::string>{root + "/new.bin", root + "/old.bin"});
  const struct {
    std::string path;
    std::optional<std::string> found;
  } cases[] = {
      {root + "/./new.bin", root + "/new.bin"},  // a new file: by its directory and name
      {root + "/sub/../new.bin", root + "/new.bin"},
      {root + "/sub/new.bin", std::nullopt},  // another directory
      {root + "/new.bin2", std::nullopt},
      {root + "/./old.bin", root + "/old.bin"},
      {root + "/sub", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(set.find(c.path), c.found) << c.path;
  // findFile compares existing files only.
  EXPECT_EQ(set.findFile(root + "/./old.bin"), root + "/old.bin");
  EXPECT_EQ(set.findFile(root + "/./new.bin"), std::nullopt);
}

#ifndef _WIN32  // symbolic and hard links; left out under Wine (see tests/wine_exclusions.txt)
TEST(FileSetTest, LinksLeadToTheFileOrTheDirectoryTheyName) {
  ScratchDir dir;
  const std::string root = dir.path();
  dir.write("data.bin", std::string("here"));
  ASSERT_TRUE(makeDirectory(dir.file("real")));
  ASSERT_EQ(::symlink("data.bin", dir.file("soft").c_str()), 0);
  // A hard link has no target to resolve, so nothing in its path points to data.bin; the match
  // must come from the identity of the file itself.
  ASSERT_EQ(::link(dir.file("data.bin").c_str(), dir.file("hard").c_str()), 0);
  ASSERT_EQ(::symlink("real", dir.file("alias").c_str()), 0);
  FileSet set;
  set.add(root + "/data.bin");
  // This file is never made; real exists, which is enough to match the name through alias.
  set.add(root + "/real/new.bin");
  EXPECT_EQ(set.find(root + "/soft"), root + "/data.bin");
  EXPECT_EQ(set.find(root + "/hard"), root + "/data.bin");
  EXPECT_EQ(set.find(root + "/alias/new.bin"), root + "/real/new.bin");
  EXPECT_EQ(set.findFile(root + "/soft"), root + "/data.bin");
}
#endif

}  // namespace
}  // namespace torva::platform
