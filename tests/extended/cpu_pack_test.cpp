#include "extended/cpu_pack.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "extended/hashing.h"

namespace ostvale::extended {
namespace {

// Small inputs, and a clock that advances 0.5 s per read: three units per
// 1.7 s pass, each pass timed as 2.5 s.
CPUPackConfig smallConfig(double& t) {
  CPUPackConfig config;
  config.integerSteps = 1000;
  config.compressionBytes = 4096;
  config.compressionCapacity = 8192;
  config.plaintextBytes = 1024;
  config.hashBytes = 8192;
  config.checkBytes = 4096;
  config.checkCapacity = 8192;
  config.clock = [&t] { return t += 0.5; };
  return config;
}

std::string emptyStreamHash(uint64_t seed) {
  Sha256Stream nothing;
  return foldedTestHash(seed, nothing);
}

TEST(CPUPack, RatesHashesAndSelfChecksWithTheSystemLibraries) {
  double t = 0;
  ::testing::internal::CaptureStderr();
  CPUPackResults r = runCPUPack(5, {}, smallConfig(t));
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");

  EXPECT_TRUE(r.outputsVerified);
  EXPECT_TRUE(r.compressionRoundTrip && r.aesRoundTrip && r.shaKnownVector && r.integerRepeatable);
  EXPECT_EQ(r.verificationNote, kCPUPackVerificationNote);
  EXPECT_DOUBLE_EQ(r.integerStat.median, 3 * 1000 / 2.5);
  EXPECT_DOUBLE_EQ(r.integerMops, 3 * 1000 / 2.5 / 1e6);
  EXPECT_DOUBLE_EQ(r.compressionMBs, 3 * 4096 / 2.5 / 1e6);
  EXPECT_DOUBLE_EQ(r.aesGBs, 3 * 1024 / 2.5 / 1e9);
  EXPECT_DOUBLE_EQ(r.shaMBs, 3 * 8192 / 2.5 / 1e6);
  EXPECT_DOUBLE_EQ(r.shaStat.seconds, 7.5);
  EXPECT_FALSE(r.shaStat.flagged);

  // The integer state carries on from unit to unit and pass to pass.
  Sha256Stream states;
  for (int unit = 1; unit <= 9; ++unit) states.appendWord(integerMix(5, 1000 * unit));
  EXPECT_EQ(r.integerHash, foldedTestHash(5, states));
  for (const std::string* hash : {&r.compressionHash, &r.aesHash, &r.shaHash}) {
    EXPECT_EQ(hash->size(), 64u);
    EXPECT_NE(*hash, emptyStreamHash(5));
  }
}

// The streams from their definitions: every byte of the nine encodings of
// the seeded input (the build's mask written out, as the uploaded hash
// depends on it), and every ciphertext byte of the nine timed seals, which a
// wrapper around the real seal keeps since their nonces are random.
TEST(CPUPack, HashesFeedEveryOutputByte) {
  double t = 0;
  CPUPackConfig config = smallConfig(t);
  std::vector<std::vector<uint8_t>> ciphertexts;
  config.codecs.seal = [real = config.codecs.seal, &ciphertexts](AesGcmKey& key, ByteView plaintext,
                                                                 std::span<uint8_t> out) {
    std::optional<SealedBox> box = real(key, plaintext, out);
    if (box) ciphertexts.emplace_back(out.begin(), out.end());
    return box;
  };
  CPUPackResults r = runCPUPack(5, {}, config);

  std::vector<uint8_t> input = xorshiftBytes(5 ^ 0xbb67ae8584caa73bull, 4096);
  std::vector<uint8_t> encoded(8192);
  int64_t length = RawDeflate().encode(input, encoded);
  ASSERT_GT(length, 0);
  Sha256Stream compression;
  for (int unit = 0; unit < 9; ++unit) compression.append(encoded.data(), size_t(length));
  EXPECT_EQ(r.compressionHash, foldedTestHash(5, compression));

  // The warm-up seal first, the self-check's last: neither is hashed.
  ASSERT_EQ(ciphertexts.size(), 11u);
  Sha256Stream aes;
  for (int unit = 1; unit <= 9; ++unit) {
    ASSERT_EQ(ciphertexts[unit].size(), 1024u);
    aes.append(ciphertexts[unit].data(), ciphertexts[unit].size());
  }
  EXPECT_EQ(r.aesHash, foldedTestHash(5, aes));

  std::optional<Digest> digest = sha256Digest(countingBytes(5, 8192));
  ASSERT_TRUE(digest);
  Sha256Stream sha;
  for (int unit = 0; unit < 9; ++unit) sha.append(digest->data(), digest->size());
  EXPECT_EQ(r.shaHash, foldedTestHash(5, sha));
}

TEST(CPUPack, OnlyTheEncryptionHashDependsOnTheRandomNonces) {
  double t1 = 0, t2 = 0;
  CPUPackResults a = runCPUPack(9, {}, smallConfig(t1));
  CPUPackResults b = runCPUPack(9, {}, smallConfig(t2));
  EXPECT_EQ(a.integerHash, b.integerHash);
  EXPECT_EQ(a.compressionHash, b.compressionHash);
  EXPECT_EQ(a.shaHash, b.shaHash);
  EXPECT_NE(a.aesHash, b.aesHash);
}

TEST(CPUPack, FailedWorkCountsNothingAndFailedChecksAreReported) {
  struct Case {
    const char* name;
    std::function<void(CPUPackConfig&)> breakIt;
    const KernelStat CPUPackResults::*zeroStat;  // the workload that counted nothing, or none
    const std::string CPUPackResults::*emptyHash;
    const char* line;
  };
  const Case cases[] = {
      {"encode",
       [](CPUPackConfig& c) { c.codecs.encode = [](ByteView, auto) { return int64_t{0}; }; },
       &CPUPackResults::compressionStat, &CPUPackResults::compressionHash,
       "compression false, AES true, SHA vector true, integer replay true"},
      {"decode",
       [](CPUPackConfig& c) { c.codecs.decode = [](ByteView, auto) { return int64_t{0}; }; },
       nullptr, nullptr, "compression false, AES true, SHA vector true, integer replay true"},
      {"seal",
       [](CPUPackConfig& c) {
         c.codecs.seal = [](AesGcmKey&, ByteView, auto) { return std::optional<SealedBox>{}; };
       },
       &CPUPackResults::aesStat, &CPUPackResults::aesHash,
       "compression true, AES false, SHA vector true, integer replay true"},
      {"open",
       [](CPUPackConfig& c) {
         c.codecs.open = [](AesGcmKey&, const SealedBox&, ByteView, auto) { return false; };
       },
       nullptr, nullptr, "compression true, AES false, SHA vector true, integer replay true"},
      {"hash",
       [](CPUPackConfig& c) { c.codecs.sha256 = [](ByteView) { return std::optional<Digest>{}; }; },
       &CPUPackResults::shaStat, &CPUPackResults::shaHash,
       "compression true, AES true, SHA vector false, integer replay true"},
      // The real encoder, with no room for its output.
      {"capacity", [](CPUPackConfig& c) { c.compressionCapacity = 16; },
       &CPUPackResults::compressionStat, &CPUPackResults::compressionHash, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    double t = 0;
    CPUPackConfig config = smallConfig(t);
    c.breakIt(config);
    ::testing::internal::CaptureStderr();
    CPUPackResults r = runCPUPack(3, {}, config);
    std::string err = ::testing::internal::GetCapturedStderr();
    if (c.zeroStat) {
      EXPECT_EQ((r.*c.zeroStat).median, 0);
      EXPECT_EQ(r.*c.emptyHash, emptyStreamHash(3));  // nothing was fed
    }
    if (c.line) {
      EXPECT_FALSE(r.outputsVerified);
      EXPECT_EQ(err, std::string("CPU pack verification failed: ") + c.line + "\n");
    } else {
      EXPECT_TRUE(r.outputsVerified);
      EXPECT_EQ(err, "");
    }
    EXPECT_DOUBLE_EQ(r.integerStat.median, 3 * 1000 / 2.5);  // the others still measured
  }
}

TEST(CPUPackData, SeedOneKeyAndPlaintext) {
  Digest key = cpuPackAesKey(1);
  EXPECT_EQ(hexText({reinterpret_cast<const char*>(key.data()), key.size()}), sha256Hex("1"));
  std::vector<uint8_t> plaintext = countingBytes(1, 258);
  EXPECT_EQ(plaintext[0], 1);
  EXPECT_EQ(plaintext[254], 255);
  EXPECT_EQ(plaintext[255], 0);
  EXPECT_EQ(plaintext[257], 2);
}

TEST(CPUPackData, GeneratorsFollowTheirDefinitions) {
  uint64_t s = 1;
  s ^= s << 13;
  s ^= s >> 7;
  s ^= s << 17;
  EXPECT_EQ(integerMix(1, 1), s + (s >> 17));
  EXPECT_EQ(integerMix(1, 0), 1u);
  EXPECT_EQ(integerMix(integerMix(77, 400), 600), integerMix(77, 1000));
  EXPECT_EQ(xorshiftBytes(1, 1)[0], static_cast<uint8_t>(s));
}

TEST(Codecs, DeflateIsRawAndRoundTrips) {
  std::vector<uint8_t> text(10000, 'a');
  std::vector<uint8_t> encoded(1000), decoded(10000);
  RawDeflate deflate;
  int64_t length = deflate.encode(text, encoded);
  ASSERT_GT(length, 0);
  // A zlib header would start 0x78; a raw stream of a final fixed or dynamic
  // block starts with the final-block bit and a block type.
  EXPECT_NE(encoded[0], 0x78);
  EXPECT_EQ(rawInflate({encoded.data(), static_cast<size_t>(length)}, decoded), 10000);
  EXPECT_EQ(decoded, text);
  EXPECT_EQ(deflate.encode(text, encoded), length);  // the encoder is reusable
  EXPECT_EQ(rawInflate({encoded.data(), static_cast<size_t>(length - 1)}, decoded), 0);
}

TEST(Codecs, SealedBoxesOpenOnlyWithTheirTag) {
  AesGcmKey key(cpuPackAesKey(1));
  std::vector<uint8_t> plaintext = countingBytes(1, 100), sealed(100), opened(100);
  std::optional<SealedBox> box = key.seal(plaintext, sealed);
  ASSERT_TRUE(box);
  EXPECT_NE(sealed, plaintext);
  EXPECT_TRUE(key.open(*box, sealed, opened));
  EXPECT_EQ(opened, plaintext);
  std::optional<SealedBox> second = key.seal(plaintext, sealed);
  ASSERT_TRUE(second);
  EXPECT_NE(second->nonce, box->nonce);
  box->tag[0] ^= 1;
  EXPECT_FALSE(key.open(*box, sealed, opened));
}

// Nonces come 341 to a draw from the generator; seals through three draws
// and into a fourth never repeat one, which under GCM would give away the
// XOR of two plaintexts.
TEST(Codecs, NoncesNeverRepeatPastADrawOfThePool) {
  AesGcmKey key(cpuPackAesKey(1));
  std::vector<uint8_t> plaintext = countingBytes(1, 16), sealed(16);
  std::set<std::array<uint8_t, 12>> nonces;
  constexpr int kSeals = 3 * 341 + 1;
  for (int i = 0; i < kSeals; ++i) {
    std::optional<SealedBox> box = key.seal(plaintext, sealed);
    ASSERT_TRUE(box) << "seal " << i;
    nonces.insert(box->nonce);
  }
  EXPECT_EQ(nonces.size(), size_t{kSeals});
}

}  // namespace
}  // namespace ostvale::extended
