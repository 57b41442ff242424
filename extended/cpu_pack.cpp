/*
 * Times four CPU workloads (an integer mixer, DEFLATE encoding, AES-256-GCM sealing and SHA-256)
 * over seeded inputs and then self-checks their outputs. Each workload is a unit function handed
 * to runThreePasses, which yields its statistics, and each unit appends its output to a
 * Sha256Stream that is folded with the seed into a per-test hash. The codecs come through
 * CPUPackConfig, and systemCodecs supplies the zlib and OpenSSL ones. All self-checks run after
 * the timed work, and their conjunction sets outputsVerified.
 */
#include "extended/cpu_pack.h"

#include <cstdio>
#include <memory>
#include <string>

#include "core/numeric.h"
#include "extended/hashing.h"
#include "extended/three_pass.h"

namespace ostvale::extended {
namespace {

// XORed into the run seed to start the compression input and the self-check
// input. The compression hash depends on the first: fixed for a build.
constexpr uint64_t kCompressionMask = 0xbb67ae8584caa73bull;
constexpr uint64_t kSelfCheckMask = 0x3c6ef372fe94f82bull;

// The AES self-check's key is SHA-256 of this text (14 characters).
constexpr const char* kSelfCheckKeyText = "ostvale-aes-ck";

constexpr const char* kAbcDigest =
    "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad";

// Views the vector's bytes without copying; the vector must outlive the view.
ByteView view(const std::vector<uint8_t>& bytes) { return {bytes.data(), bytes.size()}; }

Digest textDigest(const std::string& text) {
  // Hashes the text's characters as they are, without a terminator.
  auto digest = sha256Digest({reinterpret_cast<const uint8_t*>(text.data()), text.size()});
  return digest ? *digest : Digest{};
}

const char* word(bool value) { return value ? "true" : "false"; }

}  // namespace

CPUPackCodecs systemCodecs() {
  CPUPackCodecs codecs;
  // Copies of the encode function share this one encoder through the shared_ptr, so its set-up is
  // paid once and lives as long as any copy.
  auto deflater = std::make_shared<RawDeflate>();
  codecs.encode = [deflater](ByteView in, std::span<uint8_t> out) {
    return deflater->encode(in, out);
  };
  codecs.decode = rawInflate;
  codecs.seal = [](AesGcmKey& key, ByteView plaintext, std::span<uint8_t> ciphertext) {
    return key.seal(plaintext, ciphertext);
  };
  codecs.open = [](AesGcmKey& key, const SealedBox& box, ByteView ciphertext,
                   std::span<uint8_t> plaintext) { return key.open(box, ciphertext, plaintext); };
  codecs.sha256 = sha256Digest;
  return codecs;
}

uint64_t integerMix(uint64_t state, int64_t steps) {
  core::Xorshift64 g{state};
  for (int64_t i = 0; i < steps; ++i) {
    // Each step advances the xorshift and then adds the state shifted right by 17. The result
    // depends on every step, and steps ≤ 0 return `state` unchanged.
    g.next();
    g.state += g.state >> 17;
  }
  return g.state;
}

std::vector<uint8_t> xorshiftBytes(uint64_t state, int64_t n) {
  core::Xorshift64 g{state};
  std::vector<uint8_t> bytes(static_cast<size_t>(n));
  // Each byte is the low 8 bits of one generator output.
  for (uint8_t& b : bytes) b = static_cast<uint8_t>(g.next());
  return bytes;
}

std::vector<uint8_t> countingBytes(uint64_t seed, int64_t n) {
  std::vector<uint8_t> bytes(static_cast<size_t>(n));
  // Byte i is (i + seed) modulo 256; for seed 300 the bytes start 44, 45, 46.
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i + seed);
  return bytes;
}

// The key depends only on the seed's hexadecimal text, so equal seeds seal under equal keys.
Digest cpuPackAesKey(uint64_t seed) { return textDigest(runSeedHex(seed)); }

CPUPackResults runCPUPack(uint64_t seed, const core::ProgressFn& /*progress*/,
                          const CPUPackConfig& config) {
  const CPUPackCodecs& codecs = config.codecs;
  CPUPackResults r;
  r.verificationNote = kCPUPackVerificationNote;

  // Integer kernel: the state carries on from unit to unit; no warm-up.
  Sha256Stream integerStream;
  uint64_t state = seed;
  r.integerStat = runThreePasses(
      config.window,
      [&] {
        // `state` is captured by reference, so each unit starts from where the previous one ended.
        state = integerMix(state, config.integerSteps);
        integerStream.appendWord(state);
        return static_cast<double>(config.integerSteps);
      },
      config.clock);

  Sha256Stream compressionStream;
  {
    std::vector<uint8_t> input = xorshiftBytes(seed ^ kCompressionMask, config.compressionBytes);
    // Encoding output larger than compressionCapacity makes encode return 0, and each such unit
    // then reports no work.
    std::vector<uint8_t> output(static_cast<size_t>(config.compressionCapacity));
    (void)codecs.encode(view(input), output);
    // An untimed encode comes first, so the encoder's first use falls outside the timed window;
    // its output is not hashed.
    r.compressionStat = runThreePasses(
        config.window,
        [&] {
          int64_t length = codecs.encode(view(input), output);
          if (length <= 0) return 0.0;
          compressionStream.append(output.data(), static_cast<size_t>(length));
          return static_cast<double>(input.size());
        },
        config.clock);
  }

  Sha256Stream aesStream;
  {
    std::vector<uint8_t> plaintext = countingBytes(seed, config.plaintextBytes);
    std::vector<uint8_t> ciphertext(plaintext.size());
    // The key schedule is set up once, before timing; each seal still draws a fresh nonce.
    AesGcmKey key(cpuPackAesKey(seed));
    (void)codecs.seal(key, view(plaintext), ciphertext);
    r.aesStat = runThreePasses(
        config.window,
        [&] {
          std::optional<SealedBox> box = codecs.seal(key, view(plaintext), ciphertext);
          if (!box) return 0.0;
          // The unit peers compare seals and then hashes every ciphertext
          // byte, so the SHA-256 of the ciphertext is part of the rate.
          aesStream.append(ciphertext.data(), ciphertext.size());
          return static_cast<double>(plaintext.size());
        },
        config.clock);
  }

  Sha256Stream shaStream;
  {
    std::vector<uint8_t> input = countingBytes(seed, config.hashBytes);
    (void)codecs.sha256(view(input));
    r.shaStat = runThreePasses(
        config.window,
        [&] {
          std::optional<Digest> digest = codecs.sha256(view(input));
          if (!digest) return 0.0;
          shaStream.append(digest->data(), digest->size());
          return static_cast<double>(input.size());
        },
        config.clock);
  }

  // Self-checks, after all timed work.
  std::vector<uint8_t> check = xorshiftBytes(seed ^ kSelfCheckMask, config.checkBytes);
  {
    // The self-check input comes from a different mask than the compression input, so the round
    // trip is tested on data that was not timed.
    std::vector<uint8_t> encoded(static_cast<size_t>(config.checkCapacity));
    std::vector<uint8_t> decoded(check.size());
    int64_t encodedLength = codecs.encode(view(check), encoded);
    // Decoding runs only after a successful encode, and the round trip needs both the exact length
    // and equal bytes.
    int64_t decodedLength =
        encodedLength > 0
            ? codecs.decode({encoded.data(), static_cast<size_t>(encodedLength)}, decoded)
            : 0;
    r.compressionRoundTrip = encodedLength > 0 &&
                             decodedLength == static_cast<int64_t>(check.size()) &&
                             decoded == check;
  }
  {
    // The self-check key comes from fixed text, so it does not vary with the run seed.
    AesGcmKey key(textDigest(kSelfCheckKeyText));
    std::vector<uint8_t> sealed(check.size());
    std::vector<uint8_t> opened(check.size());
    std::optional<SealedBox> box = codecs.seal(key, view(check), sealed);
    // Passes only if the seal succeeds, the tag verifies on open and the opened bytes equal the
    // input.
    r.aesRoundTrip = box && codecs.open(key, *box, view(sealed), opened) && opened == check;
  }
  {
    const std::string abc = "abc";
    auto digest = codecs.sha256({reinterpret_cast<const uint8_t*>(abc.data()), abc.size()});
    // The digest's raw bytes are rendered as hex text and compared with the expected digest for
    // the three bytes of "abc".
    r.shaKnownVector = digest && hexText({reinterpret_cast<const char*>(digest->data()),
                                          digest->size()}) == kAbcDigest;
  }
  // The second replay starts from a copy the compiler cannot see through, so
  // it is computed again rather than taken from the first.
  uint64_t again = seed;
  // The empty asm takes `again` in a register as input and output, so the compiler must treat its
  // value as unknown.
  asm volatile("" : "+r"(again));
  r.integerRepeatable =
      integerMix(seed, config.replaySteps) == integerMix(again, config.replaySteps);
  r.outputsVerified =
      r.compressionRoundTrip && r.aesRoundTrip && r.shaKnownVector && r.integerRepeatable;
  if (!r.outputsVerified) {
    std::fprintf(stderr,
                 "CPU pack verification failed: compression %s, AES %s, SHA vector %s, integer "
                 "replay %s\n",
                 word(r.compressionRoundTrip), word(r.aesRoundTrip), word(r.shaKnownVector),
                 word(r.integerRepeatable));
  }

  r.integerHash = foldedTestHash(seed, integerStream);
  r.compressionHash = foldedTestHash(seed, compressionStream);
  r.aesHash = foldedTestHash(seed, aesStream);
  r.shaHash = foldedTestHash(seed, shaStream);

  // Each median is divided by 1e6 or 1e9 to give millions of steps or mega- and gigabytes.
  r.integerMops = r.integerStat.median / 1e6;
  r.compressionMBs = r.compressionStat.median / 1e6;
  r.aesGBs = r.aesStat.median / 1e9;
  r.shaMBs = r.shaStat.median / 1e6;
  return r;
}

}  // namespace ostvale::extended
