/*
 * Checks hmacSHA256Hex with the data first and the key second, returning lowercase hex. It uses
 * published vectors, a key whose text looks like hex, and bodies that differ only in order,
 * spacing or one value.
 */
#include <gtest/gtest.h>

#include "upload/service_client.h"

namespace ostvale::upload {
namespace {

TEST(HmacSha256, MatchesPublishedVectors) {
  // RFC 4231, test cases 1, 2 and 3.
  EXPECT_EQ(hmacSHA256Hex("Hi There", std::string(20, '\x0b')),
            "b0344c61d8db38535ca8afceaf0bf12b881dc200c9833da726e9376c2e32cff7");
  EXPECT_EQ(hmacSHA256Hex("what do ya want for nothing?", "Jefe"),
            "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843");
  EXPECT_EQ(hmacSHA256Hex(std::string(50, '\xdd'), std::string(20, '\xaa')),
            "773ea91e36800e46854db8ebd09181a72959098b3ef8c122d9635514ced565fe");
}

TEST(HmacSha256, KeyTextIsUsedAsItsOwnBytes) {
  // "4a656665" is "Jefe" in hexadecimal; it must not be decoded to it.
  const char* data = "what do ya want for nothing?";
  EXPECT_NE(hmacSHA256Hex(data, "4a656665"), hmacSHA256Hex(data, "Jefe"));
  // An empty message and an empty key still give 32 bytes, written as 64 hex characters.
  EXPECT_EQ(hmacSHA256Hex("", "").size(), 64u);
}

TEST(HmacSha256, AnyChangedByteChangesTheSignature) {
  const std::string body = R"({"a":1,"b":2})";
  const std::string signature = hmacSHA256Hex(body, "k");
  // Reordered keys or an added space change the bytes, so the signature differs even though the
  // JSON means the same.
  for (const std::string& other :
       {std::string(R"({"b":2,"a":1})"), std::string(R"({"a":1, "b":2})"),
        std::string(R"({"a":1,"b":3})")}) {
    EXPECT_NE(hmacSHA256Hex(other, "k"), signature) << other;
  }
}

}  // namespace
}  // namespace ostvale::upload
