// Streams compressed by the jlha peer decode to their input.
#include <gtest/gtest.h>

#include "lzh/codec_context.h"
#include "member_fixture.h"
#include "support/test_material.h"

namespace torva::lzh {
namespace {

using fixture::Bytes;

TEST(PeerDecode, JlhaStreamsDecodeByteForByte) {
  TORVA_REQUIRE_MATERIAL(testing::haveProgram("jlha"), "jlha");
  for (size_t size : {0, 1, 8191, 8192, 8193, 100000, 1000000}) {
    Bytes input = fixture::sampleData(size, static_cast<uint32_t>(size));
    if (size == 1000000) {
      // Mixed content: text-like, then binary noise, then a long run of zeros.
      for (size_t i = 400000; i < 700000; ++i)
        input[i] = static_cast<uint8_t>(i * 2654435761u >> 13);
      std::fill(input.begin() + 700000, input.begin() + 900000, 0);
    }
    fixture::PeerMember member = fixture::jlhaMember(input);
    // jlha stores what does not shrink (here the empty and the 1-byte file).
    if (size > 1) {
      EXPECT_EQ(member.method, "-lh5-") << size;
    }
    auto result = fixture::extract(fixture::memberArchive(
        member.method, member.data, static_cast<uint32_t>(size), fixture::referenceCrc(input)));
    EXPECT_EQ(result.fatal, "") << size;
    EXPECT_TRUE(result.output == input) << size;
    EXPECT_TRUE(result.result.crcMatches()) << size;
    EXPECT_FALSE(result.result.pastData) << size;
  }
}

}  // namespace
}  // namespace torva::lzh
