/*
 * Checks that a file mapped into memory shows the file's bytes, keeps writes private to the
 * mapping they were made through, and survives the file being cut short. The tests write a
 * patterned image into a scratch directory, open and map it, then compare memory with what is on
 * disk. Closing or cutting the file comes after the mapping, which has to stand without the
 * handle.
 */
#include "platform/file_mapping.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/file.h"
#include "support/tool_runner.h"

#ifndef _WIN32
#include <unistd.h>

namespace torva::platform {
namespace {

using torva::testing::ScratchDir;

// The truncation test needs this to be the system's page size: an access past the end of a file
// faults by whole pages, and on larger pages the offsets used there could fall inside the last
// valid one.
constexpr size_t PAGE = 4096;

// 4096 * 7 is a multiple of 256, so without the added page number all pages would hold the same
// bytes and a page mapped at the wrong offset would go unnoticed. Byte 5 is 35 in page 0 and 36 in
// page 1.
std::string pages(size_t n) {
  std::string content;
  for (size_t i = 0; i < n * PAGE; ++i) content.push_back(static_cast<char>(i * 7 + i / PAGE));
  return content;
}

TEST(FileMappingTest, TheFilesBytesWithWritesKeptInMemory) {
  ScratchDir dir;
  const std::string content = pages(3);
  dir.write("image.bin", content);
  std::optional<File> file = File::open(dir.file("image.bin"), OpenMode::ReadWrite);
  ASSERT_TRUE(file);
  std::optional<FileMapping> mapped = FileMapping::map(*file, content.size());
  ASSERT_TRUE(mapped);
  file->close();  // the mapping outlives the handle
  ASSERT_EQ(mapped->size(), content.size());
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(mapped->data()), mapped->size()), content);
  mapped->data()[5] ^= 0xFF;
  EXPECT_EQ(dir.read("image.bin"), std::vector<uint8_t>(content.begin(), content.end()));
  EXPECT_FALSE(mapped->lost());

  FileMapping moved = std::move(*mapped);
  EXPECT_EQ(moved.data()[5], static_cast<uint8_t>(content[5] ^ 0xFF));
}

TEST(FileMappingTest, ASecondMappingIsTheFileAsItIsAndWrittenApart) {
  ScratchDir dir;
  const std::string content = pages(2);
  dir.write("image.bin", content);
  std::optional<File> file = File::open(dir.file("image.bin"), OpenMode::Read);
  ASSERT_TRUE(file);
  std::optional<FileMapping> first = FileMapping::map(*file, content.size());
  file->close();
  ASSERT_TRUE(first);
  first->data()[1] = 0x77;
  // The handle is closed by now, so the second mapping has to come from what the first one kept.
  std::optional<FileMapping> second = first->again();
  ASSERT_TRUE(second);
  EXPECT_EQ(second->data()[1], static_cast<uint8_t>(content[1]));  // the file, not the first
  second->data()[2] = 0x66;
  EXPECT_EQ(first->data()[2], static_cast<uint8_t>(content[2]));
  EXPECT_EQ(dir.read("image.bin"), std::vector<uint8_t>(content.begin(), content.end()));
}

TEST(FileMappingTest, AFileThatShrinksUnderTheMappingReadsAsZerosAndIsMarkedLost) {
  ScratchDir dir;
  const std::string content = pages(4);
  dir.write("image.bin", content);
  dir.write("other.bin", content);
  std::optional<File> file = File::open(dir.file("image.bin"), OpenMode::Read);
  std::optional<File> otherFile = File::open(dir.file("other.bin"), OpenMode::Read);
  ASSERT_TRUE(file && otherFile);
  std::optional<FileMapping> mapped = FileMapping::map(*file, content.size());
  std::optional<FileMapping> other = FileMapping::map(*otherFile, content.size());
  ASSERT_TRUE(mapped && other);

  // Another program cuts the file to one page and a half.
  ASSERT_EQ(::truncate(dir.file("image.bin").c_str(), PAGE + PAGE / 2), 0);
  EXPECT_EQ(mapped->data()[10], static_cast<uint8_t>(content[10]));
  // Volatile makes the compiler carry out these loads, which are what touches the lost pages.
  volatile uint8_t* bytes = mapped->data();
  // The file now ends at byte 6144, inside page 1, so pages 2 and 3 lie wholly past it. This byte
  // was 10 and the first of page 2 was 2, so zeros can't be the old data.
  EXPECT_EQ(bytes[3 * PAGE + 1], 0);  // would have been a bus error
  EXPECT_TRUE(mapped->lost());
  EXPECT_EQ(bytes[2 * PAGE], 0);
  bytes[3 * PAGE + 2] = 0x55;  // the replacement is writable memory
  EXPECT_EQ(bytes[3 * PAGE + 2], 0x55);
  // The other mapping is the other file's, untouched.
  EXPECT_FALSE(other->lost());
  EXPECT_EQ(other->data()[3 * PAGE + 1], static_cast<uint8_t>(content[3 * PAGE + 1]));
}

}  // namespace
}  // namespace torva::platform
#endif
