#include "extended/gpu_transfer.h"

#include <gtest/gtest.h>

#include <vector>

namespace ostvale::extended {
namespace {

// Word k is the state after k + 1 xorshift steps: from seed 1, 8193 after
// the shift by 13, 8257 after the shift by 7, 1082269761 after the shift by 17.
TEST(TransferWords, FirstWordsOfSeedOne) {
  std::vector<uint64_t> words(2);
  transferWords(1, words.data(), words.size());
  EXPECT_EQ(words[0], 1082269761u);
  EXPECT_EQ(words[1], 1152992998833853505u);
}

TEST(FillTextureBytes, OneSeededByteForEachChannelOfTheTexture) {
  std::vector<uint8_t> bytes = fillTextureBytes(1);
  EXPECT_EQ(bytes.size(), 64u * 64 * 4);
  EXPECT_NE(bytes, fillTextureBytes(2));
}

}  // namespace
}  // namespace ostvale::extended
