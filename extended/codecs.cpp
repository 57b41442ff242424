/*
 * Wraps zlib raw deflate/inflate and OpenSSL AES-256-GCM and SHA-256 behind span-based calls. Each
 * call reports failure as a 0 length, nullopt or false. RawDeflate reuses one z_stream across
 * encodes by resetting it. AesGcmKey keeps one encryption context whose key is set once; only the
 * nonce is changed per seal. Nonces are read in 12-byte pieces from a pool refilled with
 * RAND_bytes. Decryption builds a fresh context on every call, separate from the encryption one.
 */
#include "extended/codecs.h"

#include <openssl/rand.h>

#include <cstring>
#include <limits>

namespace ostvale::extended {
namespace {

// zlib takes 32-bit lengths, EVP int ones.
bool fitsInt(size_t n) { return n <= static_cast<size_t>(std::numeric_limits<int>::max()); }

// A middle level: most of the format's ratio at a good share of its speed.
constexpr int kDeflateLevel = 5;

}  // namespace

// ok_ records whether initialisation succeeded; when it is false, encode always returns 0 and the
// destructor skips deflateEnd.
RawDeflate::RawDeflate() {
  // Negative window bits: a raw stream, no zlib header and no checksum.
  ok_ = deflateInit2(&stream_, kDeflateLevel, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) == Z_OK;
}

RawDeflate::~RawDeflate() {
  if (ok_) deflateEnd(&stream_);
}

int64_t RawDeflate::encode(ByteView in, std::span<uint8_t> out) {
  if (!ok_ || !fitsInt(in.size()) || !fitsInt(out.size())) return 0;
  // The reset lets one stream serve many encodes and restarts total_out, so the returned length
  // covers only this input.
  if (deflateReset(&stream_) != Z_OK) return 0;
  stream_.next_in = const_cast<Bytef*>(in.data());
  stream_.avail_in = static_cast<uInt>(in.size());
  stream_.next_out = out.data();
  stream_.avail_out = static_cast<uInt>(out.size());
  // With Z_FINISH the whole compressed stream must fit in `out`; a buffer that is too small yields
  // 0 instead of a partial result.
  if (deflate(&stream_, Z_FINISH) != Z_STREAM_END) return 0;
  return static_cast<int64_t>(stream_.total_out);
}

// Each call uses its own stream. Truncated input, a full output buffer or corrupt data all give 0.
int64_t rawInflate(ByteView in, std::span<uint8_t> out) {
  if (!fitsInt(in.size()) || !fitsInt(out.size())) return 0;
  z_stream stream{};
  if (inflateInit2(&stream, -15) != Z_OK) return 0;
  stream.next_in = const_cast<Bytef*>(in.data());
  stream.avail_in = static_cast<uInt>(in.size());
  stream.next_out = out.data();
  stream.avail_out = static_cast<uInt>(out.size());
  int status = inflate(&stream, Z_FINISH);
  int64_t length = status == Z_STREAM_END ? static_cast<int64_t>(stream.total_out) : 0;
  // The stream is released on every path once initialisation has succeeded.
  inflateEnd(&stream);
  return length;
}

AesGcmKey::AesGcmKey(const Digest& key) : key_(key), encrypt_(EVP_CIPHER_CTX_new()) {
  // The null IV loads only the key into the context; each seal supplies its nonce later.
  ready_ = encrypt_ && EVP_EncryptInit_ex(encrypt_.get(), EVP_aes_256_gcm(), nullptr, key_.data(),
                                          nullptr) == 1;
}

std::optional<SealedBox> AesGcmKey::seal(ByteView plaintext, std::span<uint8_t> ciphertext) {
  // GCM adds no padding, so the ciphertext buffer must match the plaintext length exactly.
  if (!ready_ || !fitsInt(plaintext.size()) || ciphertext.size() != plaintext.size()) {
    return std::nullopt;
  }
  SealedBox box;
  if (!nextNonce(box.nonce)) return std::nullopt;
  // Only the nonce changes between seals; the key schedule stays.
  if (EVP_EncryptInit_ex(encrypt_.get(), nullptr, nullptr, nullptr, box.nonce.data()) != 1)
    return std::nullopt;
  int length = 0;
  int tail = 0;
  // The tag can be read only after the final step. On any failure the caller may find the
  // ciphertext partly written.
  if (EVP_EncryptUpdate(encrypt_.get(), ciphertext.data(), &length, plaintext.data(),
                        static_cast<int>(plaintext.size())) != 1 ||
      EVP_EncryptFinal_ex(encrypt_.get(), ciphertext.data() + length, &tail) != 1 ||
      static_cast<size_t>(length + tail) != plaintext.size() ||
      EVP_CIPHER_CTX_ctrl(encrypt_.get(), EVP_CTRL_GCM_GET_TAG, static_cast<int>(box.tag.size()),
                          box.tag.data()) != 1) {
    return std::nullopt;
  }
  return box;
}

bool AesGcmKey::nextNonce(std::array<uint8_t, 12>& nonce) {
  // When fewer than 12 unread bytes remain, the whole pool is refilled and reading starts again at
  // offset 0; a failed refill returns false and leaves the offset unchanged.
  if (nonceOffset_ + nonce.size() > noncePool_.size()) {
    if (RAND_bytes(noncePool_.data(), static_cast<int>(noncePool_.size())) != 1) return false;
    nonceOffset_ = 0;
  }
  std::memcpy(nonce.data(), noncePool_.data() + nonceOffset_, nonce.size());
  nonceOffset_ += nonce.size();
  return true;
}

bool AesGcmKey::open(const SealedBox& box, ByteView ciphertext, std::span<uint8_t> plaintext) {
  // A fresh context per call leaves the sealing context and its nonce untouched, and needs no
  // ready_ check.
  std::unique_ptr<EVP_CIPHER_CTX, Free> ctx(EVP_CIPHER_CTX_new());
  if (!ctx || !fitsInt(ciphertext.size()) || plaintext.size() != ciphertext.size()) return false;
  // The tag is copied because the tag control call takes a non-const buffer, while the box is
  // const.
  std::array<uint8_t, 16> tag = box.tag;
  int length = 0;
  int tail = 0;
  // The expected tag must be set before the final step, which verifies it. On a mismatch the
  // result is false, although plaintext may already hold the decrypted bytes.
  return EVP_DecryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, key_.data(), box.nonce.data()) ==
             1 &&
         EVP_DecryptUpdate(ctx.get(), plaintext.data(), &length, ciphertext.data(),
                           static_cast<int>(ciphertext.size())) == 1 &&
         EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, static_cast<int>(tag.size()),
                             tag.data()) == 1 &&
         EVP_DecryptFinal_ex(ctx.get(), plaintext.data() + length, &tail) == 1 &&
         static_cast<size_t>(length + tail) == plaintext.size();
}

std::optional<Digest> sha256Digest(ByteView data) {
  Digest digest;
  unsigned int length = 0;
  // The length check ensures all bytes of the Digest were written.
  if (EVP_Digest(data.data(), data.size(), digest.data(), &length, EVP_sha256(), nullptr) != 1 ||
      length != digest.size()) {
    return std::nullopt;
  }
  return digest;
}

}  // namespace ostvale::extended
