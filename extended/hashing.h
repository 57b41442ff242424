#pragma once

#include <openssl/evp.h>

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace ostvale::extended {

// Lowercase hexadecimal SHA-256 of the text's bytes; empty only if the
// crypto library fails.
std::string sha256Hex(std::string_view text);

// One SHA-256 over the byte strings concatenated in order, in the same form.
// The suite's test hashes fold the run seed's hexadecimal text with the raw
// digest of the test's own data, so the same data under another seed hashes
// differently.
std::string foldHash(const std::vector<std::string>& parts);

// 0 for no values; otherwise the middle value, or the mean of the two middle
// values for an even count. NaNs sort after every number.
double medianNumber(std::vector<double> values);

// Two lowercase hexadecimal digits per byte.
std::string hexText(std::string_view bytes);

// The run seed as the hashes and the correctness record write it: lowercase
// hexadecimal without leading zeros or prefix (255 is "ff", 0 is "0").
std::string runSeedHex(uint64_t seed);

// A SHA-256 over everything appended to it, in order: the stream each
// seeded test feeds its data and measurements into.
class Sha256Stream {
 public:
  Sha256Stream();

  void append(const void* data, size_t size);
  void append(std::string_view bytes) { append(bytes.data(), bytes.size()); }
  // The 8 bytes of `value`, least significant first.
  void appendWord(uint64_t value);
  // The 32 raw digest bytes; the stream is finished after this. Empty when
  // the crypto library failed at any point.
  std::string digest();

 private:
  struct Free {
    void operator()(EVP_MD_CTX* ctx) const { EVP_MD_CTX_free(ctx); }
  };
  std::unique_ptr<EVP_MD_CTX, Free> ctx_;
  bool ok_ = false;
};

// A test's output hash: `foldHash` of the run seed's hexadecimal text and the
// raw digest of the test's stream.
std::string foldedTestHash(uint64_t seed, Sha256Stream& stream);

}  // namespace ostvale::extended
