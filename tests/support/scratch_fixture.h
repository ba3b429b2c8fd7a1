// A test whose current directory is a fresh scratch directory, so that any file a run writes
// there shows, and the directory it started in is the current one again afterwards.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "support/tool_runner.h"

namespace torva::testing {

class InScratchDir : public ::testing::Test {
 protected:
  void SetUp() override {
    char* cwd = ::getcwd(nullptr, 0);
    previous_ = cwd;
    std::free(cwd);
    ASSERT_EQ(::chdir(dir.path().c_str()), 0);
  }
  void TearDown() override { ASSERT_EQ(::chdir(previous_.c_str()), 0); }

  ScratchDir dir;

 private:
  std::string previous_;
};

}  // namespace torva::testing
