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

struct SealedBox {
  std::array<uint8_t, 12> nonce{};
  std::vector<uint8_t> ciphertext;  // as long as the plaintext
  std::array<uint8_t, 16> tag{};
};

// An AES-256-GCM key with its expanded schedule, set up once for every seal.
class AesGcmKey {
 public:
  explicit AesGcmKey(const Digest& key);

  // Seals under a fresh random 12-byte nonce.
  std::optional<SealedBox> seal(ByteView plaintext);
  // The plaintext, or nothing when the tag does not match.
  std::optional<std::vector<uint8_t>> open(const SealedBox& box);

 private:
  struct Free {
    void operator()(EVP_CIPHER_CTX* ctx) const { EVP_CIPHER_CTX_free(ctx); }
  };
  Digest key_;
  std::unique_ptr<EVP_CIPHER_CTX, Free> encrypt_;
  bool ready_ = false;
};

std::optional<Digest> sha256Digest(ByteView data);

}  // namespace ostvale::extended
