#pragma once

// The CPU pack's workloads over the system's libraries: raw DEFLATE through
// zlib (no header, no checksum), AES-256-GCM and SHA-256 through OpenSSL's
// EVP interface. Failures are values, never exceptions.

#include <openssl/evp.h>
#include <zlib.h>

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

namespace ostvale::extended {

using ByteView = std::span<const uint8_t>;
using Digest = std::array<uint8_t, 32>;

// A DEFLATE encoder kept across calls, so a timed unit costs the encoding and
// not the set-up of the encoder's tables.
class RawDeflate {
 public:
  RawDeflate();
  ~RawDeflate();
  RawDeflate(const RawDeflate&) = delete;
  RawDeflate& operator=(const RawDeflate&) = delete;

  // Encodes all of `in` into `out`; the encoded length, or 0 when the
  // encoding failed or did not fit.
  int64_t encode(ByteView in, std::span<uint8_t> out);

 private:
  z_stream stream_{};
  bool ok_ = false;
};

// Decodes a raw DEFLATE stream into `out`; the decoded length, or 0 when the
// data is not a complete stream or does not fit.
int64_t rawInflate(ByteView in, std::span<uint8_t> out);

// What a seal adds to its ciphertext: the nonce it drew and the tag, which
// authenticates every ciphertext byte.
struct SealedBox {
  std::array<uint8_t, 12> nonce{};
  std::array<uint8_t, 16> tag{};
};

// An AES-256-GCM key with its expanded schedule, set up once for every seal.
class AesGcmKey {
 public:
  explicit AesGcmKey(const Digest& key);

  // Seals `plaintext` under a fresh random 12-byte nonce, writing the
  // ciphertext into `ciphertext` (as long as the plaintext), so a timed loop
  // reuses one buffer.
  std::optional<SealedBox> seal(ByteView plaintext, std::span<uint8_t> ciphertext);
  // Decrypts into `plaintext` (as long as the ciphertext); false when the tag
  // does not match.
  bool open(const SealedBox& box, ByteView ciphertext, std::span<uint8_t> plaintext);

 private:
  struct Free {
    void operator()(EVP_CIPHER_CTX* ctx) const { EVP_CIPHER_CTX_free(ctx); }
  };
  // Fills `nonce` with the next 12 unused bytes of the pool, drawing a new
  // pool from the system's generator when it runs out.
  bool nextNonce(std::array<uint8_t, 12>& nonce);

  Digest key_;
  std::unique_ptr<EVP_CIPHER_CTX, Free> encrypt_;
  bool ready_ = false;
  // One call to the generator costs as much as a tenth of a 64 KiB seal, so
  // nonces are drawn 341 at a time; each is still used once.
  std::array<uint8_t, 341 * 12> noncePool_{};
  size_t nonceOffset_ = sizeof noncePool_;
};

std::optional<Digest> sha256Digest(ByteView data);

}  // namespace ostvale::extended
