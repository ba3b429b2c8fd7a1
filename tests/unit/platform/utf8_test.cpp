/*
 * Checks measuring the multi-byte UTF-8 sequence at a position, and turning the bytes of a file
 * name into valid UTF-8 with percent escapes.
 */
#include "platform/utf8.h"

#include <gtest/gtest.h>

#include <string>

namespace torva::platform {
namespace {

TEST(Utf8Test, WellFormedSequencesAreFoundAndNothingElse) {
  const struct {
    std::string text;
    // Zero covers ASCII as well as bad input: cut sequences, overlong forms, surrogates and values
    // past U+10FFFF.
    size_t length;
  } cases[] = {
      {"a", 0},
      {"\xc3\xa9", 2},
      {"\xe2\x82\xac", 3},
      {"\xf0\x9f\x98\x80", 4},
      {"\xc3", 0},
      {"\xe2\x82", 0},
      {"\x80", 0},
      {"\xc0\xaf", 0},
      {"\xe0\x80\xaf", 0},
      {"\xed\xa0\x80", 0},
      {"\xf4\x90\x80\x80", 0},
      {"\xff", 0},
  };
  for (const auto& c : cases) EXPECT_EQ(utf8SequenceAt(c.text, 0), c.length) << c.text;
}

TEST(Utf8Test, FileNamesBecomeValidUtf8ThatReadsBackToTheirBytes) {
  const struct {
    std::string name;
    // The percent sign is escaped too; otherwise a name holding the text %FF would read back as
    // the byte FF.
    std::string made;
  } cases[] = {
      {"logo.bmp", "logo.bmp"},      {"caf\xc3\xa9.rom", "caf\xc3\xa9.rom"},
      {"bad\xff.bin", "bad%FF.bin"}, {"cp437 \x82t\xe9", "cp437 %82t%E9"},
      {"100%.rom", "100%25.rom"},    {"\xe2\x82", "%E2%82"},
  };
  for (const auto& c : cases) EXPECT_EQ(utf8FileName(c.name), c.made) << c.name;
}

}  // namespace
}  // namespace torva::platform
