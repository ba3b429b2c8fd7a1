/*
 * Checks hashing and the digest's text form together, comparing lowercase hex strings for known
 * messages.
 */
#include "image/sha256.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace torva::image {
namespace {

std::string digestOf(const std::string& text) {
  return digestText(sha256(std::vector<uint8_t>(text.begin(), text.end())));
}

TEST(Sha256, KnownVectors) {
  // FIPS 180-4 examples, and lengths around the block and padding boundaries.
  EXPECT_EQ(digestOf(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_EQ(digestOf("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  EXPECT_EQ(digestOf("abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq"),
            "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1");
  // 55 bytes, the 0x80 marker and the 8-byte length make 64: the longest message that pads within
  // one block.
  EXPECT_EQ(digestOf(std::string(55, 'a')),
            "9f4390f8d30c2dd92ec9f095b65e2b9ae9b0a925a5258e241c9f1e910f734318");
  // One byte more leaves no room for the length, so padding spills into a second block.
  EXPECT_EQ(digestOf(std::string(56, 'a')),
            "b35439a4ac6f0948b6d6f9e3c6af0f5f590ce20f1bde7090ef7970686ec6738a");
  // The data fills its block, so the second block is padding alone.
  EXPECT_EQ(digestOf(std::string(64, 'a')),
            "ffe054fe7ae0cb6dc65c3af9b61d5209f439851db43d0ba5997337df154668eb");
  // Exactly 15625 blocks of data, then one of padding.
  EXPECT_EQ(digestOf(std::string(1000000, 'a')),
            "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0");
}

}  // namespace
}  // namespace torva::image
