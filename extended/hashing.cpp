#include "extended/hashing.h"

#include <cinttypes>
#include <cstdio>

#include "core/timing.h"

namespace ostvale::extended {

Sha256Stream::Sha256Stream() : ctx_(EVP_MD_CTX_new()) {
  ok_ = ctx_ && EVP_DigestInit_ex(ctx_.get(), EVP_sha256(), nullptr) == 1;
}

void Sha256Stream::append(const void* data, size_t size) {
  if (ok_ && size > 0) ok_ = EVP_DigestUpdate(ctx_.get(), data, size) == 1;
}

void Sha256Stream::appendWord(uint64_t value) {
  unsigned char bytes[8];
  for (int i = 0; i < 8; ++i) bytes[i] = static_cast<unsigned char>(value >> (8 * i));
  append(bytes, sizeof bytes);
}

std::string Sha256Stream::digest() {
  unsigned char out[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  if (!ok_ || EVP_DigestFinal_ex(ctx_.get(), out, &length) != 1) length = 0;
  ok_ = false;
  return std::string(reinterpret_cast<const char*>(out), length);
}

std::string sha256Hex(std::string_view text) {
  Sha256Stream stream;
  stream.append(text);
  return hexText(stream.digest());
}

std::string foldHash(const std::vector<std::string>& parts) {
  Sha256Stream stream;
  for (const std::string& part : parts) stream.append(part);
  return hexText(stream.digest());
}

double medianNumber(std::vector<double> values) { return core::medianValue(std::move(values)); }

std::string hexText(std::string_view bytes) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(bytes.size() * 2);
  for (char c : bytes) {
    auto b = static_cast<unsigned char>(c);
    out.push_back(kHex[b >> 4]);
    out.push_back(kHex[b & 0x0f]);
  }
  return out;
}

std::string runSeedHex(uint64_t seed) {
  char text[17];
  std::snprintf(text, sizeof text, "%" PRIx64, seed);
  return text;
}

std::string foldedTestHash(uint64_t seed, Sha256Stream& stream) {
  return foldHash({runSeedHex(seed), stream.digest()});
}

}  // namespace ostvale::extended
