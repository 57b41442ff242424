#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

struct evp_md_ctx_st;

namespace ostvale::extended {

// SHA-256 over bytes handed over piece by piece, for a test's hashed stream
// that is too long to keep whole.
class Sha256Stream {
 public:
  Sha256Stream();
  void append(const void* data, size_t size);
  void append(std::string_view bytes) { append(bytes.data(), bytes.size()); }
  // The 32 raw digest bytes; ends the stream. Empty only if the crypto
  // library fails.
  std::string digest();

 private:
  struct CtxFree {
    void operator()(evp_md_ctx_st* ctx) const;
  };
  std::unique_ptr<evp_md_ctx_st, CtxFree> ctx_;
  bool ok_ = false;
};

// The value in lowercase hexadecimal without leading zeros ("ff" for 255):
// how a run seed opens every folded test hash.
std::string lowerHex(uint64_t value);

// Lowercase hexadecimal SHA-256 of the text's bytes; empty only if the
// crypto library fails.
std::string sha256Hex(std::string_view text);

// One SHA-256 over the byte strings concatenated in order, in the same form.
// The suite's test hashes fold the run seed's hexadecimal text with the raw
// digest of the test's own data, so the same data under another seed hashes
// differently.
std::string foldHash(const std::vector<std::string>& parts);

// 0 for no values; otherwise the middle value, or the mean of the two middle
// values for an even count.
double medianNumber(std::vector<double> values);

}  // namespace ostvale::extended
