/*
 * Wraps OpenSSL's EVP digest interface in an incremental SHA-256 stream and builds the suite's hex
 * helpers on top of it. hexDigest feeds byte strings in order and encodes the raw digest as
 * lowercase hex; sha256Hex and foldHash share it. A failed OpenSSL call turns the stream's ok_
 * flag off for good, so later appends are ignored and the digest, and therefore the hex text, is
 * empty. medianNumber is a small shared helper.
 */
#include "extended/hashing.h"

#include <openssl/evp.h>

#include <algorithm>
#include <charconv>

namespace ostvale::extended {
namespace {

std::string hexDigest(const std::vector<std::string_view>& parts) {
  Sha256Stream stream;
  for (std::string_view part : parts) stream.append(part);
  std::string digest = stream.digest();
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(digest.size() * 2);
  for (unsigned char byte : digest) {
    // High nibble first, so byte 0xa5 becomes "a5".
    out.push_back(kHex[byte >> 4]);
    out.push_back(kHex[byte & 0x0f]);
  }
  return out;
}

}  // namespace

void Sha256Stream::CtxFree::operator()(evp_md_ctx_st* ctx) const { EVP_MD_CTX_free(ctx); }

Sha256Stream::Sha256Stream() : ctx_(EVP_MD_CTX_new()) {
  // ok_ is true only if the context was allocated and SHA-256 initialization succeeded.
  ok_ = ctx_ && EVP_DigestInit_ex(ctx_.get(), EVP_sha256(), nullptr) == 1;
}

void Sha256Stream::append(const void* data, size_t size) {
  // Once a call fails, ok_ stays false and later data is dropped.
  if (ok_) ok_ = EVP_DigestUpdate(ctx_.get(), data, size) == 1;
}

std::string Sha256Stream::digest() {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  if (!ok_ || EVP_DigestFinal_ex(ctx_.get(), digest, &length) != 1) length = 0;
  // digest ends the stream: a second call, or any later append, yields nothing, and the second
  // call returns an empty string.
  ok_ = false;
  return std::string(reinterpret_cast<const char*>(digest), length);
}

std::string lowerHex(uint64_t value) {
  char text[16];
  // Sixteen characters hold the largest 64-bit value in hex. to_chars writes lowercase digits
  // without leading zeros, so 0 gives "0".
  auto end = std::to_chars(text, text + sizeof text, value, 16).ptr;
  return std::string(text, end);
}

std::string sha256Hex(std::string_view text) { return hexDigest({text}); }

std::string foldHash(const std::vector<std::string>& parts) {
  // The views point into parts, which stays alive for the whole call.
  return hexDigest(std::vector<std::string_view>(parts.begin(), parts.end()));
}

// Takes a copy, so sorting does not reorder the caller's values. For example, {3, 1, 2} gives 2
// and {4, 1, 3, 2} gives (2 + 3) / 2 = 2.5.
double medianNumber(std::vector<double> values) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  size_t n = values.size();
  if (n % 2 == 1) return values[n / 2];
  return (values[n / 2 - 1] + values[n / 2]) * 0.5;
}

}  // namespace ostvale::extended
