/*
 * Tests the hashing helpers the suite builds its output hashes from. sha256Hex is checked against
 * published vectors, and foldHash must equal a single digest over its concatenated parts.
 * Sha256Stream must give the same digest for piecewise appends, whole appends and little-endian
 * word appends. medianNumber, runSeedHex's formatting and foldedTestHash are covered too;
 * foldedTestHash folds a seed's hex text with a stream's raw digest.
 */
#include "extended/hashing.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace ostvale::extended {
namespace {

// The published SHA-256 digest of empty input.
constexpr const char* kEmptyDigest =
    "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855";

TEST(Sha256Hex, PublishedVectors) {
  EXPECT_EQ(sha256Hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  EXPECT_EQ(sha256Hex(""), kEmptyDigest);
  EXPECT_EQ(sha256Hex("abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq"),
            "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1");
}

TEST(FoldHash, IsOneDigestOverTheConcatenation) {
  EXPECT_EQ(foldHash({""}), kEmptyDigest);
  // An empty list folds like a single empty string.
  EXPECT_EQ(foldHash({}), kEmptyDigest);
  EXPECT_EQ(foldHash({"ab", "c"}), sha256Hex("abc"));
  // Raw digest bytes contain zeros; they must be hashed, not end the text.
  std::string withZero("ff\0\x01", 4);
  EXPECT_EQ(foldHash({"ff", std::string("\0\x01", 2)}), sha256Hex(withZero));
  EXPECT_NE(foldHash({"ff", std::string("\0\x01", 2)}), sha256Hex("ff"));
}

TEST(Sha256Stream, PiecesDigestLikeTheWhole) {
  Sha256Stream stream;
  stream.append("ab");
  stream.append(std::string("c"));
  std::string digest = stream.digest();
  // digest() gives the raw 32 bytes, not hex text.
  ASSERT_EQ(digest.size(), 32u);
  // The raw bytes of the published vector of "abc".
  EXPECT_EQ(static_cast<unsigned char>(digest[0]), 0xba);
  EXPECT_EQ(static_cast<unsigned char>(digest[31]), 0xad);
  // Folding a seed text with the raw digest hashes their concatenation.
  EXPECT_EQ(foldHash({"ff", digest}), sha256Hex("ff" + digest));
  Sha256Stream whole;
  whole.append("abc");
  EXPECT_EQ(whole.digest(), digest);
  std::string empty = Sha256Stream().digest();
  ASSERT_EQ(empty.size(), 32u);
  EXPECT_EQ(static_cast<unsigned char>(empty[0]), 0xe3);
}

TEST(MedianNumber, Cases) {
  const struct {
    std::vector<double> values;
    double median;
  } cases[] = {
      {{}, 0}, {{7}, 7}, {{3, 1, 2}, 2}, {{4, 1, 3, 2}, 2.5}, {{9, 11, 10}, 10}, {{-1, 1}, 0},
  };
  for (const auto& c : cases) EXPECT_DOUBLE_EQ(medianNumber(c.values), c.median);
  EXPECT_EQ(medianNumber({std::nan(""), 2, 1}), 2);  // a NaN sorts last
}

TEST(RunSeedHex, LowercaseWithoutLeadingZeros) {
  EXPECT_EQ(runSeedHex(255), "ff");
  EXPECT_EQ(runSeedHex(0), "0");
  // The leading zero nibble is dropped, so 0x0123456789abcdef prints as 15 digits.
  EXPECT_EQ(runSeedHex(0x0123456789abcdefull), "123456789abcdef");
  EXPECT_EQ(runSeedHex(~0ull), "ffffffffffffffff");
}

TEST(Sha256Stream, WordsAreLittleEndianAndTheTestHashFoldsTheSeed) {
  Sha256Stream stream;
  // appendWord adds the 8 bytes low byte first, so 0x0807060504030201 becomes bytes 01 02 through
  // 08.
  stream.appendWord(0x0807060504030201ull);
  stream.append("ab", 2);
  std::string digest = stream.digest();
  EXPECT_EQ(hexText(digest), sha256Hex(std::string("\x01\x02\x03\x04\x05\x06\x07\x08"
                                                   "ab",
                                                   10)));

  // A fresh stream given the same ten bytes is passed to foldedTestHash.
  Sha256Stream again;
  again.appendWord(0x0807060504030201ull);
  again.append("ab", 2);
  // foldedTestHash(255, s) equals foldHash of runSeedHex(255), which is "ff", followed by the
  // stream's raw digest.
  EXPECT_EQ(foldedTestHash(255, again), foldHash({"ff", digest}));
}

}  // namespace
}  // namespace ostvale::extended
